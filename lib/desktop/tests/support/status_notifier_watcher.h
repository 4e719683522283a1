#pragma once
// A StatusNotifierWatcher on the session bus, as a desktop's tray host provides one, so
// tests can see which tray items register and read and click them over D-Bus.
//
// The watcher serves on a thread and connection of its own; destroying it releases the name,
// as a tray host that ends does. It also records the signals that items send. The client
// helpers block: call them from a thread other than the one that serves the item.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktop::test {

struct RegisteredItem {
    std::string bus_name;
    std::string path;
};

class StatusNotifierWatcher {
  public:
    // `host_registered`: whether a host that shows the items is there, as the watcher's
    // IsStatusNotifierHostRegistered says.
    explicit StatusNotifierWatcher(bool host_registered = true);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    std::vector<RegisteredItem> items() const;
    // The first item that registers within `timeout`.
    std::optional<RegisteredItem> wait_for_item(std::chrono::milliseconds timeout) const;
    // Waits until `count` items have registered (the same item again counts anew).
    bool wait_for_items(std::size_t count, std::chrono::milliseconds timeout) const;

    // A host comes or goes: the property changes and the watcher's signal goes out.
    void set_host_registered(bool registered);

    // The names of the org.kde.StatusNotifierItem signals received so far, in order.
    std::vector<std::string> item_signals() const;
    bool wait_for_item_signal(const std::string& name, std::chrono::milliseconds timeout) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// One entry of an item's menu as com.canonical.dbusmenu lays it out.
struct DbusMenuEntry {
    int id = 0;
    std::string label;
    std::string type;         // "separator" or empty
    std::string toggle_type;  // "checkmark" or empty
    int toggle_state = -1;
    bool enabled = true;
};

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// The org.kde.StatusNotifierItem properties a host reads.
struct ItemProperties {
    std::string id;
    std::string category;
    std::string status;
    std::string title;
    std::string tooltip_title;
    std::string icon_name;
    std::vector<Pixmap> pixmaps;
    bool item_is_menu = false;
    std::string menu;
};

ItemProperties item_properties(const RegisteredItem& item);
// The item's "Title" property.
std::string item_title(const RegisteredItem& item);
// The top level of the item's menu, in order.
std::vector<DbusMenuEntry> item_menu(const RegisteredItem& item);
// Sends "clicked" to the menu entry `id` with the method Event.
void click_menu_entry(const RegisteredItem& item, int id);
// Sends "clicked" to the entries with the method EventGroup; answers the ids it refused.
std::vector<int> click_menu_entries(const RegisteredItem& item, const std::vector<int>& ids);

// Whether a connection owns `name` on the session bus.
bool name_has_owner(const std::string& name);

// What the session's watcher, whoever serves it, says: its registered items (bus name and
// path joined, as the property lists them) and whether a host is there.
std::vector<std::string> registered_items();
bool host_registered();

// The item that the process `pid` serves on the session bus, registered or not, once it
// answers within `timeout`.
std::optional<RegisteredItem> served_item(int pid, std::chrono::milliseconds timeout);

}  // namespace desktop::test
