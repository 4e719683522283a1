// The release script names an archive and its feed entry with the build's platform; the
// updater looks its release up by its own name for it. They must be the same.
#include <gtest/gtest.h>

#include "desktop/updater.h"

TEST(ReleasePlatform, IsTheUpdatersName) {
    EXPECT_STREQ(UPLOADER_PLATFORM, desktop::kUpdatePlatform);
}
