#pragma once
// The application's commands as the page calls them: a name, a JSON object of arguments,
// and one answer, either a JSON result or a message for the user.
//
// Each command declares its arguments; a call whose arguments are missing or of the wrong
// JSON type fails before the body runs, and so does an unknown name. Synchronous commands
// run on the calling (main) thread; asynchronous ones run on a worker and answer through
// the `Answer` callback, which the caller hands back to the main thread. A result keeps
// the order its keys were written in.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace desktop {

using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using CommandBody = std::function<CommandResult(const nlohmann::json& args)>;
using Answer = std::function<void(CommandResult)>;

enum class ArgType { String, Boolean, StringList };

struct Arg {
    std::string name;
    ArgType type;
};

enum class RunsOn { Main, Worker };

struct Command {
    std::string name;
    std::vector<Arg> args;
    RunsOn runs_on = RunsOn::Main;
    CommandBody body;
};

class Commands {
  public:
    void add(Command command);

    // What `dispatch` found for a call: the command to run, or the failure to answer.
    std::expected<const Command*, std::string> resolve(std::string_view name,
                                                       const nlohmann::json& args) const;

  private:
    std::map<std::string, Command, std::less<>> commands_;
};

// The failure texts of the layer.
std::string command_not_found(std::string_view name);
std::string invalid_args(std::string_view arg, std::string_view command, std::string_view why);

}  // namespace desktop
