/*
 * Parses a one-line document assigning X, converts X with `to_json` and compares the dumped text.
 * The cases fix when a table becomes a JSON array or an object, the order of object keys, which
 * entry wins when key texts collide, and how float keys are written. A last test checks
 * `Key::to_key_string` for each kind.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "describe.h"
#include "savedvars/json.h"
#include "savedvars/parser.h"

namespace savedvars {
namespace {

struct Converted {
    // The JSON text that `to_json(...).dump()` must produce for X.
    std::string text;  // assigns X
    std::string json;
};

// Lets gtest name a failing parameter by its source, with non-ASCII bytes escaped by
// `describe_text`.
void PrintTo(const Converted& c, std::ostream* os) {
    *os << testing::describe_text(c.text);
}

class ToJson : public ::testing::TestWithParam<Converted> {};

TEST_P(ToJson, GivesTheText) {
    const auto document = parse(GetParam().text);
    // Stops before `document` is dereferenced when the parse failed, and prints the parse error.
    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(to_json(*document->get("X")).dump(), GetParam().json);
}

// A table is an array only when its keys are exactly 1..n. A nil hole or a key 0 makes it an
// object. [1.0] gives an array because 1.0 folds to Int 1, and [-0.0] gives key "0". 1e16 stays a
// Float key but writes as "10000000000000000", so it collides with the Int key and the later entry
// wins. 5e-324 prints 323 zeros after the point, and the largest double prints 17 digits followed
// by 292 zeros.
INSTANTIATE_TEST_SUITE_P(
    Values, ToJson,
    ::testing::Values(
        Converted{"X = nil", "null"}, Converted{"X = true", "true"}, Converted{"X = -7", "-7"},
        Converted{"X = 3.0", "3.0"}, Converted{"X = 0.25", "0.25"}, Converted{"X = inf", "null"},
        Converted{"X = -inf", "null"}, Converted{"X = nan", "null"},
        Converted{"X = 'caf\xC3\xA9'", "\"caf\xC3\xA9\""},
        // Sequence or object.
        Converted{"X = {}", "{}"}, Converted{"X = {10, 20, 30}", "[10,20,30]"},
        Converted{"X = {[2] = 'b', [1] = 'a'}", R"(["a","b"])"},
        Converted{"X = {[1] = 'a', [3] = 'c'}", R"({"1":"a","3":"c"})"},
        Converted{"X = {10, nil, 30}", R"({"1":10,"3":30})"},
        Converted{"X = {[0] = 'z', 'a'}", R"({"0":"z","1":"a"})"},
        Converted{"X = {[1.0] = 'x'}", R"(["x"])"},
        Converted{"X = {{1, {}}, {a = {2}}}", R"([[1,{}],{"a":[2]}])"},
        // Key order is byte order of the key texts.
        Converted{"X = {['9'] = 2, ['a'] = 3, ['10'] = 1, ['B'] = 4}",
                  R"({"10":1,"9":2,"B":4,"a":3})"},
        Converted{"X = {['\xC3\xA9'] = 1, ['z'] = 2}", "{\"z\":2,\"\xC3\xA9\":1}"},
        // Colliding key texts: the last entry wins.
        Converted{"X = {[1] = 'a', ['1'] = 'b'}", R"({"1":"b"})"},
        Converted{"X = {['1'] = 'b', [1] = 'a'}", R"({"1":"a"})"},
        Converted{"X = {[true] = 1, ['true'] = 2, [false] = 3}", R"({"false":3,"true":2})"},
        Converted{"X = {['true'] = 2, [true] = 1}", R"({"true":1})"},
        Converted{"X = {[1e16] = 'f', [10000000000000000] = 'i'}", R"({"10000000000000000":"i"})"},
        Converted{"X = {[10000000000000000] = 'i', [1e16] = 'f'}", R"({"10000000000000000":"f"})"},
        Converted{"X = {[inf] = 1, ['inf'] = 2, [-inf] = 3}", R"({"-inf":3,"inf":2})"},
        // Float key texts: shortest digits, laid out without an exponent.
        Converted{"X = {[1.5] = 'x'}", R"({"1.5":"x"})"},
        Converted{"X = {[-0.0] = 'x'}", R"({"0":"x"})"},
        Converted{"X = {[1e23] = 1}", R"({"100000000000000000000000":1})"},
        Converted{"X = {[9e15] = 1}", R"({"9000000000000000":1})"},
        Converted{"X = {[-1.25e20] = 1}", R"({"-125000000000000000000":1})"},
        Converted{"X = {[1e-7] = 1}", R"({"0.0000001":1})"},
        Converted{"X = {[0.1] = 1}", R"({"0.1":1})"},
        Converted{"X = {[-0.000123] = 1}", R"({"-0.000123":1})"},
        Converted{"X = {[123456.789] = 1}", R"({"123456.789":1})"},
        Converted{"X = {[0.30000000000000004] = 1}", R"({"0.30000000000000004":1})"},
        Converted{"X = {[5e-324] = 1}", "{\"0." + std::string(323, '0') + "5\":1}"},
        Converted{"X = {[1.7976931348623157e308] = 1}",
                  "{\"17976931348623157" + std::string(292, '0') + "\":1}"}));

TEST(KeyText, OfEachKind) {
    EXPECT_EQ(Key::of_int(-42).to_key_string(), "-42");
    // The int64 minimum has no positive counterpart; its full text must still come out.
    EXPECT_EQ(Key::of_int(std::numeric_limits<std::int64_t>::min()).to_key_string(),
              "-9223372036854775808");
    EXPECT_EQ(Key::of_str("").to_key_string(), "");
    EXPECT_EQ(Key::of_bool(false).to_key_string(), "false");
    // `of_float_bits` builds the float key directly, with none of `from_float`'s folding.
    EXPECT_EQ(Key::of_float_bits(-std::numeric_limits<double>::infinity()).to_key_string(), "-inf");
}

}  // namespace
}  // namespace savedvars
