#include "desktop/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "desktop/main_thread.h"

namespace desktop {

struct Tray::State {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    MenuHandler on_menu;
    std::map<std::string, GtkCheckMenuItem*, std::less<>> check_items;

    mutable std::mutex marks_mutex;
    std::map<std::string, bool, std::less<>> marks;  // the check items' states, any thread

    ~State() {
        if (indicator != nullptr) {
            g_object_unref(indicator);
        }
        if (menu != nullptr) {
            g_object_unref(menu);
        }
    }
};

namespace {

std::expected<void, std::string> watcher_present() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string message = std::string("the session bus can't be reached: ") +
                              (error != nullptr ? error->message : "no answer");
        g_clear_error(&error);
        return std::unexpected(message);
    }
    const std::string watcher(kStatusNotifierWatcher);
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", watcher.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (answer == nullptr) {
        std::string message = std::string("the session bus didn't answer: ") +
                              (error != nullptr ? error->message : "no answer");
        g_clear_error(&error);
        return std::unexpected(message);
    }
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    if (!owned) {
        return std::unexpected("no tray host is running (nothing owns " + watcher +
                               " on the session bus)");
    }
    return {};
}

// Saves the icon as a PNG file that the indicator can name; answers its folder.
std::expected<std::filesystem::path, std::string> save_icon(const std::string& id,
                                                            const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return std::unexpected(std::string("the tray icon's image is malformed"));
    }
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / id;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    const std::string file = (folder / (id + "-tray.png")).string();
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = "can't save the tray icon's image to " + file + ": " +
                              (error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return folder;
}

void on_activate(GtkMenuItem* item, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id"));
    if (id == nullptr) {
        return;
    }
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        std::lock_guard lock(state->marks_mutex);
        state->marks.insert_or_assign(id,
                                      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    }
    if (state->on_menu) {
        state->on_menu(id);
    }
}

GtkWidget* make_entry(Tray::State& state, const TrayMenuEntry& entry) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
        case TrayMenuEntry::Kind::Separator:
            return gtk_separator_menu_item_new();
        case TrayMenuEntry::Kind::Check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            state.check_items.insert_or_assign(entry.id, GTK_CHECK_MENU_ITEM(item));
            state.marks.insert_or_assign(entry.id, entry.checked);
            break;
        case TrayMenuEntry::Kind::Item:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            break;
    }
    g_object_set_data_full(G_OBJECT(item), "tray-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), &state);
    return item;
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(
    const std::string& id, const Icon& icon, std::string_view title,
    const std::vector<TrayMenuEntry>& menu, MenuHandler on_menu) {
    if (auto present = watcher_present(); !present) {
        return std::unexpected(present.error());
    }
    auto folder = save_icon(id, icon);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto state = std::make_shared<State>();
    state->on_menu = std::move(on_menu);
    state->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (const TrayMenuEntry& entry : menu) {
        gtk_menu_shell_append(GTK_MENU_SHELL(state->menu), make_entry(*state, entry));
    }
    gtk_widget_show_all(state->menu);

    const std::string icon_name = id + "-tray";
    state->indicator = app_indicator_new_with_path(
        id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
    if (state->indicator == nullptr) {
        return std::unexpected(std::string("the tray icon can't be made"));
    }
    app_indicator_set_title(state->indicator, std::string(title).c_str());
    app_indicator_set_menu(state->indicator, GTK_MENU(state->menu));
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(state)));
}

Tray::Tray(std::shared_ptr<State> state) : state_(std::move(state)) {}

Tray::~Tray() = default;

void Tray::set_checked(std::string_view id, bool checked) {
    {
        std::lock_guard lock(state_->marks_mutex);
        auto mark = state_->marks.find(id);
        if (mark == state_->marks.end()) {
            return;
        }
        mark->second = checked;
    }
    on_main_thread([weak = std::weak_ptr(state_), id = std::string(id), checked] {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        if (auto item = state->check_items.find(id); item != state->check_items.end()) {
            // Setting the mark activates the item; only a user's click is a choice.
            g_signal_handlers_block_by_func(item->second, reinterpret_cast<gpointer>(on_activate),
                                            state.get());
            gtk_check_menu_item_set_active(item->second, checked);
            g_signal_handlers_unblock_by_func(item->second, reinterpret_cast<gpointer>(on_activate),
                                              state.get());
        }
    });
}

std::optional<bool> Tray::checked(std::string_view id) const {
    std::lock_guard lock(state_->marks_mutex);
    auto mark = state_->marks.find(id);
    return mark == state_->marks.end() ? std::nullopt : std::optional<bool>(mark->second);
}

void Tray::set_title(std::string_view title) {
    on_main_thread([weak = std::weak_ptr(state_), title = std::string(title)] {
        if (auto state = weak.lock()) {
            app_indicator_set_title(state->indicator, title.c_str());
        }
    });
}

}  // namespace desktop
