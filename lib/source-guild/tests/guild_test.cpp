#include "source-guild/guild.h"

#include <gtest/gtest.h>

namespace sources::guild {
namespace {

TEST(Guild, Identity) {
    Guild guild;
    EXPECT_EQ(guild.id(), "guild");
    EXPECT_EQ(guild.file_name(), "Orvane_Guild.lua");
}

}  // namespace
}  // namespace sources::guild
