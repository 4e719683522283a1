#include <gtest/gtest.h>

#include "app/file_label.h"
#include "uploader-core/sources.h"

namespace app {
namespace {

TEST(RealmLabel, NamesTheRealmsKindOrTrimsTheName) {
    const struct {
        std::string realm;
        std::string label;
    } cases[] = {
        {"rp-pvp", "RP-PvP"},
        {"RP PvP", "RP-PvP"},
        {"RP_PVP", "RP-PvP"},
        {"Some-RP-PvP-Realm", "RP-PvP"},
        {"RPPvP", "RP-PvP"},
        {"PvP RP", "PvP"},  // the pair needs RP first
        {"Realm PvE", "PvE"},
        {"pvp", "PvP"},
        {"Emerald RP", "RP"},
        {"hardcore", "Hardcore"},
        {"PvP-PvE", "PvP"},  // the first rule that holds
        {"Area 52", "Area 52"},
        {"  Area 52 \t", "Area 52"},
        {"   ", ""},
        {"", ""},
        {"RPvP", "RPvP"},
        {"Sharp", "Sharp"},
        // Unicode blanks separate words and are trimmed.
        {"\u3000Area 52\u00a0", "Area 52"},
        {"RP\u00a0PvP", "RP-PvP"},
        {"RP\u2003PvP", "RP-PvP"},
        // Digits of other scripts belong to their word, so "PvP" doesn't stand alone.
        {"PvP\u0662", "PvP\u0662"},
        {"PvP \u0662", "PvP"},
        {"Area \u0665\u0662", "Area \u0665\u0662"},
        // The full upper-case mapping turns one character into several; names stay as written.
        {"Stra\u00dfe", "Stra\u00dfe"},
        {"Stra\u00dfe rp", "RP"},
        {"\ufb00 pve", "PvE"},
        // The dotless and dotted i of other languages are letters like any other.
        {"Hardcore\u0131", "Hardcore\u0131"},
        // Bytes that aren't UTF-8 separate words and are kept in the name.
        {"RP\xffPvP", "RP-PvP"},
        {" Area\xff ", "Area\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(realm_label(c.realm), c.label) << c.realm;
    }
}

TEST(Describe, NamesCharacterFilesAndAccountFiles) {
    const auto list = sources::all();
    core::FoundFile stats;
    stats.source = "stats";
    stats.account = "A";
    stats.realm = "Area 52";
    stats.character = "Mirelle";
    EXPECT_EQ(describe(*list[0], stats), "Stats: Mirelle (Area 52)");
    stats.realm = " Moon Guard-RP ";
    EXPECT_EQ(describe(*list[0], stats), "Stats: Mirelle (RP)");
    stats.realm = "  ";
    EXPECT_EQ(describe(*list[0], stats), "Stats: Mirelle ()");

    core::FoundFile fishing;
    fishing.source = "fishing";
    fishing.account = "MYACCOUNT";
    EXPECT_EQ(describe(*list[2], fishing), "Fishing: account MYACCOUNT");
    EXPECT_EQ(describe(*list[1], fishing), "Guild: account MYACCOUNT");
    fishing.realm = "Area 52";  // a realm without a character isn't a character's file
    EXPECT_EQ(describe(*list[2], fishing), "Fishing: account MYACCOUNT");
}

}  // namespace
}  // namespace app
