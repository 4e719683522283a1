#include "savedvars-testing/parse_file_zeroing.h"

#include <string_view>
#include <utility>

#include "parser_state.h"
#include "savedvars/utf8.h"

namespace savedvars::testing {

std::expected<Document, ParseError> parse_file_zeroing_passed(FileBytes bytes) {
    if (bytes.from_file() || !utf8::is_valid(std::string_view(bytes.data(), bytes.size()))) {
        return parse_file(std::move(bytes));
    }
    return Parser(bytes, true, ReleasePace{.step = 1, .margin = 0, .zero_passed = true}).parse();
}

}  // namespace savedvars::testing
