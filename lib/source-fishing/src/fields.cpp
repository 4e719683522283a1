#include "source-fishing/fields.h"

#include <cmath>
#include <limits>

namespace sources::fishing {
namespace {

bool all_of(std::string_view text, bool (*pred)(char)) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!pred(c))
            return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::int64_t> as_int(const savedvars::Value& value) {
    if (const auto* i = value.as_int())
        return *i;
    const auto* f = value.as_float();
    if (f == nullptr || !std::isfinite(*f) || std::trunc(*f) != *f)
        return std::nullopt;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (*f >= kTwo63)
        return std::numeric_limits<std::int64_t>::max();
    if (*f <= -kTwo63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*f);
}

std::optional<std::int64_t> int_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    return value == nullptr ? std::nullopt : as_int(*value);
}

std::optional<double> number_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    if (value == nullptr)
        return std::nullopt;
    if (const auto* i = value->as_int())
        return static_cast<double>(*i);
    if (const auto* f = value->as_float(); f != nullptr && std::isfinite(*f))
        return *f;
    return std::nullopt;
}

std::optional<std::string> string_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    if (value == nullptr || value->as_str() == nullptr)
        return std::nullopt;
    return *value->as_str();
}

std::vector<const savedvars::Value*> list_field(const savedvars::Table& table,
                                                std::string_view key) {
    const auto* value = table.get_str(key);
    const auto* inner = value == nullptr ? nullptr : value->as_table();
    if (inner == nullptr)
        return {};
    if (auto sequence = inner->as_sequence())
        return *sequence;
    std::vector<const savedvars::Value*> out;
    out.reserve(inner->size());
    for (const auto& entry : inner->iter())
        out.push_back(&entry.second);
    return out;
}

std::map<std::string, std::int64_t> int_map_field(const savedvars::Table& table,
                                                  std::string_view key) {
    std::map<std::string, std::int64_t> out;
    const auto* value = table.get_str(key);
    const auto* inner = value == nullptr ? nullptr : value->as_table();
    if (inner == nullptr)
        return out;
    for (const auto& [entry_key, entry_value] : inner->iter()) {
        if (auto number = as_int(entry_value))
            out[entry_key.to_key_string()] = *number;
    }
    return out;
}

bool is_player_guid(std::string_view text) {
    auto first = text.find('-');
    if (first == std::string_view::npos)
        return false;
    auto second = text.find('-', first + 1);
    if (second == std::string_view::npos)
        return false;
    auto rest = text.substr(second + 1);
    if (rest.find('-') != std::string_view::npos)
        return false;
    return text.substr(0, first) == "Player" &&
           all_of(text.substr(first + 1, second - first - 1), is_digit) && all_of(rest, is_hex);
}

}  // namespace sources::fishing
