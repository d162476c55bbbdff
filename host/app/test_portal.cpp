// A stand-in for the desktop's settings portal, for the end-to-end suite only: it owns
// org.freedesktop.portal.Desktop on the session bus and answers org.freedesktop.appearance
// color-scheme. It is never installed.
//
//   murmuro-test-portal SCHEME [--only-read]
//
// SCHEME: 0 no preference, 1 dark, 2 light. With --only-read it answers as a portal before
// version 2 does, which has Read and no ReadOne.
//
// Prints "ready" once it owns the name. Each line on standard input is a new SCHEME, announced
// with the SettingChanged signal as a desktop does when the user switches, and acknowledged with
// "changed SCHEME". The portal ends with its standard input.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

struct Portal {
  guint32 scheme = 0;
  bool only_read = false;
  GDBusConnection* connection = nullptr;
};

Portal portal;

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (portal.only_read && g_strcmp0(method, "ReadOne") == 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(portal.scheme);
  // Read answers the value wrapped once more than ReadOne, as the real portal does.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) {
  return g_variant_new_uint32(2);
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) std::exit(0);
  portal.scheme = static_cast<guint32>(std::strtoul(line, nullptr, 10));
  g_free(line);
  g_dbus_connection_emit_signal(portal.connection, nullptr, kPath, kInterface, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(portal.scheme)),
                                nullptr);
  g_dbus_connection_flush_sync(portal.connection, nullptr, nullptr);
  std::printf("changed %u\n", portal.scheme);
  std::fflush(stdout);
  return TRUE;
}

void on_bus(GDBusConnection* connection, const char*, gpointer) {
  portal.connection = connection;
  static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_dbus_connection_register_object(connection, kPath, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const char*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  // Standard input is read only from here on, once the name is owned: the test then waits for
  // each change to be announced.
  g_io_add_watch(g_io_channel_unix_new(0), GIOCondition(G_IO_IN | G_IO_HUP), on_input, nullptr);
}

void on_name_lost(GDBusConnection*, const char* name, gpointer) {
  std::fprintf(stderr, "test portal: cannot own %s\n", name);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--only-read")) {
    std::fprintf(stderr, "usage: murmuro-test-portal SCHEME [--only-read]\n");
    return 2;
  }
  portal.only_read = argc == 3;
  portal.scheme = static_cast<guint32>(std::strtoul(argv[1], nullptr, 10));
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_name_lost, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
