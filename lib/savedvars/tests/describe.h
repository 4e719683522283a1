/*
 * Walks a value recursively into a one-line text. Each table entry is written as key=value, with
 * commas between entries. Int, bool and float keys are bracketed, while string keys stand bare, so
 * a key [1] and a key '1' print as "[1]" and "1".
 */
#pragma once
// A compact text of a parsed value for comparing in tests: tables list their entries in
// insertion order, floats are marked so that 5 and 5.0 differ, and bytes outside
// printable ASCII are shown as \xHH.

#include <charconv>
#include <string>

#include "savedvars/value.h"

namespace savedvars::testing {

inline std::string describe_float(double d) {
    char buffer[64];
    // With no format or precision given, `to_chars` writes the shortest text that round-trips: 5.0
    // gives "float(5)" and 0.25 gives "float(0.25)". 64 chars is far more than that form needs.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    std::string out = "float(";
    out.append(buffer, end);
    return out += ")";
}

inline std::string describe_text(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out = "\"";
    // Each byte outside 0x20..0x7E becomes two hex digits, high nibble first. For example, é (C3
    // A9) gives \xC3\xA9 and a newline gives \x0A.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

inline std::string bracketed(const std::string& text) {
    std::string out = "[";
    out += text;
    return out += "]";
}

inline std::string describe(const Key& key) {
    switch (key.kind()) {
        case Key::Kind::Int:
            return bracketed(std::to_string(*key.as_int()));
        case Key::Kind::Str:
            // String keys are emitted raw, without the quoting or \xHH escaping that string values
            // get.
            return std::string(*key.as_str());
        case Key::Kind::Bool:
            return *key.as_bool() ? "[true]" : "[false]";
        case Key::Kind::Float:
            return bracketed(describe_float(key.as_float()->value()));
    }
    return "?";
}

inline std::string describe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            return "nil";
        case Value::Kind::Bool:
            return *value.as_bool() ? "true" : "false";
        case Value::Kind::Int:
            return std::to_string(*value.as_int());
        case Value::Kind::Float:
            return describe_float(*value.as_float());
        case Value::Kind::Str:
            return describe_text(*value.as_str());
        case Value::Kind::Table: {
            std::string out = "{";
            for (const auto& [key, item] : value.as_table()->iter()) {
                // A size above 1 means an entry already follows the "{", so a comma is needed. For
                // example, {10, 20} gives "{[1]=10,[2]=20}".
                if (out.size() > 1) {
                    out += ",";
                }
                out += describe(key) + "=" + describe(item);
            }
            return out + "}";
        }
    }
    return "?";
}

}  // namespace savedvars::testing
