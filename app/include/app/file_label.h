#pragma once
// How a found file is named for the user, for instance in front of an upload's warnings:
// "Stats: Mirelle (Area 52)" for a character's file, "Guild: account MYACCOUNT" for an
// account's file. Realm names are shortened to their kind when they say one ("RP-PvP",
// "PvP", "PvE", "RP", "Hardcore") and otherwise shown trimmed.

#include <string>
#include <string_view>

#include "source-api/source.h"
#include "uploader-core/found_file.h"

namespace app {

// The display form of a realm name. Words are the runs of alphabetic or numeric characters
// (Unicode properties), compared after full Unicode upper-casing.
std::string realm_label(std::string_view realm);

// The one-line name of a found file of `source`.
std::string describe(const sources::Source& source, const core::FoundFile& file);

}  // namespace app
