#pragma once
// A StatusNotifierWatcher on the session bus, as a desktop's tray host provides one, so
// tests can see which tray items register and read and click them over D-Bus.
//
// The watcher serves on a thread and connection of its own. The client helpers block: call
// them from a thread other than the one that serves the item.

#include <chrono>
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
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    std::vector<RegisteredItem> items() const;
    // The first item that registers within `timeout`.
    std::optional<RegisteredItem> wait_for_item(std::chrono::milliseconds timeout) const;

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

// The item's "Title" property.
std::string item_title(const RegisteredItem& item);
// The top level of the item's menu, in order.
std::vector<DbusMenuEntry> item_menu(const RegisteredItem& item);
// Sends "clicked" to the menu entry `id`.
void click_menu_entry(const RegisteredItem& item, int id);

}  // namespace desktop::test
