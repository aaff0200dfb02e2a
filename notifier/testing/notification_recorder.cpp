// notification_recorder FILE: a notification server for tests. It takes the name
// org.freedesktop.Notifications on the session bus and appends one line per Notify
// call to FILE: "<app name>\t<summary>\t<body>" (line feeds in texts written as "\n").
// The line "ready" is written to standard output once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Introspection data for the notification interface. GDBus dispatches calls to these four methods
// to on_call and checks their argument types.
constexpr const char* interface_xml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Opened by main before the bus connection is made; on_call appends to it. next_id gives each
// Notify call a new id, counting up from 1.
FILE* record = nullptr;
guint32 next_id = 1;

// Escapes line feeds and tabs as backslash sequences, so each call stays on one line and its three
// tab-separated fields stay apart.
std::string one_line(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n')
            out += "\\n";
        else if (*c == '\t')
            out += "\\t";
        else
            out += *c;
    }
    return out;
}

// Dispatches on the method name. The last branch answers GetServerInformation, the only remaining
// method in the interface.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        // The &s conversions borrow the strings from parameters rather than copying them. The null
        // pointers skip the actions, hints and timeout.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                      nullptr, nullptr, nullptr);
        std::fprintf(record, "%s\t%s\t%s\n", one_line(app).c_str(), one_line(summary).c_str(),
                     one_line(body).c_str());
        // Flushing after each line lets a test reading the file see the call at once.
        std::fflush(record);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
    } else if (name == "CloseNotification") {
        // Closing is only acknowledged; nothing is recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        // Only the body capability is advertised.
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "notification_recorder", "quorvex", "1", "1.2"));
    }
}

}  // namespace

// Opens the file, connects to the session bus, registers the object, and only then claims the
// name.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: notification_recorder FILE\n");
        return 2;
    }
    // Append mode keeps lines from earlier runs.
    record = std::fopen(argv[1], "a");
    if (!record) {
        std::perror(argv[1]);
        return 1;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "notification_recorder: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a Notify that arrives as soon as
    // the name is owned finds a handler.
    if (!g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                           node->interfaces[0], &vtable, nullptr, nullptr,
                                           &error)) {
        std::fprintf(stderr, "notification_recorder: %s\n", error->message);
        return 1;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    // If the call fails, result stays 0 and is treated as not owning the name.
    if (reply) g_variant_get(reply, "(u)", &result);
    if (result != 1 /* primary owner */) {
        std::fprintf(stderr, "notification_recorder: cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    // Flushing matters because standard output is block-buffered when it is a pipe.
    std::printf("ready\n");
    std::fflush(stdout);
    // The loop never quits by itself; the process runs until it is killed.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
