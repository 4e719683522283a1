#pragma once
// A path split into its components: a leading root ("/"), a leading ".", then the names.
// Empty components and later "." components are not components.

#include <optional>
#include <string_view>
#include <vector>

namespace core {

struct PathComponent {
    enum class Kind { Root, Current, Parent, Name };  // the order in which kinds sort
    Kind kind;
    std::string_view text;  // the component's bytes in the path
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a name (not "/", ".", ".." or nothing).
std::optional<std::string_view> last_name(std::string_view path);

// The path without its last component and the separators before it; none for "/" or "".
std::optional<std::string_view> parent_path(std::string_view path);

// "WTF" and ".txt" match in any case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace core
