/*
 * Turns the site's answer bodies into records and back. Each reader runs the strict parse, wraps
 * the top-level value in a `Fields` named after the record, checks that it is an object with no
 * repeated named field, then reads fields in a fixed order and returns the first failure as text
 * such as "struct Me: missing field `battletag`". Conflicts nested in an upload status get their
 * own `Fields` under the path {"conflicts", "[]"}. `to_json` and `write_upload_status` rebuild an
 * `UploadStatus` with its named keys first and the `extra` keys after them.
 */
#include "uploader-core/answers.h"

#include <initializer_list>

#include "strict_json.h"

namespace core {
namespace {

using Json = nlohmann::ordered_json;
using detail::StrictJson;

// Reads the named fields of one object of an answer.
class Fields {
  public:
    // Keeps references to the parsed document and to one object in it, so both must outlive the
    // `Fields`. `path` is the key path handed to the document's repeat check, and `record` is the
    // struct name that starts every error text.
    Fields(const StrictJson& doc, const Json& object, std::vector<std::string> path,
           std::string record)
        : doc_(doc), object_(object), path_(std::move(path)), record_(std::move(record)) {}

    // Refuses a value that isn't an object, and a repeat of any named field.
    std::expected<void, std::string> check(std::initializer_list<const char*> names) const {
        // The type is checked before any repeat, so a top-level array fails with "invalid type:
        // expected a map" and nothing else is looked at.
        if (!object_.is_object()) {
            return fail("invalid type: expected a map");
        }
        // Only the listed names are asked about; this check does not look at a repeat of a key it
        // wasn't given.
        for (const char* name : names) {
            auto path = path_;
            path.push_back(name);
            if (doc_.is_repeated(path)) {
                return fail(std::string("duplicate field `") + name + "`");
            }
        }
        return {};
    }

    const Json* find(const char* name) const {
        auto it = object_.find(name);
        return it == object_.end() ? nullptr : &*it;
    }

    // Three outcomes: an absent field is a successful empty optional, a non-string is an error,
    // and a string is returned. JSON null counts as the wrong type here.
    std::expected<std::optional<std::string>, std::string> text(const char* name) const {
        const Json* value = find(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_string()) {
            return wrong_type(name, "a string");
        }
        return value->get<std::string>();
    }

    // For example, {"battletag": 1} gives "struct Me: invalid type for `battletag`: expected a
    // string", and {} gives "struct Me: missing field `battletag`".
    std::expected<std::string, std::string> required_text(const char* name) const {
        auto value = text(name);
        if (!value) {
            return std::unexpected(value.error());
        }
        if (!*value) {
            return fail(std::string("missing field `") + name + "`");
        }
        return **value;
    }

    std::unexpected<std::string> wrong_type(const std::string& name, const char* expected) const {
        return fail("invalid type for `" + name + "`: expected " + expected);
    }

    std::unexpected<std::string> fail(const std::string& what) const {
        return std::unexpected("struct " + record_ + ": " + what);
    }

    const StrictJson& doc() const { return doc_; }
    const std::vector<std::string>& path() const { return path_; }

