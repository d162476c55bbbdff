/*
 * Lower-cases the renderer name and looks for known marks anywhere in it, so version details
 * around a mark do not matter; an empty name matches none.
 */
#include "core/software_gl.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace murmuro {

bool is_software_gl_renderer(std::string_view gl_renderer) {
  std::string name(gl_renderer);
  // Taking unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 7> kSoftware = {
      "llvmpipe", "softpipe", "lavapipe", "software rasterizer", "swrast", "swiftshader", "basic render driver",
  };
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

}  // namespace murmuro
