#include "strict_json.h"

namespace core::detail {
namespace {

struct Container {
    bool is_object = false;
    std::string name;  // its key in the parent object, or "[]"
    std::set<std::string> keys;
    std::string last_key;
};

}  // namespace

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("a byte-order mark is not JSON");
    }
    // The reader takes a NUL byte for the end of the text wherever it meets one, so a value
    // followed by a NUL would pass with whatever comes after it unread. JSON has no place
    // for a raw NUL: inside a string it must be escaped, and it is no white space.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected("a NUL byte at offset " + std::to_string(nul) + " is not JSON");
    }
    using Json = nlohmann::ordered_json;
    StrictJson result;
    std::vector<Container> open;
    bool too_deep = false;
    auto on_event = [&](int, Json::parse_event_t event, Json& parsed) {
        if (too_deep) {
            return false;  // the rest is read over and dropped
        }
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                if (open.size() == kMaxJsonDepth) {
                    too_deep = true;
                    return false;
                }
                std::string name;
                if (!open.empty()) {
                    name = open.back().is_object ? open.back().last_key : "[]";
                }
                open.push_back({event == Json::parse_event_t::object_start, name, {}, {}});
                break;
            }
            case Json::parse_event_t::key: {
                Container& here = open.back();
                here.last_key = parsed.get<std::string>();
                if (!here.keys.insert(here.last_key).second) {
                    std::vector<std::string> path;
                    for (std::size_t i = 1; i < open.size(); ++i) {
                        path.push_back(open[i].name);
                    }
                    path.push_back(here.last_key);
                    result.repeated.insert(std::move(path));
                }
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                open.pop_back();
                break;
            case Json::parse_event_t::value:
                break;
        }
        return true;
    };
    try {
        result.value = Json::parse(text.begin(), text.end(), on_event);
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (too_deep) {
        return std::unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    return result;
}

}  // namespace core::detail
