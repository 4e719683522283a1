// Parses arbitrary bytes. Beyond memory and undefined-behaviour faults it checks what the
// parser promises: texts and messages are valid UTF-8 (the JSON writer refuses anything
// else), tables hold no nil and no key twice, and positions are in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "savedvars/json.h"
#include "savedvars/parser.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_text(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        require(false);
    }
}

void check_value(const savedvars::Value& value) {
    if (const std::string* text = value.as_str()) {
        check_text(*text);
    }
    const savedvars::Table* table = value.as_table();
    if (table == nullptr) {
        return;
    }
    for (const auto& [key, item] : table->iter()) {
        require(!item.is_nil());
        require(table->get(key) == &item);
        if (const std::string* text = key.as_str()) {
            check_text(*text);
            require(table->get_str(*text) == &item);
        }
        if (const std::int64_t* i = key.as_int()) {
            require(table->get_int(*i) == &item);
        }
        check_value(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = savedvars::parse(text);
    if (!document) {
        const savedvars::ParseError& error = document.error();
        check_text(error.message);
        require(!error.message.empty());
        std::size_t lines = 1;
        for (char c : text) {
            lines += c == '\n' ? 1 : 0;
        }
        require(error.line >= 1 && error.line <= lines);
        require(error.column >= 1 && error.column <= size + 1);
        return 0;
    }
    for (const auto& [name, value] : document->assignments()) {
        require(!name.empty());
        check_value(value);
        const savedvars::Value copy = value;
        try {
            require(savedvars::to_json(copy).dump() == savedvars::to_json(value).dump());
        } catch (const nlohmann::json::exception&) {
            require(false);
        }
    }
    return 0;
}
