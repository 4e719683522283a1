#include "desktop/dispatch.h"

#include "desktop/main_thread.h"

namespace desktop {

void dispatch(const Commands& commands, WorkerPool& workers, std::string_view name,
              const nlohmann::json& args, Answer answer) {
    auto command = commands.resolve(name, args);
    if (!command) {
        answer(std::unexpected(command.error()));
        return;
    }
    const Command& found = **command;
    if (found.runs_on == RunsOn::Main) {
        answer(found.body(args));
        return;
    }
    // The body is copied so that the task does not depend on the registry's lifetime.
    workers.post([body = found.body, args, answer = std::move(answer)]() mutable {
        CommandResult result = body(args);
        on_main_thread([answer = std::move(answer), result = std::move(result)]() mutable {
            answer(std::move(result));
        });
    });
}

}  // namespace desktop
