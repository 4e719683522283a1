#pragma once
// One entry of a tray icon's menu: an item, a check item or a separator.

#include <string>

namespace desktop {

struct TrayMenuEntry {
    enum class Kind { Item, Check, Separator };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool checked = false;  // check items only
};

}  // namespace desktop
