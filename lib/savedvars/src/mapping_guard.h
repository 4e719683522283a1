#pragma once
// Keeps a file mapping readable when the file is cut short under it. Reading a page of a
// mapped file that no longer has that page raises SIGBUS, which would end the program;
// for a watched mapping the handler puts zero pages in place of the missing part and
// notes where it began, and the read goes on. Faults anywhere else are left to the
// handler that was there before (by default, the end of the program).

#include <cstddef>
#include <optional>

namespace savedvars::mapping_guard {

// Watches [begin, begin + bytes). Returns a ticket, or nothing when too many mappings
// are watched at once.
std::optional<int> watch(const char* begin, std::size_t bytes);
void unwatch(int ticket);

// The offset from `begin` of the first page found missing, if any.
std::optional<std::size_t> missing_from(int ticket);

}  // namespace savedvars::mapping_guard
