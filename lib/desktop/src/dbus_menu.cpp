/*
 * Exports a tray menu on the session bus as the menu interface in kMenuXml. It answers hosts'
 * layout and property queries from a fixed list of entries and turns their click events into mark
 * toggles and choices. Entry ids are positions: 0 is the root, and entries_[i] is id i + 1.
 * export_on registers the object, after which handle and property answer the calls. Mark changes
 * from set_checked or clicks go through marks_mutex_ and are announced by signals that also raise
 * revision_.
 */
#include "dbus_menu.h"

#include <algorithm>

#include "bus_object.h"

namespace desktop {
namespace {

constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Must match the interface name in kMenuXml, since the emitted signals are sent under this name.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// Hosts read '_' as the mark of an access key; a doubled one shows as itself.
std::string escaped_label(std::string_view text) {
    // "Save_as" becomes "Save__as".
    std::string label;
    for (char c : text) {
        label += c;
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

// '&s' borrows each string from the array, so each one is copied before the array is released.
std::vector<std::string> strings(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) {
        out.emplace_back(text);
    }
    return out;
}

std::vector<int> ints(GVariant* array) {
    std::vector<int> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    gint32 value = 0;
    while (g_variant_iter_next(&iter, "i", &value)) {
        out.push_back(value);
    }
    return out;
}

// Gives a floating value, made to be taken by an '@ai' in a g_variant_new call.
GVariant* int_array(const std::vector<int>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(),
                                     sizeof(gint32));
}

void unknown_entry(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "the menu has no entry %d", id);
}

// Forwards GDBus's C callback to the DbusMenu passed as user data at registration.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer menu) {
    static_cast<DbusMenu*>(menu)->handle(method, parameters, invocation);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer menu) {
    return static_cast<DbusMenu*>(menu)->property(name);
}

}  // namespace

DbusMenu::DbusMenu(std::vector<TrayMenuEntry> entries, Chosen on_chosen)
    : entries_(std::move(entries)), on_chosen_(std::move(on_chosen)) {}

// Unregisters only after a successful export_on, so a menu that was never exported leaves the bus
// alone.
DbusMenu::~DbusMenu() {
    if (registration_ != 0) {
        g_dbus_connection_unregister_object(bus_, registration_);
    }
}

std::expected<void, std::string> DbusMenu::export_on(GDBusConnection* bus,
                                                     const std::string& path) {
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    auto registration = detail::serve_interface(bus, path, kMenuXml, vtable, this, "the tray menu");
    if (!registration) {
        return std::unexpected(registration.error());
    }
    // Set only on success; announce sends nothing while registration_ is 0.
    registration_ = *registration;
    bus_ = bus;
    path_ = path;
    return {};
}

// Only a check entry with that id counts, so an unknown id or a plain entry does nothing. Setting
// the mark it already has returns without any signal.
void DbusMenu::set_checked(std::string_view id, bool checked) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        TrayMenuEntry& entry = entries_[i];
        if (entry.kind != TrayMenuEntry::Kind::Check || entry.id != id) {
            continue;
        }
        {
            std::lock_guard lock(marks_mutex_);
            if (entry.checked == checked) {
                return;
            }
            entry.checked = checked;
        }
        // The signal goes out after the lock is released. The entry at index 2, for example, is
        // announced as id 3.
        announce(static_cast<int>(i) + 1);
        return;
    }
}

// Gives nullopt both for an unknown id and for an id that belongs to an entry that isn't a check
// entry.
std::optional<bool> DbusMenu::checked(std::string_view id) const {
    std::lock_guard lock(marks_mutex_);
    for (const TrayMenuEntry& entry : entries_) {
        if (entry.kind == TrayMenuEntry::Kind::Check && entry.id == id) {
            return entry.checked;
        }
    }
    return std::nullopt;
}

// Builds the a{sv} map for one id, keeping only the named properties, or all of them when names is
// empty. The id must be 0 or 1 to entries_.size(); every caller checks it first with has_entry.
GVariant* DbusMenu::entry_properties(int id, const std::vector<std::string>& names) const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
        if (names.empty() || std::ranges::find(names, name) != names.end()) {
            g_variant_builder_add(&properties, "{sv}", name, value);
        } else {
            // A property left out still has its floating value sunk and released, so it isn't
            // leaked.
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    // The root carries only children-display, which tells hosts that it opens a submenu.
    if (id == 0) {
        add("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&properties);
    }
    // Id 1 is entries_[0].
    const TrayMenuEntry& entry = entries_[id - 1];
    add("visible", g_variant_new_boolean(TRUE));
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
        add("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&properties);
    }
    add("label", g_variant_new_string(escaped_label(entry.text).c_str()));
    add("enabled", g_variant_new_boolean(TRUE));
    if (entry.kind == TrayMenuEntry::Kind::Check) {
        // The mark is read under marks_mutex_ because set_checked and clicks write it.
        std::lock_guard lock(marks_mutex_);
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
    }
    return g_variant_builder_end(&properties);
}

// Only the root has children, so any other parent answers an empty child list. Any nonzero depth,
// including -1, lists the entries, and depth 0 gives the root alone.
GVariant* DbusMenu::layout(int parent, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0 && depth != 0) {
        for (int id = 1; id <= static_cast<int>(entries_.size()); ++id) {
            g_variant_builder_add(&children, "v", layout(id, depth - 1, names));
        }
    }
    return g_variant_new("(i@a{sv}av)", parent, entry_properties(parent, names), &children);
}

