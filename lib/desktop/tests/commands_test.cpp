/*
 * Tests how Commands resolves a name and its arguments. Names must match exactly, each declared
 * argument's presence and type is checked before any body runs, and a resolved command reports the
 * thread it runs on. Every body here returns null, so only resolution is exercised.
 */
#include "desktop/commands.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

using nlohmann::json;

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No body runs in these tests, because resolve only returns the matching command.
        auto ok = [](const json&) -> CommandResult { return nullptr; };
        commands.add({"get_overview", {}, RunsOn::Main, ok});
        commands.add({"add_folder", {{"path", ArgType::String}}, RunsOn::Main, ok});
        commands.add({"set_character_included",
                      {{"source", ArgType::String},
                       {"guid", ArgType::String},
                       {"included", ArgType::Boolean}},
                      RunsOn::Main,
                      ok});
        commands.add({"upload", {{"paths", ArgType::StringList}}, RunsOn::Worker, ok});
    }
    Commands commands;
};

TEST_F(CommandsTest, AnUnknownNameIsNotFound) {
    // Case is not folded and blanks are not trimmed. An empty name still produces the message,
    // with an empty name in it.
    for (std::string_view name : {"nope", "Get_Overview", "get_overview ", ""}) {
        auto resolved = commands.resolve(name, json::object());
        ASSERT_FALSE(resolved) << name;
        EXPECT_EQ(resolved.error(), "Command " + std::string(name) + " not found");
    }
}

TEST_F(CommandsTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
    struct Case {
        std::string_view command;
        json args;
        std::string message;  // empty: accepted
    };
    // Extra keys are accepted. When the arguments are not an object, the error names the first
    // declared argument and the kind of value found, such as a list for an array.
    const Case cases[] = {
        {"get_overview", json::object(), ""},
        {"get_overview", json{{"unused", 1}}, ""},
        {"add_folder", json{{"path", "/games"}}, ""},
        {"add_folder", json::object(),
         "invalid args `path` for command `add_folder`: command add_folder missing required key "
         "path"},
        {"add_folder", json{{"path", 5}},
         "invalid args `path` for command `add_folder`: expected a string, got a number"},
        {"add_folder", json{{"path", nullptr}},
         "invalid args `path` for command `add_folder`: expected a string, got null"},
        {"add_folder", json::array(),
         "invalid args `path` for command `add_folder`: expected an object of arguments, got a "
         "list"},
        {"set_character_included", json{{"source", "stats"}, {"guid", "g"}, {"included", "yes"}},
         "invalid args `included` for command `set_character_included`: expected a boolean, got "
         "a string"},
        // The first missing argument in declared order is the one named.
        {"set_character_included", json{{"included", true}},
         "invalid args `source` for command `set_character_included`: command "
         "set_character_included missing required key source"},
        {"upload", json{{"paths", json::array()}}, ""},
        {"upload", json{{"paths", {"/a", "/b"}}}, ""},
        {"upload", json{{"paths", {"/a", 2}}},
         "invalid args `paths` for command `upload`: expected a list of strings, got a list "
         "holding a number"},
        {"upload", json{{"paths", "/a"}},
         "invalid args `paths` for command `upload`: expected a list of strings, got a string"},
    };
    // An empty message means the case must resolve to the command of that name. Otherwise the
    // error text must match exactly.
    for (const Case& c : cases) {
        auto resolved = commands.resolve(c.command, c.args);
        if (c.message.empty()) {
            ASSERT_TRUE(resolved) << c.command << ' ' << c.args << ": " << resolved.error();
            EXPECT_EQ((*resolved)->name, c.command);
        } else {
            ASSERT_FALSE(resolved) << c.command << ' ' << c.args;
            EXPECT_EQ(resolved.error(), c.message);
        }
    }
}

TEST_F(CommandsTest, ResolvesToTheThreadTheCommandRunsOn) {
    // resolve yields an expected-style result holding a pointer to the command, hence the double
    // dereference.
    EXPECT_EQ((*commands.resolve("get_overview", json::object()))->runs_on, RunsOn::Main);
    EXPECT_EQ((*commands.resolve("upload", json{{"paths", json::array()}}))->runs_on,
              RunsOn::Worker);
}

}  // namespace
}  // namespace desktop
