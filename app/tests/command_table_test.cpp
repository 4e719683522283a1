// The command table: every command of the page, in order, each answering.
#include <gtest/gtest.h>

#include "app/command_handler.h"
#include "app/updates.h"
#include "app_fixture.h"

namespace app::test {
namespace {

TEST(CommandTable, RegistersTheEighteenCommandsInOrder) {
    const std::vector<std::string> expected = {
        "get_overview",   "get_account",     "add_folder",
        "remove_folder",  "preview",         "set_character_included",
        "open_my_data",   "set_server_url",  "sign_in_start",
        "sign_in_finish", "sign_in_cancel",  "sign_out",
        "upload",         "set_auto_upload", "check_for_update",
        "install_update", "get_background",  "set_start_at_login"};
    // The names must match exactly, order included.
    EXPECT_EQ(command_names(), expected);

    AppFixture app;
    PendingUpdate pending;
    desktop::Commands commands;
    register_commands(commands, *app.state, pending);
    for (const std::string& name : expected) {
        // Each name must resolve with empty arguments or fail only on their checking, so a name
        // that isn't registered fails this.
        EXPECT_TRUE(
            commands.resolve(name, nlohmann::json::object()) ||
            commands.resolve(name, nlohmann::json::object()).error().starts_with("invalid args"))
            << name;
    }
    // Names are matched case-sensitively, and an unknown one gives this exact error.
    EXPECT_EQ(commands.resolve("Get_overview", nlohmann::json::object()).error(),
              "Command Get_overview not found");
}

}  // namespace
}  // namespace app::test
