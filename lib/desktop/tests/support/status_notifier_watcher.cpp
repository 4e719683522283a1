#include "status_notifier_watcher.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

namespace desktop::test {
namespace {

// Introspection data for the exported object. serve() parses it and registers its only interface,
// so the method and property names declared here are the ones on_method and on_property receive.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Opens a new connection instead of sharing the process's g_bus_get singleton, so closing it
// affects nobody else. Subscriptions and objects set up on it dispatch in the thread-default
// context current at that moment. Returns null with *error set if either the address lookup or the
// connection fails.
GDBusConnection* private_session_connection(GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (address == nullptr) {
        return nullptr;
    }
    // MESSAGE_BUS_CONNECTION makes GDBus say Hello to the bus, so the connection gets a unique
    // name and can own names; without it the bus would not treat it as a peer.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    return connection;
}

// A blocking call on `connection`; throws the error.
GVariant* call_on(GDBusConnection* connection, const RegisteredItem& item, const char* interface,
                  const char* method, GVariant* parameters, const GVariantType* reply,
                  int timeout_ms = 10'000) {
    GError* error = nullptr;
    // GDBus checks the reply against `reply` and turns a mismatch into an error, which is thrown
    // below like any other failure. A floating `parameters` is consumed by this call.
    GVariant* answer = g_dbus_connection_call_sync(
        connection, item.bus_name.c_str(), item.path.c_str(), interface, method, parameters, reply,
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (answer == nullptr) {
        // The message is copied out before g_clear_error frees the GError it lives in.
        std::string message = error->message;
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    return answer;
}

// A session-bus connection of the caller's own, closed at the end.
class OwnConnection {
  public:
    // Throws when no connection can be made, so a constructed object always holds a non-null
    // connection and the destructor needs no null check.
    OwnConnection() {
        GError* error = nullptr;
        connection_ = private_session_connection(&error);
        if (connection_ == nullptr) {
            std::string message = error->message;
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
    }
    ~OwnConnection() {
        // Closing before dropping the reference ends the connection even if GDBus still holds
        // references of its own, so the peer has left the bus by the time the owner goes out of
        // scope.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // Copying is forbidden because two copies would close and unref the same connection twice.
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;
    GDBusConnection* get() const { return connection_; }

  private:
    GDBusConnection* connection_ = nullptr;
};

// A blocking call on a connection of the caller's own.
GVariant* call(const RegisteredItem& item, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply) {
    // The connection lives only for this one request; the returned reply is an independent variant
    // that the caller must unref.
    OwnConnection connection;
    return call_on(connection.get(), item, interface, method, parameters, reply);
}

// Reads one org.kde.StatusNotifierItem property with Properties.Get and returns the value
// unwrapped from its variant; the caller owns the returned reference.
GVariant* property(const RegisteredItem& item, const char* name) {
    GVariant* answer =
        call(item, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"));
    GVariant* value = nullptr;
    // "(v)" hands out a new reference to the inner value, so the outer reply can be released at
    // once.
    g_variant_get(answer, "(v)", &value);
    g_variant_unref(answer);
    return value;
}

// The menu object lives on the same bus name as the item, at the object path given in the item's
// Menu property.
RegisteredItem menu_of(const RegisteredItem& item) {
    GVariant* path = property(item, "Menu");
    // The path is copied into a std::string before the variant that owns it is released.
    RegisteredItem menu{item.bus_name, g_variant_get_string(path, nullptr)};
    g_variant_unref(path);
    return menu;
}

}  // namespace

// State shared between the serving thread and the test's threads; every field except context, loop
// and thread is read or written under `mutex`.
struct StatusNotifierWatcher::Impl {
    // Mutable so that the const query and wait methods can lock it.
    mutable std::mutex mutex;
    // Notified on every change to items, item_signals, owned and failed.
    mutable std::condition_variable changed;
    // One entry per RegisterStatusNotifierItem call, in arrival order; a repeated registration
    // adds another entry.
    std::vector<RegisteredItem> items;
    // Member names of received item signals, in arrival order, duplicates kept.
    std::vector<std::string> item_signals;
    bool host_registered = true;
    // owned and failed are set by the name callbacks or by serve(), and the constructor waits
    // until one of them is set.
    bool owned = false;
    bool failed = false;
    // Non-null only while serve() holds an open connection. set_host_registered reads it under the
    // mutex.
    GDBusConnection* connection = nullptr;

    // A private context, so the watcher's callbacks never run when a test iterates the default
    // main context itself.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    void serve();
    // Accepts either form of the service argument. An object path is paired with the caller's
    // unique name, for example ":1.5" sending "/Item" gives {":1.5", "/Item"}. Anything else is
    // taken as the bus name and paired with "/StatusNotifierItem".
    void register_item(const char* sender, const char* service) {
        std::string text = service;
        RegisteredItem item = text.starts_with('/') ? RegisteredItem{sender, text}
                                                    : RegisteredItem{text, "/StatusNotifierItem"};
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        changed.notify_all();
    }
};

namespace {

// Runs on the serving thread. Any method other than RegisterStatusNotifierItem, in practice
// RegisterStatusNotifierHost, gets the same empty reply and changes nothing.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) {
    auto* impl = static_cast<StatusNotifierWatcher::Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        // "&s" borrows the string from `parameters`, which is only valid during this callback;
        // register_item copies it.
        g_variant_get(parameters, "(&s)", &service);
        impl->register_item(sender, service);
    }
    // A null value sends an empty reply, and every call receives one so that callers never wait
    // for a timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only the three read-only properties are declared, so any name other than the first two falls
// through to the item list. The returned floating variant is sunk by GDBus.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer data) {
    auto* impl = static_cast<StatusNotifierWatcher::Impl*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) {
        std::lock_guard lock(impl->mutex);
        return g_variant_new_boolean(impl->host_registered);
    }
    if (g_strcmp0(name, "ProtocolVersion") == 0) {
        // The protocol version is reported as 0.
        return g_variant_new_int32(0);
    }
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(impl->mutex);
    for (const RegisteredItem& item : impl->items) {
        // Each entry is the bus name and the path joined with nothing between them, for example
        // ":1.5" and "/StatusNotifierItem" give ":1.5/StatusNotifierItem". An item registered
        // twice is listed twice.
        g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
    }
    return g_variant_builder_end(&names);
}

// Subscribed for the item interface from any sender and path. Only the signal's member name is
// kept; its arguments are ignored.
void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant*, gpointer data) {
    auto* impl = static_cast<StatusNotifierWatcher::Impl*>(data);
    std::lock_guard lock(impl->mutex);
    impl->item_signals.emplace_back(signal);
    impl->changed.notify_all();
}

}  // namespace

void StatusNotifierWatcher::Impl::serve() {
    // Pushed first so that the connection, the subscription, the exported object and the
    // name-ownership callbacks all dispatch in this thread's loop rather than elsewhere.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = private_session_connection(&error);
    // Parsed even when the connection fails, because it is released unconditionally at the end.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // Static because the registration keeps a pointer to the vtable. The setter is null because
    // every property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    guint owner = 0;
    if (connection != nullptr) {
        {
            std::lock_guard lock(mutex);
            // Published under the lock because set_host_registered reads it from the test's
            // thread.
            this->connection = connection;
        }
        // Subscribed before the name is owned, so no item can signal before it counts.
        g_dbus_connection_signal_subscribe(connection, nullptr, "org.kde.StatusNotifierItem",
                                           nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           on_item_signal, this, nullptr);
        // node->interfaces[0] is the only interface declared in kWatcherXml.
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        // With no flags, the name is not queued or replaced. If another connection already owns
        // it, the second callback runs and marks the watcher failed, which ends the constructor's
        // wait.
        owner = g_bus_own_name_on_connection(
            connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer data) {
                auto* impl = static_cast<Impl*>(data);
                std::lock_guard lock(impl->mutex);
                impl->owned = true;
                impl->changed.notify_all();
            },
            +[](GDBusConnection*, const gchar*, gpointer data) {
                auto* impl = static_cast<Impl*>(data);
                std::lock_guard lock(impl->mutex);
                impl->failed = true;
                impl->changed.notify_all();
            },
            this, nullptr);
    } else {
        // The error is dropped, but `failed` wakes the constructor, which then quits the loop and
        // joins this thread.
        g_clear_error(&error);
        std::lock_guard lock(mutex);
        failed = true;
        changed.notify_all();
    }
    // Blocks until the destructor or a failing constructor quits the loop.
    g_main_loop_run(loop);
    if (owner != 0) {
        // Releases the name before closing, so the bus sees the watcher go while the connection
        // still exists.
        g_bus_unown_name(owner);
    }
    if (connection != nullptr) {
        {
            std::lock_guard lock(mutex);
            // Cleared under the lock before the connection is closed and unreferenced.
            this->connection = nullptr;
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_dbus_node_info_unref(node);
    // Popped last, after everything that dispatched in this context has been released.
    g_main_context_pop_thread_default(context);
}

StatusNotifierWatcher::StatusNotifierWatcher(bool host_registered)
    : impl_(std::make_unique<Impl>()) {
    // Set before the thread starts, so the first property read sees it without any race.
    impl_->host_registered = host_registered;
    // The thread gets a raw Impl pointer. This holds because impl_ outlives the thread: both the
    // destructor and the failure path join the thread before Impl can go.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
    std::unique_lock lock(impl_->mutex);
    // Waits until the name is owned or owning has failed.
    impl_->changed.wait(lock, [&] { return impl_->owned || impl_->failed; });
    if (impl_->failed) {
        // The lock is dropped before joining, because serve()'s teardown takes the same mutex.
        lock.unlock();
        g_main_loop_quit(impl_->loop);
        impl_->thread.join();
        throw std::runtime_error("can't own org.kde.StatusNotifierWatcher on the session bus");
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    // The quit is invoked on the watcher's own context, so it runs on the serving thread once the
    // loop dispatches.
    g_main_context_invoke(
        impl_->context,
        +[](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // Joined before the loop and context are released, because serve() uses both until it returns.
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

std::vector<RegisteredItem> StatusNotifierWatcher::items() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can iterate without holding the lock.
    return impl_->items;
}

std::optional<RegisteredItem> StatusNotifierWatcher::wait_for_item(
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Returns at once if an item has already registered. The answer is always the first item
    // registered, not the newest one.
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->items.empty(); })) {
        return std::nullopt;
    }
    return impl_->items.front();
}

bool StatusNotifierWatcher::wait_for_items(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Counts registrations, not distinct items. A timeout of 0 ms checks only once.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->items.size() >= count; });
}

void StatusNotifierWatcher::set_host_registered(bool registered) {
    std::lock_guard lock(impl_->mutex);
    impl_->host_registered = registered;
    // Emitted from the caller's thread on the watcher's connection, with no destination, so every
    // subscriber receives it.
    g_dbus_connection_emit_signal(
        impl_->connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
        nullptr);
}

std::vector<std::string> StatusNotifierWatcher::item_signals() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->item_signals;
}

