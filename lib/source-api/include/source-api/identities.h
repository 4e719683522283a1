#pragma once
// The fixed identities of the three sources: identifier, display name, file name,
// scope and the site paths (below the API address) of their sync state and uploads.

#include <string_view>

#include "source-api/source.h"

namespace sources {

struct Identity {
    std::string_view id;
    std::string_view title;
    std::string_view file_name;
    Scope scope;
    std::string_view sync_state_path;
    std::string_view upload_path;
};

inline constexpr Identity kStats{"stats",        "Stats",        "Orvane_Stats.lua",
                                 Scope::PerCharacter, "/sync-state", "/uploads"};
inline constexpr Identity kGuild{"guild",      "Guild",             "Orvane_Guild.lua",
                                 Scope::PerAccount, "/guild/sync-state", "/guild/uploads"};
inline constexpr Identity kFishing{"fishing",    "Fishing",             "Orvane_Fishing.lua",
                                   Scope::PerAccount, "/fishing/sync-state", "/fishing/uploads"};

// A Source whose constant operations come from an Identity; the sources derive from it.
class SourceWithIdentity : public Source {
public:
    explicit constexpr SourceWithIdentity(const Identity& identity) : identity_(identity) {}

    std::string_view id() const override { return identity_.id; }
    std::string_view title() const override { return identity_.title; }
    std::string_view file_name() const override { return identity_.file_name; }
    Scope scope() const override { return identity_.scope; }
    std::string_view sync_state_path() const override { return identity_.sync_state_path; }
    std::string_view upload_path() const override { return identity_.upload_path; }

private:
    const Identity& identity_;
};

}  // namespace sources
