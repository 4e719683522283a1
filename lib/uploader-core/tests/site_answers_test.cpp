/*
 * Table-driven checks of the readers for the site's answers and of write_upload_status. Each
 * ReadCase pairs a body with whether reading must succeed, and its name labels a failing
 * expectation. The tables pin down strict rules: named keys must have their types and appear once,
 * further keys may repeat, counts must be plain non-negative integers, and a raw NUL, a byte-order
 * mark, invalid UTF-8, trailing text or nesting beyond 64 levels fails the reading. The writing
 * tests show named keys in a fixed order followed by further keys in byte order.
 */
#include <gtest/gtest.h>

#include <string>

#include "uploader-core/answers.h"

namespace {

using core::read_body;
using core::read_me;
using core::read_signed_in;
using core::read_upload_status;

struct ReadCase {
    const char* name;
    std::string body;
    bool reads;
};

// A repeated further key, even inside a further value, is accepted while a named key twice is
// refused; a charactersCount of 18446744073709551616 is 2^64, one past the largest 64-bit unsigned
// value, so it cannot fit.
TEST(Answers, UploadStatusReadingTable) {
    const ReadCase cases[] = {
        {"only the required keys", R"({"id":"a","status":"pending","url":"u"})", true},
        {"all named keys",
         R"({"id":"a","status":"processed","url":"u","charactersCount":3,"rejections":{"x":1},
             "conflicts":[{"guid":"g","name":"n","reason":"r"}],"error":"e"})",
         true},
        {"error null", R"({"id":"a","status":"s","url":"u","error":null})", true},
        {"further key repeated", R"({"id":"a","status":"s","url":"u","z":1,"z":2})", true},
        {"repeats inside a further value", R"({"id":"a","status":"s","url":"u","z":{"q":1,"q":2}})",
         true},
        {"trailing white space", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"} \n", true},
        {"missing url", R"({"id":"a","status":"s"})", false},
        {"numeric id", R"({"id":1,"status":"s","url":"u"})", false},
        {"null status", R"({"id":"a","status":null,"url":"u"})", false},
        {"negative count", R"({"id":"a","status":"s","url":"u","charactersCount":-1})", false},
        {"fraction count", R"({"id":"a","status":"s","url":"u","charactersCount":1.5})", false},
        {"exponent count", R"({"id":"a","status":"s","url":"u","charactersCount":1e2})", false},
        {"count beyond 64 bits",
         R"({"id":"a","status":"s","url":"u","charactersCount":18446744073709551616})", false},
        {"status twice", R"({"id":"a","status":"s","status":"t","url":"u"})", false},
        {"rejection not a count", R"({"id":"a","status":"s","url":"u","rejections":{"x":"1"}})",
         false},
        {"null conflicts", R"({"id":"a","status":"s","url":"u","conflicts":null})", false},
        {"conflict without reason",
         R"({"id":"a","status":"s","url":"u","conflicts":[{"guid":"g","name":"n"}]})", false},
        {"conflict guid twice",
         R"({"id":"a","status":"s","url":"u",
             "conflicts":[{"guid":"g","guid":"h","name":"n","reason":"r"}]})",
         false},
        {"error a number", R"({"id":"a","status":"s","url":"u","error":5})", false},
        {"trailing text", R"({"id":"a","status":"s","url":"u"} x)", false},
        {"an array", R"([{"id":"a","status":"s","url":"u"}])", false},
        {"empty body", "", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"}", false},
        {"invalid UTF-8", "{\"id\":\"a\xff\",\"status\":\"s\",\"url\":\"u\"}", false},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(read_upload_status(c.body).has_value(), c.reads) << c.name;
    }
}

