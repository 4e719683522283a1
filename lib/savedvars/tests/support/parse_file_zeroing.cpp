/*
 * Parses mapped file bytes through parse_file_paced with a pace of step 1, margin 0 and
 * zero_passed set.
 */
#include "savedvars-testing/parse_file_zeroing.h"

#include <utility>

#include "parser_state.h"

namespace savedvars::testing {

std::expected<Document, ParseError> parse_file_zeroing_passed(FileBytes bytes) {
    return parse_file_paced(std::move(bytes),
                            ReleasePace{.step = 1, .margin = 0, .zero_passed = true});
}

}  // namespace savedvars::testing
