/*
 * Keeps the application's commands by name and checks a call's JSON arguments against the
 * command's declared ones before it runs. It also builds the error texts sent back. resolve finds
 * the command, then requires an object that holds every declared argument with its declared type.
 * Extra keys are ignored, and the first declared argument that fails decides the message.
 */
#include "desktop/commands.h"

namespace desktop {
namespace {

// The final return covers a value outside the three enumerators.
std::string_view type_name(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "a string";
        case ArgType::Boolean:
            return "a boolean";
        case ArgType::StringList:
            return "a list of strings";
    }
    return "a value";
}

// Names the JSON type that was found, for the "got ..." part of argument errors; all three number
// kinds read as "a number".
std::string_view json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "a list";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        default:
            return "something else";
    }
}

// A string list must be an array holding only strings, so an empty array passes.
bool has_type(const nlohmann::json& value, ArgType type) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Boolean:
            return value.is_boolean();
        case ArgType::StringList:
            if (!value.is_array()) {
                return false;
            }
            for (const nlohmann::json& item : value) {
                if (!item.is_string()) {
                    return false;
                }
            }
            return true;
    }
    return false;
}

}  // namespace

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args(std::string_view arg, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// A later command with the same name replaces the earlier one. The name is copied first because
// the command is moved into the map in the same call, and the order in which the two arguments are
// evaluated isn't fixed.
void Commands::add(Command command) {
    std::string name = command.name;
    commands_.insert_or_assign(std::move(name), std::move(command));
}

std::expected<const Command*, std::string> Commands::resolve(std::string_view name,
                                                             const nlohmann::json& args) const {
    auto found = commands_.find(name);
    if (found == commands_.end()) {
        return std::unexpected(command_not_found(name));
    }
    const Command& command = found->second;
    // A command that declares no arguments accepts any args value, even null or a list.
    if (command.args.empty()) {
        return &command;
    }
    // The message names the first declared argument. For example, args of 5 for a command `open`
    // taking `path` give: invalid args `path` for command `open`: expected an object of arguments,
    // got a number.
    if (!args.is_object()) {
        return std::unexpected(
            invalid_args(command.args.front().name, name,
                         "expected an object of arguments, got " + std::string(json_kind(args))));
    }
    for (const Arg& arg : command.args) {
        auto value = args.find(arg.name);
        if (value == args.end()) {
            return std::unexpected(
                invalid_args(arg.name, name,
                             "command " + std::string(name) + " missing required key " + arg.name));
        }
        if (!has_type(*value, arg.type)) {
            std::string got = std::string(json_kind(*value));
            // For a list that isn't all strings, the first item that isn't a string is named, so
            // ["a", 3] reads as "a list holding a number".
            if (value->is_array()) {
                for (const nlohmann::json& item : *value) {
                    if (!item.is_string()) {
                        got += " holding " + std::string(json_kind(item));
                        break;
                    }
                }
            }
            return std::unexpected(invalid_args(
                arg.name, name, "expected " + std::string(type_name(arg.type)) + ", got " + got));
        }
    }
    return &command;
}

}  // namespace desktop
