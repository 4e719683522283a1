#pragma once
// A record on its way to the page. The page reads JSON text, so a record holding a text that
// isn't valid UTF-8 (a path, typically) can't be sent: the command then answers the JSON
// writer's description of the fault instead.

#include <nlohmann/json.hpp>

#include "desktop/commands.h"

namespace app {

desktop::CommandResult page_json(nlohmann::ordered_json record);

}  // namespace app
