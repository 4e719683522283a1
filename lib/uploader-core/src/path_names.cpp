/*
 * Splits a slash-separated path into components that are views into the caller's string, so
 * results stay valid only while that string does. last_name, parent_path and compare_paths are all
 * built on path_components. The ASCII case comparison stands alone.
 */
#include "path_names.h"

#include <algorithm>

#include "uploader-core/path_order.h"

namespace core {

// "./a//b/." yields Current, a, b. "/../x" yields Root, Parent, x.
std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    std::size_t i = 0;
    if (path.starts_with('/')) {
        out.push_back({PathComponent::Kind::Root, path.substr(0, 1)});
        i = 1;
    }
    while (i < path.size()) {
        std::size_t end = std::min(path.find('/', i), path.size());
        std::string_view part = path.substr(i, end - i);
        if (part == ".") {
            // "." is kept only as the first component of a relative path.
            if (i == 0)
                out.push_back({PathComponent::Kind::Current, part});
        } else if (part == "..") {
            out.push_back({PathComponent::Kind::Parent, part});
        } else if (!part.empty()) {
            out.push_back({PathComponent::Kind::Name, part});
        }
        // At the last component find returns npos, end becomes the size, and i passes it, which
        // ends the loop.
        i = end + 1;
    }
    return out;
}

std::optional<std::string_view> last_name(std::string_view path) {
    auto parts = path_components(path);
    if (parts.empty() || parts.back().kind != PathComponent::Kind::Name)
        return std::nullopt;
    return parts.back().text;
}

// "a/b//c" gives "a/b", because the cut falls right after b's bytes. "a" gives "" and "/a" gives
// "/".
std::optional<std::string_view> parent_path(std::string_view path) {
    auto parts = path_components(path);
    if (parts.empty() || parts.back().kind == PathComponent::Kind::Root)
        return std::nullopt;
    if (parts.size() == 1)
        return path.substr(0, 0);
    const PathComponent& before = parts[parts.size() - 2];
    std::size_t end =
        static_cast<std::size_t>(before.text.data() - path.data()) + before.text.size();
    return path.substr(0, end);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Components are compared by kind order first, then bytewise. A path that is a prefix of another
// comes first, so "a" sorts before "a/b".
int compare_paths(std::string_view a, std::string_view b) {
    auto left = path_components(a);
    auto right = path_components(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i].kind != right[i].kind)
            return left[i].kind < right[i].kind ? -1 : 1;
        if (int order = left[i].text.compare(right[i].text); order != 0)
            return order < 0 ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

}  // namespace core
