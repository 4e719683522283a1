// The records written to the page keep their keys in order and write absent values as null.
#include <gtest/gtest.h>

#include "app/preview_records.h"
#include "app/upload_result.h"

namespace app {
namespace {

// An empty UploadResult still writes every key, in this order, with empty arrays, an empty object
// for sent and zero for sentCharacters.
TEST(UploadResultJson, EmptyAndFull) {
    EXPECT_EQ(to_json(UploadResult{}).dump(),
              R"({"paths":[],"statuses":[],"sentCharacters":0,"sentSources":[],"sent":{},)"
              R"("warnings":[]})");

    UploadResult result;
    // The paths are given out of sorted order, and the expected text keeps them that way, so the
    // list is written as stored.
    result.paths = {"/w/b.lua", "/w/a.lua"};
    core::UploadStatus status;
    status.id = "u1";
    status.status = "processed";
    status.url = "http://s/1";
    // The extra entry is written after the status's own keys, which come out with their defaults:
    // charactersCount 0, rejections {}, conflicts [] and error null.
    status.extra["zeta"] = 1;
    result.statuses = {status};
    result.sent_characters = 5;
    result.sent_sources = {"Fishing", "Stats"};
    // Given as session then path segment, these come out as "path segment" before "session" in the
    // expected text, so the sent map is written in key order.
    result.sent = {{"session", 5}, {"path segment", 1}};
    result.warnings = {"Stats: Ayla (Area 52): Couldn't read the file: gone"};
    EXPECT_EQ(to_json(result).dump(),
              R"({"paths":["/w/b.lua","/w/a.lua"],"statuses":[{"id":"u1","status":"processed",)"
              R"("url":"http://s/1","charactersCount":0,"rejections":{},"conflicts":[],)"
              R"("error":null,"zeta":1}],"sentCharacters":5,"sentSources":["Fishing","Stats"],)"
              R"("sent":{"path segment":1,"session":5},)"
              R"("warnings":["Stats: Ayla (Area 52): Couldn't read the file: gone"]})");
}

TEST(PreviewJson, KeysInOrderWithNulls) {
    sources::CharacterSummary ayla{.guid = "Player-1-0A",
                                   .name = "Ayla",
                                   .realm = "Silvermoon",
                                   .game = "retail",
                                   .known_to_site = true,
                                   .counts = {{"catch", 3, 1}}};
    Preview preview;
    // The first row has no error and writes "error":null. The second carries an error and no
    // characters, so it writes "characters":[] and the message.
    preview.files = {
        FileRow{"/w/f.lua", "fishing", {CharacterView{ayla, false}}, std::nullopt},
        FileRow{"/w/s.lua", "stats", {}, "Couldn't read the file: gone"},
    };
    preview.sources = {{"stats", "Stats"}};
    preview.compared_with_site = false;
    EXPECT_EQ(to_json(preview).dump(),
              R"({"files":[{"path":"/w/f.lua","source":"fishing","characters":[{"guid":)"
              R"("Player-1-0A","name":"Ayla","realm":"Silvermoon","game":"retail",)"
              R"("knownToSite":true,"counts":[{"label":"catch","total":3,"new":1}],)"
              R"("included":false}],"error":null},{"path":"/w/s.lua","source":"stats",)"
              R"("characters":[],"error":"Couldn't read the file: gone"}],)"
              R"("sources":[{"id":"stats","title":"Stats"}],"comparedWithSite":false})");
    // A default Preview writes comparedWithSite as true, while the files and sources lists are
    // empty.
    EXPECT_EQ(to_json(Preview{}).dump(), R"({"files":[],"sources":[],"comparedWithSite":true})");
}

}  // namespace
}  // namespace app
