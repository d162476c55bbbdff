#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "core/software_gl.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

bool display_gl_is_software() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  bool software = false;
  if (context && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    software = renderer && is_software_gl_renderer(renderer);
    gdk_gl_context_clear_current();
  }
  // No GL at all (or none that starts) is left to GTK and WebKit, which fall back on their own.
  if (error) g_error_free(error);
  if (context) g_object_unref(context);
  return software;
}

}  // namespace murmuro::gtk