// Answers whether the id exists. A click on the root or a separator is accepted with no effect,
// and a check entry flips its mark and announces it. Plain entries change nothing here; the caller
// reports the choice.
bool DbusMenu::clicked(int id) {
    if (!has_entry(id)) {
        return false;
    }
    if (id == 0) {
        return true;
    }
    TrayMenuEntry& entry = entries_[id - 1];
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
        return true;
    }
    if (entry.kind == TrayMenuEntry::Kind::Check) {
        {
            std::lock_guard lock(marks_mutex_);
            entry.checked = !entry.checked;
        }
        announce(id);
    }
    return true;
}

// Sends the changed entry's full property map, then raises the revision and signals LayoutUpdated
// with parent 0, the root.
void DbusMenu::announce(int id) {
    if (registration_ == 0) {
        return;
    }
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", id, entry_properties(id, {}));
    // Passing null for the removed properties gives an empty list.
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kInterface,
                                  "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
    // Hosts that cache the whole layout rebuild it from the new revision.
    ++revision_;
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

// Dispatches method calls by name, and each branch replies once. An unknown id gets an InvalidArgs
// error through unknown_entry.
void DbusMenu::handle(const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
    const std::string_view name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        GVariant* wanted = nullptr;
        // '@as' hands back a new reference to the array, which is released once it is copied.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &wanted);
        const std::vector<std::string> names = strings(wanted);
        g_variant_unref(wanted);
        if (!has_entry(parent)) {
            return unknown_entry(invocation, parent);
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, names)));
    } else if (name == "GetGroupProperties") {
        GVariant* ids_variant = nullptr;
        GVariant* wanted = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids_variant, &wanted);
        std::vector<int> ids = ints(ids_variant);
        const std::vector<std::string> names = strings(wanted);
        g_variant_unref(ids_variant);
        g_variant_unref(wanted);
        if (ids.empty()) {  // no ids asks for every entry
            // Ids 0 through entries_.size(), so the root is answered too.
            for (int id = 0; id <= static_cast<int>(entries_.size()); ++id) {
                ids.push_back(id);
            }
        }
        GVariantBuilder answer;
        g_variant_builder_init(&answer, G_VARIANT_TYPE("a(ia{sv})"));
        // Ids that don't exist are left out instead of failing the call.
        for (int id : ids) {
            if (has_entry(id)) {
                g_variant_builder_add(&answer, "(i@a{sv})", id, entry_properties(id, names));
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &answer));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const gchar* property_name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property_name);
        if (!has_entry(id)) {
            return unknown_entry(invocation, id);
        }
        // Asks for just this property, so the map holds at most one value. An unknown name leaves
        // the map empty, and the lookup returns null.
        GVariant* properties = entry_properties(id, {property_name});
        GVariant* value = g_variant_lookup_value(properties, property_name, nullptr);
        // The builder's result is floating, so sinking and unreffing it frees the map while value
        // keeps its own reference.
        g_variant_unref(g_variant_ref_sink(properties));
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                "the entry %d has no property %s", id, property_name);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        // Passing null skips the event data and the timestamp.
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        if (!has_entry(id)) {
            return unknown_entry(invocation, id);
        }
        // Only "clicked" acts; any other event id gets an empty reply and changes nothing.
        const bool click = g_strcmp0(event, "clicked") == 0 && clicked(id);
        // The reply is sent before on_chosen_ runs, so the callback's work never delays the host's
        // answer.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The root has no entry to report, so id 0 is never handed to on_chosen_.
        if (click && id > 0 && on_chosen_) {
            on_chosen_(entries_[id - 1].id);
        }
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<int> errors;
        std::vector<int> chosen;
        gint32 id = 0;
        const gchar* event = nullptr;
        // g_variant_iter_loop frees the previous round's values, so event is only valid inside the
        // loop.
        while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (!has_entry(id)) {
                errors.push_back(id);
            } else if (g_strcmp0(event, "clicked") == 0 && clicked(id) && id > 0) {
                chosen.push_back(id);
            }
        }
        // The call fails only when every event named an unknown id. Events for ids 2 and 99 reply
        // [99] and still handle 2, while a single event for 99 gets an error.
        const bool all_failed =
            !errors.empty() && errors.size() == g_variant_iter_n_children(events);
        g_variant_iter_free(events);
        if (all_failed) {
            return unknown_entry(invocation, errors.front());
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ai)", int_array(errors)));
        // Choices run after the reply and in event order, so an id clicked twice runs twice and
        // its check mark flips twice.
        for (int chosen_id : chosen) {
            if (on_chosen_) {
                on_chosen_(entries_[chosen_id - 1].id);
            }
        }
    } else if (name == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (!has_entry(id)) {
            return unknown_entry(invocation, id);
        }
        // Nothing is rebuilt before the menu shows, so no update is ever asked for.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        GVariant* ids_variant = nullptr;
        g_variant_get(parameters, "(@ai)", &ids_variant);
        std::vector<int> errors;
        for (int id : ints(ids_variant)) {
            if (!has_entry(id)) {
                errors.push_back(id);
            }
        }
        g_variant_unref(ids_variant);
        // No id ever needs an update; only the unknown ids are reported.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", int_array({}), int_array(errors)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "the menu has no method %s", method);
    }
}

// Properties of the menu object itself, which hosts read through the standard Properties
// interface. An unknown name gives null, and the icon theme path is an empty list.
GVariant* DbusMenu::property(const gchar* name) const {
    const std::string_view wanted = name;
    if (wanted == "Version") {
        return g_variant_new_uint32(3);
    }
    if (wanted == "TextDirection") {
        return g_variant_new_string("ltr");
    }
    if (wanted == "Status") {
        return g_variant_new_string("normal");
    }
    if (wanted == "IconThemePath") {
        return g_variant_new_strv(nullptr, 0);
    }
    return nullptr;
}

}  // namespace desktop
