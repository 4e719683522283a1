/*
 * Searches the X window tree depth-first, starting with the given window itself, for a window that
 * is viewable and whose fetched name equals `title`. It returns the first match or nullopt. Any
 * window whose attributes or children cannot be read ends its own branch.
 */
#include "viewable_window.h"

#include <string>

namespace desktop::test {

std::optional<Window> viewable_window(Display* display, Window window, std::string_view title) {
    XWindowAttributes attributes;
    attributes.map_state = IsUnmapped;
    char* name = nullptr;
    bool found = XGetWindowAttributes(display, window, &attributes) &&
                 attributes.map_state == IsViewable && XFetchName(display, window, &name) &&
                 name != nullptr && title == name;
    if (name != nullptr) {
        XFree(name);
    }
    if (found) {
        return window;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return std::nullopt;
    }
    std::optional<Window> inner;
    for (unsigned int i = 0; i < count && !inner; ++i) {
        inner = viewable_window(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return inner;
}

}  // namespace desktop::test
