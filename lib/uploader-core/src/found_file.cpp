/*
 * Turns a FoundFile into a JSON object whose keys keep the order written here; realm, character
 * and modified are null when absent.
 */
#include "uploader-core/found_file.h"

namespace core {

namespace {
// A present value is converted as is; an empty optional becomes JSON null.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json to_json(const FoundFile& file) {
    nlohmann::ordered_json out;
    out["source"] = file.source;
    out["path"] = file.path;
    out["gameFolder"] = file.game_folder;
    out["account"] = file.account;
    out["realm"] = or_null(file.realm);
    out["character"] = or_null(file.character);
    out["modified"] = or_null(file.modified);
    out["bytes"] = file.bytes;
    out["coreFile"] = file.core_file;
    return out;
}

}  // namespace core
