#pragma once
// The table of the page's eighteen commands: names, arguments, where each runs and its body.
// Names are matched exactly; unknown names and missing or ill-typed arguments get the
// desktop layer's own failure messages before any body runs.

#include <string>
#include <vector>

#include "desktop/commands.h"

namespace app {

class AppState;
struct PendingUpdate;

// Registers every command, bound to the given state; both must outlive `commands`.
void register_commands(desktop::Commands& commands, AppState& state, PendingUpdate& pending);

// The command names in the order they are registered.
const std::vector<std::string>& command_names();

}  // namespace app
