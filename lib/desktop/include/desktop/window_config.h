#pragma once
// How a window is made: its label, title, page and sizes, in logical pixels.

#include <string>

namespace desktop {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;  // a path of the embedded page, without the leading "/"
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool visible = true;  // shown as soon as it is made
    // What the window shows until its page has drawn: a CSS colour such as "#0c1118", best
    // the page's own background; empty for the toolkit's default.
    std::string background;
};

}  // namespace desktop
