#pragma once
// The saved-variables parser: top-level assignments of constants (nil, booleans,
// numbers, strings, tables) with comments, nothing else. The first problem ends the
// parse with its message, line and column.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "savedvars/document.h"
#include "savedvars/file_bytes.h"

namespace savedvars {

struct ParseError {
    std::string message;
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1

    // "{message} at line {line}, column {column}"
    std::string display() const;
};

// The error of a file that was cut short while it was read.
inline constexpr std::string_view kChangedWhileRead = "the file changed while it was read";

// `text` is valid UTF-8 (the caller decodes the file with replacement). Texts of 4 GiB
// and more are refused.
std::expected<Document, ParseError> parse(std::string_view text);

// The bytes of a file, decoded as UTF-8 with each ill-formed sequence replaced by U+FFFD,
// parsed as by `parse`. Well-formed bytes are parsed where they are, and their pages go
// back to the system as the parse passes them. Mapped bytes of a file cut short meanwhile
// give `kChangedWhileRead`, at the line where the loss began.
std::expected<Document, ParseError> parse_file(FileBytes bytes);

}  // namespace savedvars
