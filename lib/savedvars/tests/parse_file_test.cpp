#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "describe.h"
#include "savedvars-testing/parse_file_zeroing.h"
#include "savedvars/parser.h"
#include "savedvars/utf8.h"

namespace savedvars {
namespace {

using testing::describe;

FileBytes bytes_of(const std::string& text) {
    FileBytes bytes(text.size());
    if (!text.empty()) {
        std::memcpy(bytes.data(), text.data(), text.size());
    }
    bytes.set_size(text.size());
    return bytes;
}

std::string outcome(const std::expected<Document, ParseError>& document) {
    if (!document) {
        return document.error().display();
    }
    std::string out;
    for (const auto& [name, value] : document->assignments()) {
        out += name + "=" + describe(value) + "\n";
    }
    return out;
}

// Many megabytes of lines, with multi-byte names, so that the parse gives pages back
// before it reaches what follows.
std::string filler(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
        out += "F" + std::to_string(i) + " = {\n\t[\"Épée\"] = " + std::to_string(i) +
               ", -- [1]\n\t\"炎の剣\",\n}\n";
    }
    return out;
}

// parse_file reads the bytes as parse reads them once decoded: the same values, or the
// same message, line and column, however far into the file.
TEST(ParseFile, GivesWhatParseGivesForTheDecodedBytes) {
    const std::string big = filler(120000);
    ASSERT_GT(big.size(), std::size_t{5} << 20);
    // The same as the fields of one table, whose name comes long before its end.
    std::string fields = big;
    for (std::size_t at = fields.find("}\n"); at != std::string::npos;
         at = fields.find("}\n", at + 3)) {
        fields.replace(at, 2, "},\n");
    }
    for (const std::string& text : {
             std::string("A = \"x\xff\xe2\x82y\"\nB = '\xe2\x82\xac' C = [[\xc0]]"),
             std::string("A = \"\xff\" B = }"),
             std::string("\xEF\xBB\xBFX = 1"),
             std::string(),
             big,
             big + "Z = {\n\t\"é\", \"x\" 1\n}\n",
             big + "\xff Z = 1",
             big + "Z = [==[\n" + filler(1000),
             big + "Z = { [\"a\"] = 1, [\"a\"] = nil, [nil] = 2 }",
             "BIG = {\n" + fields + "}\n",
         }) {
        EXPECT_EQ(outcome(parse_file(bytes_of(text))), outcome(parse(utf8::lossy(text))))
            << text.substr(0, 40);
    }
}

// Bytes read in go back to the system as the parse passes them, megabytes at a time, and
// then read as zeros: a name before a long value must be a text of the document before the
// value is read. Names at several depths before values of sizes around a page, given back
// line by line as soon as the parse is past them, and around the step at which the parse
// gives bytes back.
TEST(ParseFile, NamesBeforeLongValuesKeepTheirText) {
    // Mostly comments, which the parse passes without making anything of them.
    const auto long_value = [](std::size_t bytes) {
        std::string lines = "{ 1,\n";
        while (lines.size() < bytes) {
            lines += "-- " + std::string(60, 'c') + "\n";
        }
        return lines + "2, 3 }";
    };
    const std::pair<std::string, std::string> shapes[] = {
        {"T = { k = ", " }\n"},
        {"T = { a = { b = { c = ", ", d = 1 }, e = 2 } }\n"},
        {"T = { [\"k\"] = ", ", [\"l\"] = { m = 1 } }\n"},
        {"T = { k = { { x = 1 },\n", " } }\n"},
        {"k = ", "\n"},
    };
    const auto check = [&](std::size_t size, bool at_once) {
        const std::string value = long_value(size);
        for (const auto& [before, after] : shapes) {
            const std::string text = before + value + after;
            const std::string read =
                outcome(at_once ? testing::parse_file_zeroing_passed(bytes_of(text))
                                : parse_file(bytes_of(text)));
            // The values are long: the start shows the names.
            EXPECT_TRUE(read == outcome(parse(text)))
                << before << " with " << size << " bytes: " << read.substr(0, 60);
        }
    };
    for (const std::size_t size : {4095, 4096, 4097, 8193}) {
        check(size, true);
    }
    for (const std::size_t size :
         {(std::size_t{4} << 20) - 1, (std::size_t{4} << 20) + (64 << 10) + 1}) {
        check(size, false);
    }
}

}  // namespace
}  // namespace savedvars
