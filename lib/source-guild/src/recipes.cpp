/*
 * Builds a character's recipe names and recipe categories. `recipes` keeps every profession table
 * under a positive key, with each name cut to kRecipeNameLimit code points. `categories` pairs
 * each profession's category map with that profession's known recipes and then merges the addon's
 * categoryOrder with the remaining categories in byte order. A category text is one part, or two
 * parts joined by one '>', where each part is non-empty and has no '|' or control character, all
 * within kCategoryBytesLimit bytes.
 */
#include <set>
#include <string>
#include <vector>

#include "source-guild/character_json.h"
#include "source-guild/fields.h"

namespace sources::guild {
namespace {

bool is_continuation(unsigned char byte) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so they never start a code point.
    return (byte & 0xC0) == 0x80;
}

// U+0000..U+001F and U+007F..U+009F; the latter two-byte range is C2 80..C2 9F.
bool has_control(std::string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        auto byte = static_cast<unsigned char>(part[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // The bounds check keeps the look-ahead inside the part, so a lone C2 as the last byte is
        // not flagged.
        if (byte == 0xC2 && i + 1 < part.size()) {
            auto next = static_cast<unsigned char>(part[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

bool is_category_part(std::string_view part) {
    return !part.empty() && part.find('|') == std::string_view::npos && !has_control(part);
}

// The categorised recipes of one profession: recipe number -> category, only recipes the
// profession knows, at most kCategorisedRecipeLimit of them.
nlohmann::json recipe_map(const savedvars::Table& cats, const savedvars::Table& known) {
    auto out = nlohmann::json::object();
    std::size_t kept = 0;
    for (const auto& id : ids(cats)) {
        // The limit counts recipes kept, so entries skipped as unknown or invalid don't use it up.
        if (kept == kCategorisedRecipeLimit)
            break;
        // The recipe must appear under the same number in the profession's recipes table; the type
        // of its value there is not checked.
        if (known.get_int(id.number) == nullptr)
            continue;
        const auto text = id.value->as_str();
        if (!text || !is_category(*text))
            continue;
        out[id.text] = *text;
        ++kept;
    }
    return out;
}

// The addon's order first (only categories in use, each once), then the rest by bytes.
nlohmann::json order_list(const nlohmann::json& recipe_map, const savedvars::Value* order) {
    std::set<std::string> rest;
    // Iterating a json object yields its values, so this collects the category names and merges
    // duplicates, e.g. two recipes in "Potions>Healing" give one name.
    for (const auto& category : recipe_map)
        rest.insert(category.get<std::string>());

    auto out = nlohmann::json::array();
    const auto* order_table = order == nullptr ? nullptr : order->as_table();
    auto sequence = order_table == nullptr ? std::nullopt : order_table->as_sequence();
    for (const auto* item : sequence.value_or(std::vector<const savedvars::Value*>{})) {
        const auto text = item->as_str();
        // erase returns 1 only the first time a name in use appears, so unused names, repeats and
        // non-text items drop out: { "Elixirs", "Nothing", "Flasks", "Elixirs", 5 } gives Elixirs,
        // Flasks.
        if (text && rest.erase(std::string(*text)) == 1)
            out.push_back(std::string(*text));
    }
    // Whatever the addon didn't order follows in std::set's byte order, e.g. Cauldrons before
    // Potions>Healing.
    for (const auto& category : rest)
        out.push_back(category);
    return out;
}

}  // namespace

std::string_view first_code_points(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i])))
            continue;
        // The cut falls just before the lead byte of code point limit + 1, so a multi-byte
        // character is never split: "aé" with a limit of 1 returns "a".
        if (seen == limit)
            return text.substr(0, i);
        ++seen;
    }
    return text;
}

bool is_category(std::string_view text) {
    if (text.empty() || text.size() > kCategoryBytesLimit)
        return false;
    // Only the first '>' splits; "A>B>C" fails because the right part still holds one, and
    // ">Healing" fails on its empty left part.
    auto separator = text.find('>');
    if (separator == std::string_view::npos)
        return is_category_part(text);
    auto left = text.substr(0, separator);
    auto right = text.substr(separator + 1);
    return right.find('>') == std::string_view::npos && is_category_part(left) &&
           is_category_part(right);
}

nlohmann::json recipes(const savedvars::Table* table) {
    auto out = nlohmann::json::object();
    if (table == nullptr)
        return out;
    for (const auto& profession : ids(*table)) {
        const auto* inner = profession.value->as_table();
        if (inner == nullptr)
            continue;
        auto names = nlohmann::json::object();
        for (const auto& recipe : ids(*inner)) {
            const auto text = recipe.value->as_str();
            // A recipe whose value is not text stays listed with an empty name, e.g. [1002] = true
            // gives "".
            names[recipe.text] = !text ? "" : first_code_points(*text, kRecipeNameLimit);
        }
        // A profession without any positive recipe key, like [164] = {}, is left out.
        if (!names.empty())
            out[profession.text] = std::move(names);
    }
    return out;
}

nlohmann::json categories(const savedvars::Table& entry) {
    auto out = nlohmann::json::object();
    const auto* recipes = table_field(entry, "recipes");
    const auto* cats = table_field(entry, "categories");
    // Both tables are required, so categories without recipes gives no categories at all.
    if (recipes == nullptr || cats == nullptr)
        return out;
    const auto* order = table_field(entry, "categoryOrder");

    for (const auto& profession : ids(*cats)) {
        const auto* profession_cats = profession.value->as_table();
        if (profession_cats == nullptr)
            continue;
        const auto* known_value = recipes->get_int(profession.number);
        const auto* known = known_value == nullptr ? nullptr : known_value->as_table();
        // A profession with categories but no recipes table of its own, like [333] in the tests,
        // is skipped.
        if (known == nullptr)
            continue;
        auto map = recipe_map(*profession_cats, *known);
        // A profession whose categories all fall away, e.g. only for recipes it doesn't know, is
        // left out.
        if (map.empty())
            continue;
        // Without an order table for this profession the list is just the used categories in byte
        // order.
        auto list = order_list(map, order == nullptr ? nullptr : order->get_int(profession.number));
        out[profession.text] = {{"order", std::move(list)}, {"recipes", std::move(map)}};
    }
    return out;
}

}  // namespace sources::guild
