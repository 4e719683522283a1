#pragma once
// Runs one call of an application command: resolves it, runs a synchronous body at once
// and an asynchronous one on the worker pool, and always answers on the main thread.

#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/commands.h"
#include "desktop/worker_pool.h"

namespace desktop {

void dispatch(const Commands& commands, WorkerPool& workers, std::string_view name,
              const nlohmann::json& args, Answer answer);

}  // namespace desktop
