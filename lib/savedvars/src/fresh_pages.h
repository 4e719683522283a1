#pragma once
// Fresh zeroed memory straight from the system, in huge pages where it is large enough:
// they take far fewer faults to fill than small ones.

#include <cstddef>

namespace savedvars {

inline constexpr std::size_t kPage = 4096;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline std::size_t round_up(std::size_t n, std::size_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

struct FreshPages {
    char* base;
    std::size_t bytes;  // at least what was asked, rounded up to whole pages
};

// Throws std::bad_alloc like `new`. Give the pages back with munmap(base, bytes).
FreshPages map_fresh_pages(std::size_t bytes);

}  // namespace savedvars
