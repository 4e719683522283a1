#pragma once
// Which operations of the desktop layer a page may call.
//
// A grant names one window label and the operation names allowed there, and only for the
// application's own page (local content). Anything not listed is refused before it runs.
// The application's own commands are not operations of the layer and are not looked up.

#include <set>
#include <string>
#include <string_view>

namespace desktop {

struct Grant {
    std::string window_label;
    std::set<std::string, std::less<>> operations;

    bool allows(std::string_view window, bool local_page, std::string_view operation) const {
        return local_page && window == window_label && operations.contains(operation);
    }
};

// The layer's operation names.
namespace operation {
inline constexpr std::string_view kEventListen = "event.listen";
inline constexpr std::string_view kEventUnlisten = "event.unlisten";
inline constexpr std::string_view kDialogOpen = "dialog.open";
}  // namespace operation

}  // namespace desktop
