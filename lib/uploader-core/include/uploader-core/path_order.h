#pragma once
// The order of paths in the discovered file list and the auto-upload queue: component by
// component, each component by its bytes, so "Argent/x" sorts before "Argent-Dawn/x".
// Repeated separators, a trailing separator and "." components after the first make no
// difference, so "a//b/" and "a/b" are the same path.

#include <string_view>

namespace core {

// <0, 0 or >0 as a sorts before, with or after b.
int compare_paths(std::string_view a, std::string_view b);

struct PathLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return compare_paths(a, b) < 0;
    }
};

}  // namespace core
