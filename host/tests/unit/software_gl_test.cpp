/*
 * Feeds renderer descriptions to is_software_gl_renderer and expects true for those that draw on
 * the CPU.
 */
#include "core/software_gl.hpp"

#include <gtest/gtest.h>

namespace murmuro {
namespace {

TEST(SoftwareGl, TellsSoftwareRasterizersFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // Shared words must not decide the result: "LLVM" also occurs in the radeonsi row, a real GPU,
  // and "D3D12" stands in front of both kinds. An empty description counts as not software.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"D3D12 (NVIDIA GeForce RTX 3060)", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_software_gl_renderer(c.renderer), c.software) << c.renderer;
  }
}

}  // namespace
}  // namespace murmuro
