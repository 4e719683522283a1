// The per-line rules of the combat-log reader: the instance rule and the position rule.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "line_scan.h"
#include "number_text.h"
#include "source-stats/combat_log.h"

namespace sources::stats::combat_log {
namespace {

constexpr std::size_t kMinFields = 20;

bool guid_like(std::string_view field) {
    return field == "0000000000000000" || field.starts_with("Player-") ||
           field.starts_with("Creature-") || field.starts_with("Pet-") ||
           field.starts_with("Vehicle-") || field.starts_with("GameObject-");
}

// The fourth '-'-separated part of a creature or vehicle GUID when it is an integer.
std::optional<std::int64_t> instance_of(std::string_view field) {
    if (!field.starts_with("Creature-") && !field.starts_with("Vehicle-"))
        return std::nullopt;
    std::size_t start = field.find('-');
    for (int part = 1; part < 3; ++part) {
        start = field.find('-', start + 1);
        if (start == std::string_view::npos)
            return std::nullopt;
    }
    std::size_t end = field.find('-', start + 1);
    std::string_view fourth = field.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    return integer_text(fourth);
}

bool ascii(std::string_view text) {
    unsigned char high = 0;
    for (char c : text)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

std::string_view without_trailing_cr(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}  // namespace

LineReader::LineReader(const std::vector<std::string>& wanted) : wanted_(wanted) {
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
    shortest_wanted_ = SIZE_MAX;
    for (const auto& guid : wanted_) {
        points_[guid];
        shortest_wanted_ = std::min(shortest_wanted_, guid.size());
        longest_wanted_ = std::max(longest_wanted_, guid.size());
    }
}

void LineReader::start_file() {
    instance_.reset();
}

Points LineReader::take_points() {
    Points out = std::move(points_);
    points_.clear();
    for (const auto& guid : wanted_)
        points_[guid];
    return out;
}

// A line that isn't valid UTF-8 is passed over whole. Most lines are ASCII: the split
// finds out on its way, and only the lines with other bytes are checked in full.
void LineReader::line(std::string_view raw) {
    std::string_view line = without_trailing_cr(raw);
    std::size_t gap = line.find("  ");
    if (gap == std::string_view::npos)
        return;
    const bool event_ascii = split(line.substr(gap + 2));
    if ((!event_ascii || !ascii(line.substr(0, gap))) && !valid_utf8(raw))
        return;
    instance_rule();
    position_rule(line.substr(0, gap));
}

// Fields end at each ',' outside double quotes; quotes toggle and are dropped. A field
// that held quotes is copied without them into `unquoted_`, which is sized up front so
// that the views into it stay valid.
bool LineReader::split(std::string_view event) {
    fields_.clear();
    unquoted_.clear();
    unquoted_.reserve(event.size());
    const char* field_start = event.data();
    const char* copied_to = field_start;         // in a field with quotes: copied up to here
    std::size_t copy_start = std::string::npos;  // where that field begins in unquoted_
    bool inside = false;
    auto finish_field = [&](const char* at) __attribute__((always_inline)) {
        if (copy_start == std::string::npos) {
            fields_.emplace_back(field_start, static_cast<std::size_t>(at - field_start));
        } else {
            unquoted_.append(copied_to, at);
            fields_.emplace_back(unquoted_.data() + copy_start, unquoted_.size() - copy_start);
            copy_start = std::string::npos;
        }
    };
    // Inlined: a line holds dozens of commas.
    const auto visit = [&](const char* hit) __attribute__((always_inline)) {
        if (*hit == '"') {
            if (copy_start == std::string::npos) {
                copy_start = unquoted_.size();
                copied_to = field_start;
            }
            unquoted_.append(copied_to, hit);
            copied_to = hit + 1;
            inside = !inside;
        } else if (!inside) {
            finish_field(hit);
            field_start = hit + 1;
        }
        // A comma inside quotes stays in the field and is copied with it.
    };
    const bool high = for_each_comma_or_quote(event.data(), event.data() + event.size(), visit);
    finish_field(event.data() + event.size());
    return !high;
}

void LineReader::instance_rule() {
    for (std::string_view field : fields_) {
        if (auto instance = instance_of(field)) {
            instance_ = *instance;
            return;
        }
    }
}

const std::string* LineReader::wanted_guid(std::string_view field) const {
    if (field.size() < shortest_wanted_ || field.size() > longest_wanted_)
        return nullptr;
    // GUIDs of one realm share their beginning: compare the ends first.
    std::uint64_t field_end = 0;
    if (field.size() >= 8)
        std::memcpy(&field_end, field.data() + field.size() - 8, 8);
    for (const auto& guid : wanted_) {
        if (guid.size() != field.size())
            continue;
        if (field.size() >= 8) {
            std::uint64_t guid_end;
            std::memcpy(&guid_end, guid.data() + guid.size() - 8, 8);
            if (guid_end != field_end)
                continue;
        }
        if (guid == field)
            return &guid;
    }
    return nullptr;
}

void LineReader::position_rule(std::string_view timestamp) {
    std::size_t n = fields_.size();
    if (n < kMinFields)
        return;
    for (std::size_t i = 1; i + 19 <= n; ++i) {
        if (fields_[i].size() < shortest_wanted_)
            continue;
        const std::string* guid = wanted_guid(fields_[i]);
        if (guid == nullptr || !guid_like(fields_[i + 1]))
            continue;
        // Only the first match counts, whether or not it gives a point.
        auto second = float_text(fields_[i + 14]);
        auto first = float_text(fields_[i + 15]);
        auto zero = integer_text(fields_[i + 16]);
        if (!first || !second || zero != 0 || !instance_)
            return;
        auto when = time(timestamp);
        if (!when)
            return;
        points_.find(*guid)->second.push_back(
            Point{*when, *instance_, round1(*first), round1(*second)});
        return;
    }
}

}  // namespace sources::stats::combat_log
