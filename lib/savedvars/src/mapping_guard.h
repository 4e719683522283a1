#pragma once
// Keeps a file mapping readable when the file is cut short under it. Reading a page of a
// mapped file that no longer has that page raises SIGBUS, which would end the program;
// for a watched mapping the handler puts zero pages in place of the missing part and
// notes where it began, and the read goes on. A page that the file system fails to read
// (EIO) faults the same way. Faults anywhere else, and bus errors sent by kill() or
// sigqueue() wherever their sender seems to point, go to the handler that was there before
// the guard, as if the guard weren't there (by default, the end of the program).

#include <cstddef>
#include <optional>

namespace savedvars::mapping_guard {

// Watches [begin, begin + bytes). Returns a ticket, or nothing when too many mappings
// are watched at once or when another handler has taken bus errors from the guard.
std::optional<int> watch(const char* begin, std::size_t bytes);
void unwatch(int ticket);

// The offset from `begin` of the first page found missing, if any.
std::optional<std::size_t> missing_from(int ticket);

}  // namespace savedvars::mapping_guard
