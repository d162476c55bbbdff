// The desktop's light-or-dark preference. WebKit gives pages `prefers-color-scheme` from GTK's
// gtk-application-prefer-dark-theme setting, and GTK 4 on its own never reads the desktop's
// colour-scheme preference, so the main UI's "Match" theme would always see light. The preference
// is read from the desktop's settings portal and mirrored into that setting, also when it changes
// while the program runs. Without a portal nothing changes. The main UI's own "Dark" or "Light"
// theme overrides the desktop's preference (so the title bar and dialogs match the page) until
// "Match" hands it back.
#include <optional>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The portal's values of color-scheme.
constexpr guint32 kPrefersDark = 1;
constexpr guint32 kPrefersLight = 2;

struct Follower {
  GDBusProxy* proxy = nullptr;       // kept for the whole run, so its signal keeps arriving
  gboolean own_prefer_dark = FALSE;  // the setting as GTK had it, for "no preference"
  bool asked_with_read = false;
};

// What decides the look; only touched on the UI thread.
struct Look {
  bool started = false;
  gboolean own_prefer_dark = FALSE;      // GTK's setting before the portal or the app changed it
  std::optional<gboolean> desktop_dark;  // the portal's preference, once known
  ColorScheme chosen = ColorScheme::desktop;
};

Look& look() {
  static Look the_look;
  return the_look;
}

void apply_look() {
  const Look& now = look();
  gboolean dark = now.desktop_dark.value_or(now.own_prefer_dark);
  if (now.chosen == ColorScheme::dark) dark = TRUE;
  if (now.chosen == ColorScheme::light) dark = FALSE;
  gboolean current = FALSE;
  g_object_get(gtk_settings_get_default(), kPreferDark, &current, nullptr);
  if (current != dark) g_object_set(gtk_settings_get_default(), kPreferDark, dark, nullptr);
}

/// The colour scheme in a portal value, which comes wrapped in one variant (ReadOne) or two (Read).
std::optional<guint32> scheme_of(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<guint32> scheme;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(v);
  g_variant_unref(v);
  return scheme;
}

void apply(const Follower& follower, GVariant* value) {
  std::optional<guint32> scheme = scheme_of(value);
  if (!scheme) return;
  look().desktop_dark = *scheme == kPrefersDark ? TRUE : *scheme == kPrefersLight ? FALSE : follower.own_prefer_dark;
  apply_look();
}

void on_setting_changed(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer data) {
  if (g_strcmp0(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
    apply(*static_cast<Follower*>(data), value);
  }
  g_variant_unref(value);
}

void read_scheme(Follower* follower, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (!answer) {
    // Portals before version 2 have only Read, which answers the same value wrapped once more.
    bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (unknown && !follower->asked_with_read) {
      follower->asked_with_read = true;
      read_scheme(follower, "Read");
    }
    return;
  }
  GVariant* value = g_variant_get_child_value(answer, 0);
  apply(*follower, value);
  g_variant_unref(value);
  g_variant_unref(answer);
}

void read_scheme(Follower* follower, const char* method) {
  g_dbus_proxy_call(follower->proxy, method, g_variant_new("(ss)", kAppearance, kColorScheme), G_DBUS_CALL_FLAGS_NONE,
                    -1, nullptr, on_read, follower);
}

void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  GError* error = nullptr;
  follower->proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!follower->proxy) {
    // No session bus: the desktop offers no preference to follow.
    g_error_free(error);
    delete follower;
    return;
  }
  g_signal_connect(follower->proxy, "g-signal", G_CALLBACK(on_setting_changed), follower);
  read_scheme(follower, "ReadOne");
}

}  // namespace

void follow_desktop_color_scheme() {
  auto* follower = new Follower;  // lives as long as the process, like the portal's signal
  g_object_get(gtk_settings_get_default(), kPreferDark, &follower->own_prefer_dark, nullptr);
  look().own_prefer_dark = follower->own_prefer_dark;
  look().started = true;
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortalName,
                           kPortalPath, kSettingsInterface, nullptr, on_proxy, follower);
}

void choose_color_scheme(ColorScheme scheme) {
  if (!look().started) g_object_get(gtk_settings_get_default(), kPreferDark, &look().own_prefer_dark, nullptr);
  look().started = true;
  look().chosen = scheme;
  apply_look();
}

void App::set_color_scheme(ColorScheme scheme) { choose_color_scheme(scheme); }

}  // namespace murmuro::gtk
