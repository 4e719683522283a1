#pragma once
// For tests and the fuzz target only: a parse that shows whether the document keeps
// anything of the bytes it gives back.

#include <expected>

#include "savedvars/document.h"
#include "savedvars/file_bytes.h"
#include "savedvars/parser.h"

namespace savedvars::testing {

// `parse_file` of bytes read in, which the parse zeroes up to the last line it is past at
// every step, before it gives their pages back. Whatever the document kept of them would
// show as zeros. Other bytes are parsed as by `parse_file`.
std::expected<Document, ParseError> parse_file_zeroing_passed(FileBytes bytes);

}  // namespace savedvars::testing