  private:
    const StrictJson& doc_;
    const Json& object_;
    std::vector<std::string> path_;
    std::string record_;
};

// One non-string item fails the whole list, and the error names the enclosing field (`errors`),
// not the item.
std::expected<std::vector<std::string>, std::string> text_list(const Fields& fields,
                                                               const std::string& name,
                                                               const Json& value) {
    if (!value.is_array()) {
        return fields.wrong_type(name, "a sequence");
    }
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string()) {
            return fields.wrong_type(name, "a sequence of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::expected<Conflict, std::string> read_conflict(const StrictJson& doc, const Json& value) {
    // Every element of the conflicts array uses the same path, so the repeat check for guid, name
    // and reason is asked under {"conflicts", "[]"} whichever element is read.
    Fields fields(doc, value, {"conflicts", "[]"}, "Conflict");
    if (auto ok = fields.check({"guid", "name", "reason"}); !ok) {
        return std::unexpected(ok.error());
    }
    Conflict conflict;
    // Fields are read as guid, name, then reason. The first missing or non-string one is the error
    // returned, and any later ones are not looked at.
    for (auto [name, target] :
         {std::pair{"guid", &conflict.guid}, std::pair{"name", &conflict.name},
          std::pair{"reason", &conflict.reason}}) {
        auto text = fields.required_text(name);
        if (!text) {
            return std::unexpected(text.error());
        }
        *target = std::move(*text);
    }
    return conflict;
}

std::expected<void, std::string> read_status_fields(const Fields& fields, UploadStatus& status) {
    // The count is optional and stays 0 when absent. A negative or fractional number fails the
    // `is_number_unsigned` test and is refused.
    if (const Json* count = fields.find("charactersCount")) {
        if (!count->is_number_unsigned()) {
            return fields.wrong_type("charactersCount", "an unsigned integer");
        }
        status.characters_count = count->get<std::uint64_t>();
    }
    if (const Json* rejections = fields.find("rejections")) {
        if (!rejections->is_object()) {
            return fields.wrong_type("rejections", "a map");
        }
        // Labels land in a std::map, so their order becomes byte order whatever order the site
        // sent.
        for (const auto& [label, count] : rejections->items()) {
            if (!count.is_number_unsigned()) {
                return fields.wrong_type("rejections", "a map of unsigned integers");
            }
            status.rejections[label] = count.get<std::uint64_t>();
        }
    }
    if (const Json* conflicts = fields.find("conflicts")) {
        if (!conflicts->is_array()) {
            return fields.wrong_type("conflicts", "a sequence");
        }
        for (const Json& item : *conflicts) {
            auto conflict = read_conflict(fields.doc(), item);
            if (!conflict) {
                return std::unexpected(conflict.error());
            }
            status.conflicts.push_back(std::move(*conflict));
        }
    }
    // An absent error and a JSON null error both leave `status.error` empty, matching `to_json`,
    // which writes null for an empty error.
    if (const Json* error = fields.find("error"); error != nullptr && !error->is_null()) {
        if (!error->is_string()) {
            return fields.wrong_type("error", "a string or null");
        }
        status.error = error->get<std::string>();
    }
    return {};
}

}  // namespace

std::expected<SignedIn, std::string> read_signed_in(std::string_view body) {
    auto doc = detail::parse_strict_json(body);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    Fields fields(*doc, doc->value, {}, "SignedIn");
    if (auto ok = fields.check({"access_token", "battletag"}); !ok) {
        return std::unexpected(ok.error());
    }
    auto token = fields.required_text("access_token");
    if (!token) {
        return std::unexpected(token.error());
    }
    auto battletag = fields.required_text("battletag");
    if (!battletag) {
        return std::unexpected(battletag.error());
    }
    return SignedIn{std::move(*token), std::move(*battletag)};
}

std::expected<Me, std::string> read_me(std::string_view body) {
    auto doc = detail::parse_strict_json(body);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    Fields fields(*doc, doc->value, {}, "Me");
    if (auto ok = fields.check({"battletag"}); !ok) {
        return std::unexpected(ok.error());
    }
    auto battletag = fields.required_text("battletag");
    if (!battletag) {
        return std::unexpected(battletag.error());
    }
    return Me{std::move(*battletag)};
}

std::expected<UploadStatus, std::string> read_upload_status(std::string_view body) {
    auto doc = detail::parse_strict_json(body);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    static constexpr std::initializer_list<const char*> kNamed = {
        "id", "status", "url", "charactersCount", "rejections", "conflicts", "error"};
    Fields fields(*doc, doc->value, {}, "UploadStatus");
    if (auto ok = fields.check(kNamed); !ok) {
        return std::unexpected(ok.error());
    }
    UploadStatus status;
    // id, status and url are required and read in that order; the optional fields are read only
    // once all three succeed.
    for (auto [name, target] : {std::pair{"id", &status.id}, std::pair{"status", &status.status},
                                std::pair{"url", &status.url}}) {
        auto text = fields.required_text(name);
        if (!text) {
            return std::unexpected(text.error());
        }
        *target = std::move(*text);
    }
    if (auto ok = read_status_fields(fields, status); !ok) {
        return std::unexpected(ok.error());
    }
    // Any key not in `kNamed` is copied into `extra`. Converting to `nlohmann::json` sorts the
    // keys of nested objects, so {"b":1,"a":2} inside an extra value comes back as {"a":2,"b":1}.
    for (const auto& [key, value] : doc->value.items()) {
        bool named = false;
        for (const char* name : kNamed) {
            named = named || key == name;
        }
        if (!named) {
            status.extra[key] = nlohmann::json(value);
        }
    }
    return status;
}

std::expected<Body, std::string> read_body(std::string_view body) {
    auto doc = detail::parse_strict_json(body);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    Fields fields(*doc, doc->value, {}, "Body");
    if (auto ok = fields.check({"message", "errors"}); !ok) {
        return std::unexpected(ok.error());
    }
    Body result;
    auto message = fields.text("message");
    if (!message) {
        return std::unexpected(message.error());
    }
    // A missing message becomes the empty text; a missing "errors" leaves the map empty. Both are
    // allowed, unlike in the other records.
    result.message = message->value_or("");
    if (const Json* errors = fields.find("errors")) {
        if (!errors->is_object()) {
            return fields.wrong_type("errors", "a map");
        }
        for (const auto& [field, messages] : errors->items()) {
            auto list = text_list(fields, "errors", messages);
            if (!list) {
                return std::unexpected(list.error());
            }
            result.errors[field] = std::move(*list);
        }
    }
    return result;
}

nlohmann::ordered_json to_json(const UploadStatus& status) {
    // `Json` is `ordered_json`, so keys stay in insertion order. That gives the fixed order id,
    // status, url, charactersCount, rejections, conflicts, error.
    Json conflicts = Json::array();
    for (const Conflict& c : status.conflicts) {
        conflicts.push_back(Json{{"guid", c.guid}, {"name", c.name}, {"reason", c.reason}});
    }
    Json rejections = Json::object();
    for (const auto& [label, count] : status.rejections) {
        rejections[label] = count;
    }
    Json out = Json::object();
    out["id"] = status.id;
    out["status"] = status.status;
    out["url"] = status.url;
    out["charactersCount"] = status.characters_count;
    out["rejections"] = std::move(rejections);
    out["conflicts"] = std::move(conflicts);
    out["error"] = status.error ? Json(*status.error) : Json(nullptr);
    // The `extra` keys follow in the map's byte order. Assigning a key that equals a named one
    // would replace that value, but `read_upload_status` never stores named keys in `extra`.
    for (const auto& [key, value] : status.extra) {
        out[key] = Json(value);
    }
    return out;
}

std::string write_upload_status(const UploadStatus& status) {
    // Indent -1 gives compact output with no spaces, and non-ASCII text is written as UTF-8 rather
    // than escaped. With the `replace` handler, invalid UTF-8 in a string becomes U+FFFD instead
    // of throwing.
    return to_json(status).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace core
