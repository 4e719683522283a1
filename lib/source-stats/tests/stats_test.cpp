/*
 * Checks the stats source's id and the saved-variables file name it reports.
 */
#include "source-stats/stats.h"

#include <gtest/gtest.h>

namespace sources::stats {
namespace {

TEST(Stats, Identity) {
    Stats stats;
    EXPECT_EQ(stats.id(), "stats");
    EXPECT_EQ(stats.file_name(), "Orvane_Stats.lua");
}

}  // namespace
}  // namespace sources::stats
