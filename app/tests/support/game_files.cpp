/*
 * Builds saved-variables text in Lua table syntax and writes it where the game keeps it below a
 * game folder. Each *_text helper takes only what a test varies, such as a GUID, session start
 * times, guild members with updated marks, catch ids, a data version or an install id, and fills
 * in the rest with fixed values. GameFiles joins its root, a flavour and an account into the
 * account folder and adds the SavedVariables path for each source. It writes the text through
 * write_file, which creates missing folders. It returns the written path as a string.
 */
#include "game_files.h"

#include "app_fixture.h"

namespace app::test {

// Example: stats_text("G", {10, 20}) ends with "sessions = { { startTime = 10 }, { startTime = 20
// }, },\n}\n". Each entry keeps its trailing comma, which Lua tables allow. An empty list gives
// "sessions = { },".
std::string stats_text(std::string_view guid, std::initializer_list<int> sessions) {
    std::string text = "OrvaneStatsCharDB = {\n  schema = 2,\n  character = { guid = \"" +
                       std::string(guid) +
                       "\", firstName = \"Ayla\", realm = \"Silvermoon\", game = \"retail\" },\n"
                       "  sessions = {";
    for (int start : sessions) {
        text += " { startTime = " + std::to_string(start) + " },";
    }
    return text + " },\n}\n";
}

std::string guild_text(std::initializer_list<std::pair<std::string_view, int>> characters) {
    std::string text = "OrvaneGuildDB = { schema = 1, characters = {\n";
    // Each character is keyed by its GUID and repeats the GUID inside its record. A GUID given
    // twice produces two entries with the same key.
    for (const auto& [guid, updated] : characters) {
        const std::string g(guid);
        text += "  [\"" + g + "\"] = { character = { guid = \"" + g +
                "\", firstName = \"Bram\", realm = \"Silvermoon\", game = \"retail\", "
                "class = \"MAGE\", race = \"Human\", faction = \"Alliance\" }, updated = " +
                std::to_string(updated) + " },\n";
    }
    return text + "} }\n";
}

std::string fishing_text(std::string_view guid, std::initializer_list<int> catches, int schema) {
    // schema defaults to 5 in the header; passing another value writes a file of a different data
    // version.
    std::string text = "OrvaneFishingDB = { schema = " + std::to_string(schema) +
                       ", characters = {\n  [\"" + std::string(guid) +
                       "\"] = { name = \"Cora\", realm = \"Silvermoon\", catches = {";
    for (int id : catches) {
        // Only the id changes between catches. The time, item, quantity and map are the same in
        // every catch.
        text += " { id = " + std::to_string(id) +
                ", time = 1700000000, itemID = 6291, quantity = 1, mapID = 1429 },";
    }
    return text + " } },\n} }\n";
}

std::string core_text(std::string_view install_id) {
    return "OrvaneCoreDB = { installID = \"" + std::string(install_id) + "\" }\n";
}

std::filesystem::path GameFiles::account_folder(std::string_view flavour,
                                                std::string_view account) const {
    // Example: root /g, flavour "x" and account "A" give /g/x/WTF/Account/A.
    return root_ / flavour / "WTF" / "Account" / account;
}

std::string GameFiles::put(const std::filesystem::path& path, std::string_view text) const {
    // write_file creates the parent folders, so the first file under a new account or character
    // folder needs no setup.
    write_file(path, text);
    return path.string();
}

std::string GameFiles::stats(std::string_view flavour, std::string_view account,
                             std::string_view realm, std::string_view character,
                             std::string_view text) const {
    // Unlike the account-wide files below, a character's file sits under realm and character
    // folders inside the account folder.
    return put(account_folder(flavour, account) / realm / character / "SavedVariables" /
                   "Orvane_Stats.lua",
               text);
}

std::string GameFiles::guild(std::string_view flavour, std::string_view account,
                             std::string_view text) const {
    return put(account_folder(flavour, account) / "SavedVariables" / "Orvane_Guild.lua", text);
}

std::string GameFiles::fishing(std::string_view flavour, std::string_view account,
                               std::string_view text) const {
    return put(account_folder(flavour, account) / "SavedVariables" / "Orvane_Fishing.lua", text);
}

std::string GameFiles::core(std::string_view flavour, std::string_view account,
                            std::string_view text) const {
    return put(account_folder(flavour, account) / "SavedVariables" / "Orvane.lua", text);
}

}  // namespace app::test