bool StatusNotifierWatcher::wait_for_item_signal(const std::string& name,
                                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Also true for a signal that arrived before this call, because item_signals is never cleared.
    return impl_->changed.wait_for(lock, timeout, [&] {
        return std::ranges::find(impl_->item_signals, name) != impl_->item_signals.end();
    });
}

namespace {

// Returns an empty string when the key is missing or does not hold a string. The borrowed text is
// copied before the dict is cleared.
std::string string_in(GVariantDict& dict, const char* key) {
    const gchar* text = nullptr;
    return g_variant_dict_lookup(&dict, key, "&s", &text) ? std::string(text) : std::string();
}

}  // namespace

ItemProperties item_properties(const RegisteredItem& item) {
    // Fetches every property in a single GetAll call. Any key the item does not provide leaves the
    // field at its default.
    GVariant* answer =
        call(item, "org.freedesktop.DBus.Properties", "GetAll",
             g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
    GVariant* all = g_variant_get_child_value(answer, 0);
    GVariantDict dict;
    g_variant_dict_init(&dict, all);
    ItemProperties properties;
    properties.id = string_in(dict, "Id");
    properties.category = string_in(dict, "Category");
    properties.status = string_in(dict, "Status");
    properties.title = string_in(dict, "Title");
    properties.icon_name = string_in(dict, "IconName");
    const gchar* menu = nullptr;
    // Menu is an object path, so it is looked up with "&o"; "&s" would not match its type.
    if (g_variant_dict_lookup(&dict, "Menu", "&o", &menu)) {
        properties.menu = menu;
    }
    gboolean is_menu = FALSE;
    if (g_variant_dict_lookup(&dict, "ItemIsMenu", "b", &is_menu)) {
        properties.item_is_menu = is_menu;
    }
    const gchar* tooltip_title = nullptr;
    // The tooltip is (icon name, pixmaps, title, text). Only the third field is taken; each null
    // output skips its field.
    if (g_variant_dict_lookup(&dict, "ToolTip", "(&sa(iiay)&s&s)", nullptr, nullptr, &tooltip_title,
                              nullptr)) {
        properties.tooltip_title = tooltip_title;
    }
    // Returns null when the key is missing or has another type, so the pixmaps are then left
    // empty.
    if (GVariant* pixmaps =
            g_variant_dict_lookup_value(&dict, "IconPixmap", G_VARIANT_TYPE("a(iiay)"))) {
        for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
            GVariant* entry = g_variant_get_child_value(pixmaps, i);
            Pixmap pixmap;
            GVariant* bytes = nullptr;
            // "@ay" keeps the bytes as a variant so they can be read in one piece as a fixed
            // array.
            g_variant_get(entry, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
            gsize size = 0;
            const auto* data =
                static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
            // The bytes are copied before their variant is released. A 32 × 32 pixmap gives 4096
            // bytes.
            pixmap.argb.assign(data, data + size);
            g_variant_unref(bytes);
            g_variant_unref(entry);
            properties.pixmaps.push_back(std::move(pixmap));
        }
        g_variant_unref(pixmaps);
    }
    g_variant_dict_clear(&dict);
    g_variant_unref(all);
    g_variant_unref(answer);
    return properties;
}

std::string item_title(const RegisteredItem& item) {
    GVariant* title = property(item, "Title");
    std::string text = g_variant_get_string(title, nullptr);
    g_variant_unref(title);
    return text;
}

std::vector<DbusMenuEntry> item_menu(const RegisteredItem& item) {
    // GetLayout from the root (id 0), with depth -1 for every level and an empty list of property
    // names to get every property. The reply is (revision, (id, properties, children)).
    GVariant* answer = call(menu_of(item), "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                            G_VARIANT_TYPE("(u(ia{sv}av))"));
    GVariant* layout = g_variant_get_child_value(answer, 1);
    // Children come as an array of variants, each wrapping (id, properties, children). Only the
    // top level is read; grandchildren are skipped by the null output below.
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<DbusMenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        DbusMenuEntry entry;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        const gchar* text = nullptr;
        if (g_variant_dict_lookup(&dict, "label", "&s", &text)) {
            entry.label = text;
        }
        if (g_variant_dict_lookup(&dict, "type", "&s", &text)) {
            entry.type = text;
        }
        if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text)) {
            entry.toggle_type = text;
        }
        // A missing key keeps the defaults of -1 for toggle-state and true for enabled; missing
        // strings stay empty.
        gint32 state = -1;
        if (g_variant_dict_lookup(&dict, "toggle-state", "i", &state)) {
            entry.toggle_state = state;
        }
        gboolean enabled = TRUE;
        if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) {
            entry.enabled = enabled;
        }
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
        entries.push_back(std::move(entry));
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(answer);
    return entries;
}

