/*
 * Turns an update feed's HTTP status and body into the Release for one platform, checking every
 * field it uses and failing with a message that starts with "the update feed". The top level holds
 * version, notes and pub_date. url and signature come from the top level, or, when a "platforms"
 * key exists, only from that platform's entry. Status 204 means no release.
 */
#include "update_feed.h"

#include <nlohmann/json.hpp>

#include <regex>

#include "update_http.h"

namespace desktop::detail {
namespace {

using nlohmann::json;

// `why` is appended directly, so it begins with a space or "'s", e.g. " has no \"version\"" gives
// "the update feed has no \"version\"".
std::unexpected<std::string> bad_feed(const std::string& why) {
    return std::unexpected("the update feed" + why);
}

// An RFC 3339 date and time, such as "2026-12-01T10:20:30Z" or "...30.5+01:00".
bool is_rfc3339(const std::string& text) {
    // Static, so the pattern is compiled once. It checks shape only: days 01 to 31 are accepted in
    // any month, so "2026-02-31T00:00:00Z" passes, and second 60 is allowed for a leap second.
    static const std::regex shape(
        R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60))"
        R"((\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");
    return std::regex_match(text, shape);
}

// A missing key and a JSON null both yield no value; any other non-string is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const json& feed,
                                                                     const char* key) {
    auto found = feed.find(key);
    if (found == feed.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return bad_feed(std::string("'s \"") + key + "\" isn't text");
    }
    return found->get<std::string>();
}

// An empty string counts as missing, with the same message.
std::expected<std::string, std::string> required_text(const json& entry, const char* key,
                                                      std::string_view platform) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string() || found->get<std::string>().empty()) {
        return bad_feed(std::string(" has no \"") + key + "\" for " + std::string(platform));
    }
    return found->get<std::string>();
}

}  // namespace

std::expected<std::optional<Release>, std::string> read_feed(long status, std::string_view body,
                                                             std::string_view platform) {
    if (status == 204) {
        return std::nullopt;
    }
    if (status != 200) {
        return bad_feed(" answered with status " + std::to_string(status));
    }
    // The JSON reader takes a NUL byte for the end of the text, which would leave what follows
    // it unread; JSON has no place for a raw NUL.
    if (body.find('\0') != std::string_view::npos) {
        return bad_feed(" isn't a JSON object");
    }
    // Parsing without exceptions; malformed text comes back as a discarded value rather than
    // throwing.
    const json feed = json::parse(body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object()) {
        return bad_feed(" isn't a JSON object");
    }
    auto version_text = feed.find("version");
    if (version_text == feed.end() || !version_text->is_string()) {
        return bad_feed(" has no \"version\"");
    }
    auto version = parse_semantic_version(version_text->get<std::string>());
    if (!version) {
        return bad_feed("'s version " + version.error());
    }
    auto notes = optional_text(feed, "notes");
    auto pub_date = optional_text(feed, "pub_date");
    if (!notes || !pub_date) {
        // When both fields are bad, the notes error is the one reported.
        return std::unexpected(!notes ? notes.error() : pub_date.error());
    }
    if (*pub_date && !is_rfc3339(**pub_date)) {
        return bad_feed("'s \"pub_date\" isn't an RFC 3339 date and time");
    }

    const json* entry = &feed;
    // When "platforms" is present but isn't an object, or lacks a usable entry for this platform,
    // the feed fails rather than falling back to the top-level fields.
    if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
        auto own = platforms->is_object() ? platforms->find(platform) : platforms->end();
        if (!platforms->is_object() || own == platforms->end() || !own->is_object()) {
            return bad_feed(" has no release for " + std::string(platform));
        }
        entry = &*own;
    }
    auto url = required_text(*entry, "url", platform);
    auto signature = required_text(*entry, "signature", platform);
    if (!url || !signature) {
        return std::unexpected(!url ? url.error() : signature.error());
    }
    // The download address must pass the same check the HTTP layer applies, so a feed can't point
    // the archive at plain http on another computer.
    if (auto allowed = check_update_address(*url); !allowed) {
        return bad_feed("'s download address " + allowed.error());
    }
    return Release{.version = std::move(*version),
                   .notes = std::move(*notes),
                   .pub_date = std::move(*pub_date),
                   .url = std::move(*url),
                   .signature = std::move(*signature)};
}

}  // namespace desktop::detail
