#pragma once
// Finds a window on an X display by its title, for tests and benchmarks that watch a
// program's window from outside.

#include <X11/Xlib.h>

#include <optional>
#include <string_view>

namespace desktop::test {

// The first viewable window below `window` (itself included) whose name is `title`.
std::optional<Window> viewable_window(Display* display, Window window, std::string_view title);

}  // namespace desktop::test