void click_menu_entry(const RegisteredItem& item, int id) {
    GVariant* answer =
        call(menu_of(item), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), nullptr);
    g_variant_unref(answer);
}

// Sends all clicks in one EventGroup call and returns the ids the menu rejected. For example,
// clicking {a real id, 99} where 99 is no entry returns {99}.
std::vector<int> click_menu_entries(const RegisteredItem& item, const std::vector<int>& ids) {
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    for (int id : ids) {
        g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
    }
    GVariant* answer = call(menu_of(item), "com.canonical.dbusmenu", "EventGroup",
                            g_variant_new("(a(isvu))", &events), G_VARIANT_TYPE("(ai)"));
    GVariant* refused = g_variant_get_child_value(answer, 0);
    gsize count = 0;
    const auto* data =
        static_cast<const gint32*>(g_variant_get_fixed_array(refused, &count, sizeof(gint32)));
    std::vector<int> out(data, data + count);
    g_variant_unref(refused);
    g_variant_unref(answer);
    return out;
}

namespace {

// Asks whoever currently owns the watcher's well-known name, which need not be a
// StatusNotifierWatcher of this process.
GVariant* watcher_property(const char* name) {
    const RegisteredItem watcher{"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"};
    GVariant* answer =
        call(watcher, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", name), G_VARIANT_TYPE("(v)"));
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    g_variant_unref(answer);
    return value;
}

}  // namespace

bool name_has_owner(const std::string& name) {
    const RegisteredItem bus{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    // Asks the bus daemon itself, so no watcher is needed.
    GVariant* answer = call(bus, "org.freedesktop.DBus", "NameHasOwner",
                            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned;
}

std::vector<std::string> registered_items() {
    GVariant* items = watcher_property("RegisteredStatusNotifierItems");
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, items);
    const gchar* item = nullptr;
    // "&s" borrows each string, and emplace_back copies it before the container is released.
    while (g_variant_iter_next(&iter, "&s", &item)) {
        out.emplace_back(item);
    }
    g_variant_unref(items);
    return out;
}

bool host_registered() {
    GVariant* registered = watcher_property("IsStatusNotifierHostRegistered");
    const bool answer = g_variant_get_boolean(registered);
    g_variant_unref(registered);
    return answer;
}

// Polls the bus every 100 ms until the deadline and never consults a watcher. For each unique name
// other than its own, it compares the owning pid, pings the name, then reads the item's Id. The
// first name that answers all three wins. One connection serves the whole search.
std::optional<RegisteredItem> served_item(int pid, std::chrono::milliseconds timeout) {
    const RegisteredItem bus{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    OwnConnection connection;
    // Connections of the process that nothing dispatches never answer, not even a ping;
    // they are asked once, briefly. GDBus answers pings on a thread of its own.
    std::vector<std::string> silent;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        GVariant* answer = call_on(connection.get(), bus, "org.freedesktop.DBus", "ListNames",
                                   nullptr, G_VARIANT_TYPE("(as)"));
        GVariantIter* names = nullptr;
        g_variant_get(answer, "(as)", &names);
        const gchar* name = nullptr;
        std::optional<RegisteredItem> found;
        while (!found && g_variant_iter_next(names, "&s", &name)) {
            // Well-known names are skipped because each one also appears under its owner's unique
            // name, which starts with ':'.
            if (name[0] != ':' ||
                g_strcmp0(name, g_dbus_connection_get_unique_name(connection.get())) == 0 ||
                std::ranges::find(silent, name) != silent.end()) {
                continue;
            }
            try {
                GVariant* owner = call_on(connection.get(), bus, "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                                          G_VARIANT_TYPE("(u)"));
                guint32 owner_pid = 0;
                g_variant_get(owner, "(u)", &owner_pid);
                g_variant_unref(owner);
                // Names of other processes are passed over; their pids never change, so they are
                // simply checked again in each round.
                if (static_cast<int>(owner_pid) != pid) {
                    continue;
                }
                RegisteredItem item{name, "/StatusNotifierItem"};
                try {
                    g_variant_unref(call_on(connection.get(), item, "org.freedesktop.DBus.Peer",
                                            "Ping", nullptr, nullptr, 2'000));
                } catch (const std::runtime_error&) {
                    // A name that misses the 2 s ping is never asked again during this call, so
                    // each round does not pay the timeout again.
                    silent.emplace_back(name);
                    continue;
                }
                // Fails at once until the item is served; answers once the loop is free.
                g_variant_unref(call_on(connection.get(), item, "org.freedesktop.DBus.Properties",
                                        "Get",
                                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"),
                                        G_VARIANT_TYPE("(v)")));
                found = item;
            } catch (const std::runtime_error&) {
                // gone meanwhile, or not serving the item yet
            }
        }
        g_variant_iter_free(names);
        g_variant_unref(answer);
        if (found) {
            return found;
        }
        // Nothing answered yet; the next round lists names again, which picks up connections that
        // appeared meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A zero timeout means the loop never runs, so the result is nullopt.
    return std::nullopt;
}

}  // namespace desktop::test
