/*
 * Answers the record only if it can be serialized, turning a dump failure such as invalid UTF-8
 * into the command's error message.
 */
#include "app/page_json.h"

namespace app {

desktop::CommandResult page_json(nlohmann::ordered_json record) {
    try {
        (void)record.dump();
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    return record;
}

}  // namespace app
