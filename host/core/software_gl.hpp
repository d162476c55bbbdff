// Tells from an OpenGL renderer name whether GL is drawn by the CPU. Such a GL makes every
// accelerated surface cost memory in the process that draws it (each web process and the
// window), and draws no faster than plain software painting, so the shell then paints without GL.
#pragma once

#include <string_view>

namespace murmuro {

/// True when `gl_renderer` (the GL_RENDERER string of a context) names a software rasterizer:
/// Mesa's llvmpipe, softpipe, lavapipe (also under zink) and swrast, SwiftShader, or Windows's
/// Basic Render Driver (WARP).
bool is_software_gl_renderer(std::string_view gl_renderer);

}  // namespace murmuro
