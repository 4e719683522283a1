#include "savedvars/utf8.h"

#include <gtest/gtest.h>

namespace savedvars {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

std::string r(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += R;
    return out;
}

TEST(Utf8, EachMaximalIllFormedSubpartBecomesOneReplacement) {
    struct Case {
        std::string_view in;
        std::string out;
        std::size_t count;
    } cases[] = {
        {"", "", 0},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
        {{"\0\xEF\xBF\xBF", 4}, {"\0\xEF\xBF\xBF", 4}, 2},  // NUL and a noncharacter
        {"\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xF4\x8F\xBF\xBF", 2},  // range edges
        // Truncated: the valid start of a sequence is one replacement.
        {"\xC3", r(1), 1},
        {"\xE2\x82", r(1), 1},
        {"\xF0\x9F\x98", r(1), 1},
        {"\xE2\x82x", r(1) + "x", 2},
        {"\xF0\x9F\x98\xC3\xA9", r(1) + "\xC3\xA9", 2},
        // Overlong forms: the lead byte can't start a valid sequence with that second byte.
        {"\xC0\x80", r(2), 2},
        {"\xC1\xBF", r(2), 2},
        {"\xE0\x80\x80", r(3), 3},
        {"\xE0\x9F\xBF", r(3), 3},
        {"\xF0\x8F\xBF\xBF", r(4), 4},
        // Surrogates.
        {"\xED\xA0\x80", r(3), 3},
        {"\xED\xBF\xBF", r(3), 3},
        // Above U+10FFFF, and bytes that never start a sequence.
        {"\xF4\x90\x80\x80", r(4), 4},
        {"\xF5\x80\x80\x80", r(4), 4},
        {"\xF8\x88\x80\x80\x80", r(5), 5},
        {"\xFE\xFF", r(2), 2},
        // Stray continuation bytes, each on its own.
        {"a\x80\xBF"
         "b",
         "a" + r(2) + "b", 4},
        // The worked example of the practice: a, 3 x U+FFFD, b, U+FFFD, c, 2 x U+FFFD, d.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r(3) + "b" + r(1) + "c" + r(2) + "d", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::lossy(c.in), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(utf8::count_lossy(c.in), c.count) << ::testing::PrintToString(c.in);
        EXPECT_EQ(utf8::is_valid(c.in), c.out == c.in) << ::testing::PrintToString(c.in);
        std::string appended = "x";
        utf8::append_lossy(appended, c.in);
        EXPECT_EQ(appended, "x" + c.out);
    }
}

// The check of whole files takes sixteen bytes at a time: every sequence, well-formed or
// not, must be judged the same wherever it falls against those blocks and the end.
TEST(Utf8, ValidityDoesntDependOnWhereSequencesFall) {
    const std::string pieces[] = {
        "a",
        "\x7F",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\x80",
        "\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80",
        "\xFF",
        "\xC2",
        "\xE1\x80",
        "\xF1\x80\x80",
        "",
    };
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245 + 12345;
        return state >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text(next() % 40, 'x');
        const int count = static_cast<int>(next() % 6);
        for (int i = 0; i < count; ++i) {
            text.insert(next() % (text.size() + 1), pieces[next() % std::size(pieces)]);
        }
        ASSERT_EQ(utf8::is_valid(text), utf8::lossy(text) == text)
            << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace savedvars