// message and errors may each be missing, but message may not be null or repeat; inside errors a
// repeated field keeps its last list instead of failing, and each field must map to a list.
TEST(Answers, OtherRecordsReadingTable) {
    const ReadCase signed_in[] = {
        {"both keys", R"({"access_token":"t","battletag":"B#1"})", true},
        {"missing battletag", R"({"access_token":"t"})", false},
        {"token twice", R"({"access_token":"t","access_token":"u","battletag":"B#1"})", false},
    };
    for (const ReadCase& c : signed_in) {
        EXPECT_EQ(read_signed_in(c.body).has_value(), c.reads) << c.name;
    }
    const ReadCase me[] = {
        {"with further keys", R"({"battletag":"B#1","id":7,"x":[1,{"y":null}]})", true},
        {"null battletag", R"({"battletag":null})", false},
        {"empty", "", false},
    };
    for (const ReadCase& c : me) {
        EXPECT_EQ(read_me(c.body).has_value(), c.reads) << c.name;
    }
    const ReadCase body[] = {
        {"only errors", R"({"errors":{"name":["is taken"]}})", true},
        {"repeated field error keeps the last", R"({"errors":{"a":["x"],"a":["y"]}})", true},
        {"null message", R"({"message":null})", false},
        {"message twice", R"({"message":"a","message":"b"})", false},
        {"errors not lists", R"({"errors":{"a":"x"}})", false},
    };
    for (const ReadCase& c : body) {
        EXPECT_EQ(read_body(c.body).has_value(), c.reads) << c.name;
    }
    // A body with no message reads as an empty message, not as a failure.
    auto only_errors = read_body(R"({"errors":{"name":["is taken"]}})");
    ASSERT_TRUE(only_errors);
    EXPECT_EQ(only_errors->message, "");
    EXPECT_EQ(only_errors->errors.at("name"), std::vector<std::string>{"is taken"});
    EXPECT_EQ(read_body(R"({"errors":{"a":["x"],"a":["y"]}})")->errors.at("a"),
              std::vector<std::string>{"y"});
}

// JSON has no place for a raw NUL byte: each record refuses one wherever it stands, while a
// NUL written as an escape is an ordinary character.
TEST(Answers, ANulByteAnywhereFailsTheReading) {
    using namespace std::string_literals;
    // The s suffix makes each literal a std::string that keeps the embedded NUL; built from a
    // plain char pointer the body would end at the NUL and test something else.
    const ReadCase status[] = {
        {"after the value, then text", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"}\0 x"s, false},
        {"at the very end", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"}\0"s, false},
        {"after trailing white space", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"} \0"s, false},
        {"before the value", "\0{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\"}"s, false},
        {"in white space inside", "{\"id\":\"a\",\0\"status\":\"s\",\"url\":\"u\"}"s, false},
        {"inside a string", "{\"id\":\"a\0b\",\"status\":\"s\",\"url\":\"u\"}"s, false},
        {"inside a further key", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\",\"x\0y\":1}"s,
         false},
        {"inside a number",
         "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\",\"charactersCount\":1\0"
         "2}"s,
         false},
        {"inside a literal", "{\"id\":\"a\",\"status\":\"s\",\"url\":\"u\",\"error\":nu\0ll}"s,
         false},
        {"escaped inside a string", R"({"id":"a\u0000b","status":"s","url":"u"})", true},
    };
    for (const ReadCase& c : status) {
        EXPECT_EQ(read_upload_status(c.body).has_value(), c.reads) << c.name;
    }
    // The escape decodes into a real NUL byte inside the id.
    EXPECT_EQ(read_upload_status(R"({"id":"a\u0000b","status":"s","url":"u"})")->id, "a\0b"s);

    for (const std::string& body : {"{\"access_token\":\"t\",\"battletag\":\"B#1\"}\0x"s,
                                    "{\"access_token\":\"t\0\",\"battletag\":\"B#1\"}"s}) {
        // One NUL after the value and one inside a string; both must fail.
        EXPECT_FALSE(read_signed_in(body)) << body;
    }
    for (const std::string& body : {"{\"battletag\":\"B#1\"}\0"s, "\0{\"battletag\":\"B#1\"}"s}) {
        EXPECT_FALSE(read_me(body)) << body;
    }
    // Here a complete second object follows the NUL, so the reader cannot stop at the NUL and
    // accept what came before.
    for (const std::string& body :
         {"{\"message\":\"m\"}\0{\"message\":null}"s, "{\"errors\":{\"a\":[\"x\0\"]}}"s}) {
        EXPECT_FALSE(read_body(body)) << body;
    }
}

// Keys come in reverse order and the optional ones are absent; writing still emits id, status,
// url, charactersCount, rejections, conflicts and error in that order, with 0, {}, [] and null for
// the missing ones.
TEST(Answers, MinimalStatusWritesEveryNamedKeyInOrder) {
    auto status = read_upload_status(R"({"url":"u","status":"processed","id":"a"})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->characters_count, 0u);
    EXPECT_TRUE(status->rejections.empty());
    EXPECT_TRUE(status->conflicts.empty());
    EXPECT_FALSE(status->error);
    EXPECT_TRUE(status->extra.empty());
    EXPECT_EQ(core::write_upload_status(*status),
              R"({"id":"a","status":"processed","url":"u","charactersCount":0,)"
              R"("rejections":{},"conflicts":[],"error":null})");
}

// alpha appears twice and only its last value is written; further keys follow error sorted by
// bytes, the objects inside rejections and zeta come out sorted too, and each conflict is written
// as guid, name, reason whatever its input order.
TEST(Answers, FurtherKeysFollowInByteOrderWithTheirValues) {
    auto status = read_upload_status(
        R"({"zeta":{"b":1,"a":2.5},"error":null,"conflicts":[{"reason":"r","name":"n","guid":"g"}],
            "alpha":[1,-2],"rejections":{"z":2,"b":1},"url":"u","status":"s","id":"a",
            "charactersCount":4,"alpha":"last"})");
    ASSERT_TRUE(status);
    EXPECT_EQ(core::write_upload_status(*status),
              R"({"id":"a","status":"s","url":"u","charactersCount":4,"rejections":{"b":1,"z":2},)"
              R"("conflicts":[{"guid":"g","name":"n","reason":"r"}],"error":null,)"
              R"("alpha":"last","zeta":{"a":2.5,"b":1}})");
}

// Each level count is checked at the edge: 64 reads, 65 fails, and 50,000 fails with the same
// message rather than some other error.
TEST(Answers, NestingDeeperThanTheLimitIsRefused) {
    // The outer object is the first level.
    auto status_nested = [](std::size_t levels) {
        // Puts levels - 1 arrays inside the outer object, so levels must be at least 1; 64 gives
        // 63 brackets plus the object.
        return R"({"id":"a","status":"s","url":"u","deep":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(read_upload_status(status_nested(64)));
    for (std::size_t levels : {65, 50'000}) {
        auto status = read_upload_status(status_nested(levels));
        EXPECT_FALSE(status) << levels;
        if (!status) {
            EXPECT_EQ(status.error(), "nested deeper than 64 levels") << levels;
        }
    }
}

}  // namespace
