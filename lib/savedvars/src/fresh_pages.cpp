#include "fresh_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace savedvars {
FreshPages map_fresh_pages(std::size_t bytes) {
    const bool huge = bytes >= kHugePage;
    const std::size_t rounded = round_up(bytes, huge ? kHugePage : kPage);
    // Huge pages need 2 MiB alignment: map one huge page more and trim the ends.
    const std::size_t asked = huge ? rounded + kHugePage : rounded;
    void* mapped = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* base = static_cast<char*>(mapped);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        char* aligned = base + (round_up(address, kHugePage) - address);
        if (aligned != base) {
            munmap(base, static_cast<std::size_t>(aligned - base));
        }
        const std::size_t tail = asked - static_cast<std::size_t>(aligned - base) - rounded;
        if (tail != 0) {
            munmap(aligned + rounded, tail);
        }
        base = aligned;
        // Only a hint: without transparent huge pages the memory works all the same.
        madvise(base, rounded, MADV_HUGEPAGE);
    }
    return FreshPages{base, rounded};
}

}  // namespace savedvars
