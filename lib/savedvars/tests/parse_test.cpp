/*
 * Tests `parse` against fixed texts: accepted texts must give a value for X whose `describe` text
 * matches, and rejected texts must give an exact message, line and column. Further tests cover the
 * table rules past sixteen entries, tables that share key sets, lookups of integer keys in any
 * order, and decimals checked against `std::from_chars`. The last tests cover how `ParseError`
 * displays and what copies and moves of a `Document` keep. Every test drives the code only through
 * `parse`, `Document`, `Table`, `Key`, `Value` and `describe`.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <charconv>
#include <cstdint>
#include <string>

#include "describe.h"
#include "savedvars/parser.h"

namespace savedvars {
namespace {

using testing::describe;

// Gives "X = " then depth opening braces and depth closing braces, so nested(2) is "X = {{}}".
// With "X = " taking columns 1 to 4, the 201st brace of nested(201) sits at column 5 + 200 = 205,
// the column the rejected case expects.
std::string nested(int depth) {
    return "X = " + std::string(static_cast<std::size_t>(depth), '{') +
           std::string(static_cast<std::size_t>(depth), '}');
}

// Expected `describe` text for nested(depth): each table holds the next at key 1, so
// nested_value(2) is "{[1]={}}". It recurses once per level, depth calls in all.
std::string nested_value(int depth) {
    return depth == 1 ? "{}" : "{[1]=" + nested_value(depth - 1) + "}";
}

// Every accepted text assigns X; the expected text is `describe` of the last X.
struct Accepted {
    // Input handed to `parse` as it stands.
    std::string text;
    // Exact `describe` text expected for the last value assigned to X.
    std::string value;
};

// googletest finds this overload by argument-dependent lookup to name a parameter in its output.
// It shows only the input text, through `describe_text`.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << testing::describe_text(c.text);
}

class ParseAccepts : public ::testing::TestWithParam<Accepted> {};

// Each check is an ASSERT until the value is known to exist, so a failed parse or an absent X
// stops the case before anything is dereferenced.
TEST_P(ParseAccepts, GivesTheValue) {
    const auto document = parse(GetParam().text);
    // googletest evaluates the streamed message only when the assertion fails, so `error()` is
    // read only when there is no value.
    ASSERT_TRUE(document.has_value()) << document.error().display();
    const Value* value = document->get("X");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(describe(*value), GetParam().value);
}

// Worked rules these cases fix. One past the int64 maximum becomes a float, and so does
// -9223372036854775808, whose digits alone overflow. A later duplicate key replaces the value at
// the first key's place, so "a = 1, b = 2, a = 3" gives {a=3,b=2}. A key removed by nil and then
// added again moves to the end, giving {b=2,a=3}. The keys [1.0] and [-0.0] become the integers 1
// and 0, while [1e16] stays a float key apart from the integer 10000000000000000.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseAccepts,
    ::testing::Values(
        // Statements, byte-order mark, separators.
        Accepted{"\xEF\xBB\xBFX = 1", "1"}, Accepted{"A = 1 X = 2", "2"},
        Accepted{"A = 1; X = 2;", "2"}, Accepted{"X = 1 X = 2", "2"}, Accepted{"X = nil", "nil"},
        Accepted{"X\n=\n--[[ c ]]true", "true"},
        Accepted{"-- comment at the end\nX = false -- trailing", "false"},
        Accepted{"--[==[ a ]] ]=] ]==] X = 1", "1"}, Accepted{"X = 1 -- no line feed", "1"},
        Accepted{"X = 1 --\r still a comment\nX = 2", "2"}, Accepted{"X = \f1\r", "1"},
        // Integers and their limits.
        Accepted{"X = 0", "0"}, Accepted{"X = 00012", "12"}, Accepted{"X = -0", "0"},
        Accepted{"X = -  5", "-5"}, Accepted{"X = -\t5", "-5"},
        Accepted{"X = 9223372036854775807", "9223372036854775807"},
        Accepted{"X = -9223372036854775807", "-9223372036854775807"},
        Accepted{"X = 9223372036854775808", "float(9223372036854775808)"},
        Accepted{"X = {9223372036854775807, -9223372036854775808, 12345678901234567890}",
                 "{[1]=9223372036854775807,[2]=float(-9223372036854775808),"
                 "[3]=float(12345678901234567168)}"},
        Accepted{"X = {12345678, 1234567812345678, 00000000000000000000001}",
                 "{[1]=12345678,[2]=1234567812345678,[3]=1}"},
        Accepted{"X = -9223372036854775808", "float(-9223372036854775808)"},
        // Hexadecimal.
        Accepted{"X = 0x7FFFFFFFFFFFFFFF", "9223372036854775807"}, Accepted{"X = -0x10", "-16"},
        Accepted{"X = 0XfF", "255"}, Accepted{"X = 0x0000000000000000001", "1"},
        // Floats.
        Accepted{"X = 5.0", "float(5)"}, Accepted{"X = 5.", "float(5)"},
        Accepted{"X = .5", "float(0.5)"}, Accepted{"X = 1e5", "float(1e+05)"},
        Accepted{"X = 1.E-3", "float(0.001)"}, Accepted{"X = 2E+2", "float(200)"},
        Accepted{"X = -0.0", "float(-0)"}, Accepted{"X = 0.1", "float(0.1)"},
        Accepted{"X = {1234.5678, 0.19377034902572632, -0.1234567812345678e1}",
                 "{[1]=float(1234.5678),[2]=float(0.19377034902572632),"
                 "[3]=float(-1.234567812345678)}"},
        // Halfway between two doubles (the even one wins), and just above a power of two.
        Accepted{"X = {9007199254740993.0, 4503599627370497.5, 4503599627370496.50, "
                 "0.5000000000000000001}",
                 "{[1]=float(9007199254740992),[2]=float(4503599627370498),"
                 "[3]=float(4503599627370496),[4]=float(0.5)}"},
        Accepted{"X = 1e400", "float(inf)"}, Accepted{"X = -1e400", "float(-inf)"},
        Accepted{"X = 1e-400", "float(0)"}, Accepted{"X = 0.000e999", "float(0)"},
        Accepted{"X = inf", "float(inf)"}, Accepted{"X = -inf", "float(-inf)"},
        Accepted{"X = - inf", "float(-inf)"}, Accepted{"X = nan", "float(nan)"},
        Accepted{"X = -nan", "float(nan)"}, Accepted{"X = {-inf}", "{[1]=float(-inf)}"},
        // Quoted strings and escapes.
        Accepted{R"(X = "it's")", R"("it's")"}, Accepted{R"(X = 'say "hi"')", R"("say "hi"")"},
        Accepted{R"(X = "\065\066")", R"("AB")"}, Accepted{R"(X = "\x41\x6a")", R"("Aj")"},
        Accepted{R"(X = "\1234")", R"("{4")"}, Accepted{R"(X = "\0")", R"("\x00")"},
        Accepted{R"(X = "\a\b\f\n\r\t\v")", R"("\x07\x08\x0C\x0A\x0D\x09\x0B")"},
        Accepted{R"(X = "\\\"\'")", R"("\"'")"},
        Accepted{"X = \"a\\\nb\\\n\rc\\\rd\\\r\ne\"", R"("a\x0Ab\x0Ac\x0Ad\x0Ae")"},
        Accepted{"X = 'a\\z \n\t\r\f b'", R"("ab")"}, Accepted{"X = 'a\\zb'", R"("ab")"},
        Accepted{"X = 'a\rb'", R"("a\x0Db")"},
        Accepted{"X = '\xC3\xA9t\xC3\xA9'", R"("\xC3\xA9t\xC3\xA9")"},
        Accepted{R"(X = "\xC3\xA9")", R"("\xC3\xA9")"},
        // Invalid bytes from escapes become U+FFFD, one per ill-formed sequence.
        Accepted{R"(X = "\255")", R"("\xEF\xBF\xBD")"},
        Accepted{R"(X = "a\xE2\x82b")", R"("a\xEF\xBF\xBDb")"},
        Accepted{R"(X = "\xF0\x80")", R"("\xEF\xBF\xBD\xEF\xBF\xBD")"},
        Accepted{R"(X = "\xED\xA0\x80")", R"("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")"},
        // Long strings.
        Accepted{"X = [==[\na]]b]=]c]==]", R"("a]]b]=]c")"}, Accepted{"X = [[\r\nx]]", R"("x")"},
        Accepted{"X = [[\n\rx]]", R"("x")"}, Accepted{"X = [[\rx]]", R"("x")"},
        Accepted{"X = [[\n\nx]]", R"("\x0Ax")"}, Accepted{"X = [[a\r\nb\\n]]", R"("a\x0D\x0Ab\n")"},
        Accepted{"X = [[]]", R"("")"}, Accepted{"X = [=[]]]=]", R"("]]")"},
        // Words as names.
        Accepted{"nil = 1 X = 2", "2"}, Accepted{"X = 1 true = 2", "1"},
        // Tables.
        Accepted{"X = {}", "{}"}, Accepted{"X = { 10, nil, 30 }", "{[1]=10,[3]=30}"},
        Accepted{"X = { nil }", "{}"}, Accepted{"X = { 1, 2, }", "{[1]=1,[2]=2}"},
        Accepted{"X = { 1; 2; }", "{[1]=1,[2]=2}"},
        Accepted{"X = { [1] = 'a', 'b' }", R"({[1]="b"})"},
        Accepted{"X = { 'b', [1] = 'a' }", R"({[1]="a"})"},
        Accepted{"X = { a = 1, ['a'] = 2 }", "{a=2}"},
        Accepted{"X = { a = 1, b = 2, a = 3 }", "{a=3,b=2}"},
        // Names too long to be pooled are still compared by their text.
        Accepted{"X = { ['" + std::string(40, 'n') + "'] = 1, " + std::string(40, 'n') + " = 2 }",
                 "{" + std::string(40, 'n') + "=2}"},
        Accepted{"X = { a = 1, b = 2, a = nil, a = 3 }", "{b=2,a=3}"},
        Accepted{"X = { x = nil }", "{}"},
        Accepted{"X = { a --[[ c ]] = 1, _b9\n=\n2 }", "{a=1,_b9=2}"},
        Accepted{"X = { nil = 1, true = 2 }", "{nil=1,true=2}"},
        Accepted{"X = { [ [[k]] ] = 1, [[v]] }", R"({k=1,[1]="v"})"},
        Accepted{"X = { [1.0] = 'x', [-0.0] = 'z' }", R"({[1]="x",[0]="z"})"},
        Accepted{"X = { [1.5] = 1, [1e16] = 2, [10000000000000000] = 3, [inf] = 4 }",
                 "{[float(1.5)]=1,[float(1e+16)]=2,[10000000000000000]=3,[float(inf)]=4}"},
        Accepted{"X = { [8999999999999999.0] = 1, [-9e15] = 2 }",
                 "{[8999999999999999]=1,[float(-9e+15)]=2}"},
        Accepted{"X = { [true] = 1, [false] = 2, ['true'] = 3 }", "{[true]=1,[false]=2,true=3}"},
        Accepted{"X = { { { } }, { x = { 1 } } }", "{[1]={[1]={}},[2]={x={[1]=1}}}"},
        Accepted{nested(200), nested_value(200)},
        // Tables in a list that share some keys, with quotes, prefixes and escapes.
        Accepted{R"(X = { {["ab"]=1,["c"]=2}, {["ab"]=3,['c']=4}, {["abc"]=5,["c"]=6},
                          {["a"]=7}, {["a'b"]=8}, {['a\'b']=9,["c\\"]=10}, {["c\""]=11} })",
                 R"({[1]={ab=1,c=2},[2]={ab=3,c=4},[3]={abc=5,c=6},[4]={a=7},[5]={a'b=8},)"
                 R"([6]={a'b=9,c\=10},[7]={c"=11}})"}));

// Whitespace, comments or a byte-order mark on their own are a valid empty document, not an error.
TEST(Parse, EmptyTextsGiveNoAssignments) {
    for (const char* text :
         {"", " \t\r\n\f", "-- only a comment", "--[[ long\n]] -- and short", "\xEF\xBB\xBF"}) {
        // The `const char*` goes straight to `parse`, the same as the `std::string` texts
        // elsewhere.
        const auto document = parse(text);
        ASSERT_TRUE(document.has_value()) << text;
        EXPECT_TRUE(document->assignments().empty()) << text;
    }
}

// `assignments()` keeps each statement, repeated names and nil values included, while `get`
// answers with the last one.
TEST(Parse, KeepsEveryAssignmentInFileOrder) {
    const auto document = parse("A = 1 B = 2; A = 3 C = nil");
    ASSERT_TRUE(document.has_value());
    std::string order;
    for (const auto& [name, value] : document->assignments()) {
        order += name + "=" + describe(value) + " ";
    }
    EXPECT_EQ(order, "A=1 B=2 A=3 C=nil ");
    // A is assigned twice, and `get` gives the later value, 3.
    EXPECT_EQ(describe(*document->get("A")), "3");
    EXPECT_EQ(document->get("D"), nullptr);
    // Lookups match names exactly: "a" does not find A.
    EXPECT_EQ(document->get("a"), nullptr);
}

// One expected failure, whose fields are compared one by one against the `ParseError` fields of
// the same names.
struct Rejected {
    std::string text;
    std::string message;
    std::size_t line;
    // Columns count from 1 and can be one past the last character: "A =" fails at column 4 with
    // end of file.
    std::size_t column;
};

// Like the `Accepted` overload, this shows only the input text of a failing case.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << testing::describe_text(c.text);
}

class ParseRejects : public ::testing::TestWithParam<Rejected> {};

// Each field is compared on its own, so a failure shows whether the message, the line or the
// column differs.
TEST_P(ParseRejects, WithMessageLineAndColumn) {
    const auto document = parse(GetParam().text);
    ASSERT_FALSE(document.has_value()) << GetParam().text;
    EXPECT_EQ(document.error().message, GetParam().message);
    EXPECT_EQ(document.error().line, GetParam().line);
    EXPECT_EQ(document.error().column, GetParam().column);
}

// Worked positions. "A = 1 + 2" fails at column 7 with "expected a variable name", because the
// value ends at 1 and `+` is read as the start of the next statement. In "A = 1;; B = 2" one
// semicolon ends the statement and the second fails at column 7. Unlike decimals, hex literals
// past the int64 maximum fail outright instead of becoming floats. In "A = '\\q'" the escape error
// is at column 8, the closing quote after `q`.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRejects,
    ::testing::Values(
        // A key that starts like the one before it in a list of tables.
        Rejected{"T = { {['a']=1}, {['a'b']=2} }", "expected `]`, found `b`", 1, 23},
        // Statements.
        Rejected{" \xEF\xBB\xBFX = 1", "expected a variable name", 1, 2},
        Rejected{"\xEF\xBB\xBF"
                 "1 = 1",
                 "expected a variable name", 1, 2},
        Rejected{"A = 1;; B = 2", "expected a variable name", 1, 7},
        Rejected{"A = 1\n= 2", "expected a variable name", 2, 1},
        Rejected{"A 1", "expected `=`, found `1`", 1, 3},
        Rejected{"A", "expected `=`, found end of file", 1, 2},
        Rejected{"A =", "unexpected end of file, expected a value", 1, 4},
        Rejected{"A =\n", "unexpected end of file, expected a value", 2, 1},
        Rejected{"A == 1", "unexpected character `=`", 1, 4},
        Rejected{"A = 1 + 2", "expected a variable name", 1, 7},
        Rejected{"A = \v1", "unexpected character `\x0B`", 1, 5},
        // A byte of a multi-byte character shows as its Latin-1 character, in UTF-8.
        Rejected{"A = \xC3\xA9", "unexpected character `\xC3\x83`", 1, 5},
        Rejected{"A \xE2\x82\xAC", "expected `=`, found `\xC3\xA2`", 1, 3},
        // Columns count characters: tabs and multi-byte characters count one each.
        Rejected{"A = 1\nB = 2\nT = {\t'\xC3\xA9\xC3\xA9' x}", "expected `}`, found `x`", 3, 12},
        Rejected{"T = {\n1,\n\t'\xC3\xA9\xC3\xA9'!", "expected `}`, found `!`", 3, 6},
        Rejected{"S = '\xE2\x82\xAC' ?", "expected a variable name", 1, 9},
        // An escaped lead byte leaves the error inside the character: its byte counts one.
        Rejected{"S = '\\\xC3\xA9'", "invalid escape `\\\xC3\x83`", 1, 8},
        Rejected{"S = '\r\r' ?", "expected a variable name", 1, 10},
        // Words.
        Rejected{"A = infinity", "unexpected identifier `infinity`", 1, 5},
        Rejected{"A = -infinity", "expected a number", 1, 5},
        Rejected{"A = Nil", "unexpected identifier `Nil`", 1, 5},
        Rejected{"A = [", "unexpected character `[`", 1, 5},
        Rejected{"A = [=", "unexpected character `[`", 1, 5},
        // Numbers: every error at the first byte.
        Rejected{"A = -", "expected a number", 1, 5}, Rejected{"A = .", "expected a number", 1, 5},
        Rejected{"A = -\n5", "expected a number", 1, 5},
        Rejected{"A = - x", "expected a number", 1, 5},
        Rejected{"A = 1e", "invalid number `1e`", 1, 5},
        Rejected{"A = 1e+", "invalid number `1e+`", 1, 5},
        Rejected{"A = 1.2.3", "invalid number `1.2.3`", 1, 5},
        Rejected{"A = ..", "invalid number `..`", 1, 5},
        Rejected{"A = -e5", "invalid number `e5`", 1, 5},
        Rejected{"A = 0x", "invalid hex number", 1, 5},
        Rejected{"A = -0xg", "invalid hex number", 1, 5},
        Rejected{"A = 0x8000000000000000", "invalid hex number", 1, 5},
        Rejected{"A = -0x8000000000000000", "invalid hex number", 1, 5},
        Rejected{"A = 0x10000000000000000", "invalid hex number", 1, 5},
        // Quoted strings.
        Rejected{"A = 'abc\nB = 1", "unterminated string", 1, 5},
        Rejected{"A = \"abc'", "unterminated string", 1, 5},
        Rejected{"A = 'abc\\", "unterminated string", 1, 5},
        Rejected{"A = 'a\\z  \n ", "unterminated string", 1, 5},
        Rejected{"A = '\\q'", "invalid escape `\\q`", 1, 8},
        Rejected{"A = '\\256'", "decimal escape is too large", 1, 10},
        Rejected{"A = '\\999'", "decimal escape is too large", 1, 10},
        Rejected{"A = '\\x4'", "invalid \\x escape", 1, 8},
        Rejected{"A = '\\x4g'", "invalid \\x escape", 1, 8},
        Rejected{"A = '\\x", "invalid \\x escape", 1, 8},
        Rejected{"A = '\\xg", "invalid \\x escape", 1, 8},
        // Long brackets and comments.
        Rejected{"A = [==[ a ]=] ]]", "unterminated long string", 1, 5},
        Rejected{"A = 1 --[[ never closed", "unterminated long comment", 1, 9},
        Rejected{"\n  --[=[\n]]", "unterminated long comment", 2, 5},
        Rejected{"A = --[[", "unterminated long comment", 1, 7},
        // Tables.
        Rejected{nested(201), "tables are nested too deeply", 1, 205},
        Rejected{"T = { , 1 }", "unexpected character `,`", 1, 7},
        Rejected{"T = { 1 2 }", "expected `}`, found `2`", 1, 9},
        Rejected{"T = { 1,", "unexpected end of file, expected a value", 1, 9},
        Rejected{"T = {", "unexpected end of file, expected a value", 1, 6},
        Rejected{"T = { 1", "expected `}`, found end of file", 1, 8},
        Rejected{"T = { x == 1 }", "unexpected identifier `x`", 1, 7},
        Rejected{"T = { x }", "unexpected identifier `x`", 1, 7},
        Rejected{"T = { x --[[ }", "unexpected identifier `x`", 1, 7},
        Rejected{"T = { true --[[ }", "unterminated long comment", 1, 14},
        Rejected{"T = { [1 = 2 }", "expected `]`, found `=`", 1, 10},
        Rejected{"T = { [1] 2 }", "expected `=`, found `2`", 1, 11},
        Rejected{"T = { [1] }", "expected `=`, found `}`", 1, 11},
        Rejected{"T = { [] = 1 }", "unexpected character `]`", 1, 8},
        Rejected{"T = { [nil] = 1 }", "a table key can't be nil", 1, 14},
        Rejected{"T = { [nan]=1 }", "a table key can't be NaN", 1, 13},
        Rejected{"T = { [-nan] = 1 }", "a table key can't be NaN", 1, 15},
        Rejected{"T = { [{}] =\n 1 }", "a table can't be used as a table key", 1, 13},
        Rejected{"T = { [nil] = }", "a table key can't be nil", 1, 14},
        Rejected{"T = { a = }", "unexpected character `}`", 1, 11}));

// Large tables are built differently from small ones; the insertion rules must not change.
TEST(Parse, LargeTablesFollowTheInsertionRules) {
    // One set of fields placed after sixteen positional entries, with the entries expected from
    // the seventeenth on.
    struct Case {
        std::string fields;
        std::string expected_tail;  // entries after the first sixteen
    };
    // The sixteen values 1 to 16 fill indexes 0 to 15 of `iter()`, so each case's own fields land
    // from index 16 on.
    std::string sixteen;
    for (int i = 1; i <= 16; ++i) {
        sixteen += std::to_string(i) + ", ";
    }
    // "17, 18, [1] = nil" removes the first entry and shifts the rest down by one, leaving
    // "[18]=18" as the only tail. In "17, [2.0] = 'two', [17] = nil", 2.0 replaces key 2 in place
    // and 17 is removed, so the tail is empty. A positional 20 after an explicit [20] replaces it
    // at the explicit key's first place.
    for (const Case& c : {
             Case{"17, 18", "[17]=17,[18]=18"},
             Case{"17, nil, 19", "[17]=17,[19]=19"},
             Case{"17, 18, [17] = 'x'", "[17]=\"x\",[18]=18"},
             Case{"17, 18, [18] = nil, 19", "[17]=17,[19]=19"},
             Case{"17, 18, [1] = nil", "[18]=18"},
             Case{"17, 18, a = 1, 19, a = nil, a = 2", "[17]=17,[18]=18,[19]=19,a=2"},
             Case{"[20] = 'x', 17, 18, 19, 20", "[20]=20,[17]=17,[18]=18,[19]=19"},
             Case{"17, [2.0] = 'two', [17] = nil", ""},
         }) {
        const auto document = parse("X = { " + sixteen + c.fields + " }");
        ASSERT_TRUE(document.has_value()) << c.fields;
        const Table& table = *document->get("X")->as_table();
        std::string tail;
        // `iter()` is indexed in insertion order, so index 16 is the first entry after the sixteen
        // unless one of them was removed.
        for (std::size_t i = 16; i < table.iter().size(); ++i) {
            const auto& [key, value] = table.iter()[i];
            tail += tail.empty() ? "" : ",";
            tail += describe(key) + "=" + describe(value);
        }
        EXPECT_EQ(tail, c.expected_tail) << c.fields;
        // `get` must return the address of the entry `iter()` holds, not just an equal value, for
        // every key.
        for (const auto& [key, value] : table.iter()) {
            EXPECT_EQ(table.get(key), &value) << c.fields;
        }
    }
}

// Tables of a parse with the same keys share them (and their index); each keeps its own
// values, lookups find them, and a copy of one changes alone.
TEST(Parse, TablesWithTheSameKeysKeepTheirOwnValues) {
    // Twenty string keys in the same order for both tables, with values i and -i, so the two
    // tables share a key set but not their values.
    std::string twenty_a;
    std::string twenty_b;
    for (int i = 1; i <= 20; ++i) {
        twenty_a += "k" + std::to_string(i) + " = " + std::to_string(i) + ", ";
        twenty_b += "k" + std::to_string(i) + " = " + std::to_string(-i) + ", ";
    }
    // A hundred positional values, making a table with integer keys 1 to 100.
    std::string hundred;
    for (int i = 1; i <= 100; ++i) {
        hundred += std::to_string(i) + ", ";
    }
    // {b=5, a=6} has the keys of the first two tables in another order. The last table removes key
    // 2 and adds it again, which must still leave a sequence.
    const auto document =
        parse("X = { {a=1, b=2}, {a=3, b=4}, {b=5, a=6}, {" + twenty_a + "}, {" + twenty_b +
              "}, {7, 8, 9}, {" + hundred + "}, {10, 11}, {[1]=12, [2]=13, [2]=nil, [2]=14} }");
    ASSERT_TRUE(document.has_value());
    const Table& x = *document->get("X")->as_table();
    // Each step is dereferenced unchecked, so it is used only for entries the parse must have
    // made.
    const auto field = [&](int table, std::string_view name) {
        return *x.get_int(table)->as_table()->get_str(name)->as_int();
    };
    EXPECT_EQ(field(1, "a"), 1);
    EXPECT_EQ(field(2, "b"), 4);
    EXPECT_EQ(field(3, "a"), 6);
    EXPECT_EQ(describe(*x.get_int(3)), "{b=5,a=6}");
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(field(4, "k" + std::to_string(i)), i);
        EXPECT_EQ(field(5, "k" + std::to_string(i)), -i);
    }
    EXPECT_EQ(x.get_int(4)->as_table()->get_str("k21"), nullptr);
    EXPECT_EQ(describe(*x.get_int(6)), "{[1]=7,[2]=8,[3]=9}");
    const Table& hundred_table = *x.get_int(7)->as_table();
    ASSERT_EQ(hundred_table.size(), 100u);
    EXPECT_EQ(*hundred_table.get_int(100)->as_int(), 100);
    EXPECT_EQ(hundred_table.get_int(101), nullptr);
    // The integer key 1 exists, but the string "1" is another key.
    EXPECT_EQ(hundred_table.get_str("1"), nullptr);
    EXPECT_EQ(describe(*x.get_int(8)), "{[1]=10,[2]=11}");
    EXPECT_EQ(x.get_int(8)->as_table()->get_int(3), nullptr);
    EXPECT_EQ(describe(*x.get_int(9)), "{[1]=12,[2]=14}");
    // Key 2 was removed and added again in order, so the keys are still 1 and 2, a sequence.
    ASSERT_TRUE(x.get_int(9)->as_table()->as_sequence().has_value());

    // Inserting into a copy replaces a where it stands and appends c. The checks at the end
    // confirm the parsed tables are unchanged.
    Table copy = *x.get_int(1)->as_table();
    copy.insert(Key::of_str("a"), Value::of_int(100));
    copy.insert(Key::of_str("c"), Value::of_int(101));
    EXPECT_EQ(describe(Value::of_table(copy)), "{a=100,b=2,c=101}");
    Table sequence_copy = *x.get_int(6)->as_table();
    sequence_copy.insert(Key::of_int(4), Value::of_int(102));
    EXPECT_EQ(describe(Value::of_table(sequence_copy)), "{[1]=7,[2]=8,[3]=9,[4]=102}");
    // Inserting an empty `Value` removes k1 from the copy only: table 4 keeps k1 = 1, and table 5,
    // which has the same keys, does not gain k21.
    Table indexed_copy = *x.get_int(4)->as_table();
    indexed_copy.insert(Key::of_str("k1"), Value());
    indexed_copy.insert(Key::of_str("k21"), Value::of_int(21));
    EXPECT_EQ(indexed_copy.get_str("k1"), nullptr);
    EXPECT_EQ(*indexed_copy.get_str("k20")->as_int(), 20);
    EXPECT_EQ(*indexed_copy.get_str("k21")->as_int(), 21);
    EXPECT_EQ(field(4, "k1"), 1);
    EXPECT_EQ(field(5, "k1"), -1);
    EXPECT_EQ(x.get_int(5)->as_table()->get_str("k21"), nullptr);
    EXPECT_EQ(describe(*x.get_int(1)), "{a=1,b=2}");
    EXPECT_EQ(describe(*x.get_int(2)), "{a=3,b=4}");
    EXPECT_EQ(describe(*x.get_int(6)), "{[1]=7,[2]=8,[3]=9}");
    EXPECT_EQ(describe(*x.get_int(8)), "{[1]=10,[2]=11}");
}

// Records by id mostly come in ascending order, and such tables are searched by halves:
// every key, and nothing else, must still be found, as in any other large table.
TEST(Parse, LargeTablesOfIntegerKeysFindEveryKeyInAnyOrder) {
    // Ascending keys run from -500 up by 37, and descending keys from 900 down by 37. In mixed,
    // 7919 % 40 is 39, so i * 7919 % 40 is (40 - i) % 40. That gives -20 and then 19 down to -19:
    // forty distinct keys, with the first out of order.
    for (const std::string order : {"ascending", "descending", "mixed"}) {
        std::string fields;
        std::vector<std::int64_t> keys;
        for (std::int64_t i = 0; i < 40; ++i) {
            const std::int64_t key = order == "ascending"    ? -500 + i * 37
                                     : order == "descending" ? 900 - i * 37
                                                             : (i * 7919) % 40 - 20;
            keys.push_back(key);
            fields += "[" + std::to_string(key) + "] = " + std::to_string(key * 2) + ", ";
        }
        const auto document = parse("X = { " + fields + "}");
        ASSERT_TRUE(document.has_value()) << order;
        const Table& table = *document->get("X")->as_table();
        ASSERT_EQ(table.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_NE(table.get_int(keys[i]), nullptr) << order << " " << keys[i];
            EXPECT_EQ(*table.get_int(keys[i])->as_int(), keys[i] * 2);
            // Iteration follows the order of the fields, whatever the order of the key values.
            EXPECT_EQ(*table.iter()[i].first.as_int(), keys[i]) << order;
        }
        // -501 lies just below the ascending start and 2000 above every key. A value that is one
        // of the keys, as 1 is in mixed, is skipped.
        for (const std::int64_t absent : {-100000LL, -501LL, 1LL, 2000LL}) {
            if (std::find(keys.begin(), keys.end(), absent) == keys.end()) {
                EXPECT_EQ(table.get_int(absent), nullptr) << order << " " << absent;
            }
        }
        // Keys of other kinds are never found among integer keys, not even the string "1".
        EXPECT_EQ(table.get_str("1"), nullptr);
        EXPECT_EQ(table.get(Key::of_bool(true)), nullptr);
        // A key built by `of_float_bits` from the same number as keys[0] is not found, so it does
        // not match that integer key.
        EXPECT_EQ(table.get(Key::of_float_bits(static_cast<double>(keys[0]))), nullptr);
        // Removing keys[3] from the copy leaves keys[4] in the copy and keys[3] in the original.
        Table copy = table;
        copy.insert(Key::of_str("name"), Value::of_int(1));
        copy.insert(Key::of_int(keys[3]), Value());
        EXPECT_EQ(*copy.get_str("name")->as_int(), 1);
        EXPECT_EQ(copy.get_int(keys[3]), nullptr);
        EXPECT_EQ(*copy.get_int(keys[4])->as_int(), keys[4] * 2);
        EXPECT_EQ(*table.get_int(keys[3])->as_int(), keys[3] * 2);
    }
    // Keys that leave the ascending order, replace or remove one are still found.
    std::string ascending;
    // Expected entries in field order: [200] is removed, so 20 is left out, and [190] is replaced
    // in place by "x". [155] never existed, so its nil changes nothing, and [5] and [210] are new
    // keys appended at the end.
    std::string expected;
    for (int i = 1; i <= 20; ++i) {
        ascending += "[" + std::to_string(i * 10) + "]=" + std::to_string(i) + ", ";
        if (i != 20) {
            expected +=
                "[" + std::to_string(i * 10) + "]=" + (i == 19 ? "\"x\"" : std::to_string(i)) + ",";
        }
    }
    const auto document =
        parse("X = { " + ascending + "[155]=nil, [200]=nil, [190]='x', [5]='low', [210]=21 }");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(describe(*document->get("X")), "{" + expected + "[5]=\"low\",[210]=21}");
    const Table& table = *document->get("X")->as_table();
    for (const auto& [key, value] : table.iter()) {
        EXPECT_EQ(table.get(key), &value) << describe(key);
    }
    // Both removed keys and the never-present [155] must read as absent.
    EXPECT_EQ(table.get_int(200), nullptr);
    EXPECT_EQ(table.get_int(155), nullptr);
}

// Decimals of up to 19 digits take fast paths; they must agree with the general reader
// digit for digit, whether the number ends the text or not.
TEST(Parse, DecimalsReadAsTheNearestDouble) {
    // xorshift64 with a fixed seed, so every run parses the same 40000 texts.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 40000; ++i) {
        // limit is 10 raised to 1 + (0 to 18), at most 10^19, which still fits in `uint64_t`, so
        // numbers reach 19 digits.
        std::uint64_t limit = 10;
        for (std::uint64_t n = next() % 19; n > 0; --n) {
            limit *= 10;
        }
        std::string digits = std::to_string(next() % limit);
        // A quarter of the numbers gain a leading zero, reaching 20 digits.
        if (next() % 4 == 0) {
            digits.insert(0, "0");
        }
        // The point may fall before the first or after the last digit, so forms like ".123" and
        // "123." both occur.
        const std::size_t point = next() % (digits.size() + 1);
        const std::string text = digits.substr(0, point) + "." + digits.substr(point);
        double expected = 0;
        // The expected value starts at zero and is set by `std::from_chars`, which gives the
        // nearest double.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const auto document = parse("X = " + text + (next() % 2 == 0 ? "" : " "));
        ASSERT_TRUE(document.has_value()) << text;
        // A decimal point always makes a float, even for "12." or "007.".
        ASSERT_NE(document->get("X")->as_float(), nullptr) << text;
        EXPECT_EQ(*document->get("X")->as_float(), expected) << text;
    }
}

// `display` joins the parts as "<message> at line L, column C".
TEST(ParseError, DisplaysMessageLineAndColumn) {
    const ParseError error{"expected a variable name", 12, 3};
    EXPECT_EQ(error.display(), "expected a variable name at line 12, column 3");
    // Here the end of file falls at column 5, one past the trailing space.
    EXPECT_EQ(parse("A = ").error().display(),
              "unexpected end of file, expected a value at line 1, column 5");
}

// A parse's tables live in memory its document owns: copies (of a value, a table or the
// whole document) must outlive it, and a document moved or assigned keeps its values.
TEST(ParsedDocument, CopiesOutliveItAndMovesKeepItsValues) {
    // X nests tables two levels deep and Y is a second statement, so a moved document can be
    // checked for both.
    const std::string text = "X = {a={1,2,{b='deep'}}, [3]=true}\nY = {'y'}";
    const std::string expected = "{a={[1]=1,[2]=2,[3]={b=\"deep\"}},[3]=true}";
    // These are declared outside the block so they outlive every `Document` made inside it.
    Value value;
    Table table;
    Document copied;
    {
        auto document = parse(text);
        ASSERT_TRUE(document.has_value());
        value = *document->get("X");
        table = *document->get("X")->as_table()->get_str("a")->as_table();
        // Copy-assignment: `copied` is read again after the block.
        copied = *document;
        // `assigned` owns another parse before the move replaces it, so the assignment must let go
        // of its old contents.
        Document assigned = parse("Z = {{}}").value();
        // The moved-from `*document` is not used again.
        assigned = std::move(*document);
        EXPECT_EQ(describe(*assigned.get("X")), expected);
        // Move construction takes X and Y from `assigned`, which is then left unused.
        Document moved(std::move(assigned));
        EXPECT_EQ(describe(*moved.get("Y")), "{[1]=\"y\"}");
        // Copy-assigning over a moved-into document must leave `copied` itself intact for the
        // checks below.
        moved = copied;
        EXPECT_EQ(describe(*moved.get("X")), expected);
    }
    // All documents made in the block are destroyed by now; the copies must still hold every
    // nested value.
    EXPECT_EQ(describe(value), expected);
    EXPECT_EQ(describe(Value::of_table(table)), "{[1]=1,[2]=2,[3]={b=\"deep\"}}");
    EXPECT_EQ(describe(*copied.get("X")), expected);
    // The copied table can still be changed on its own, growing from three entries to four.
    table.insert(Key::of_int(4), Value::of_int(4));
    EXPECT_EQ(table.size(), 4u);
}

}  // namespace
}  // namespace savedvars
