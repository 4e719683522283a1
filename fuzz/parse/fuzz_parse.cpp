// Parses arbitrary bytes. Beyond memory and undefined-behaviour faults it checks what the
// parser promises: texts and messages are valid UTF-8 (the JSON writer refuses anything
// else), tables hold no nil and no key twice, and positions are in range. A file's bytes
// parsed where they lie, read in or mapped, must give exactly what the decoded text gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "savedvars-testing/parse_file_zeroing.h"
#include "savedvars/json.h"
#include "savedvars/parser.h"
#include "savedvars/utf8.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_text(std::string_view text) {
    try {
        (void)nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        require(false);
    }
}

void check_value(const savedvars::Value& value) {
    if (const auto text = value.as_str()) {
        check_text(*text);
    }
    const savedvars::Table* table = value.as_table();
    if (table == nullptr) {
        return;
    }
    for (const auto& [key, item] : table->iter()) {
        require(!item.is_nil());
        require(table->get(key) == &item);
        if (const auto text = key.as_str()) {
            check_text(*text);
            require(table->get_str(*text) == &item);
        }
        if (const std::int64_t* i = key.as_int()) {
            require(table->get_int(*i) == &item);
        }
        check_value(item);
    }
}

// Everything a parse gives: kinds, float bits, texts, key order, or the error's message,
// line and column.
void dump(const savedvars::Value& value, std::string& out);

void dump_key(const savedvars::Key& key, std::string& out) {
    out += std::to_string(static_cast<int>(key.kind())) + ":";
    if (const std::int64_t* i = key.as_int()) {
        out += std::to_string(*i);
    } else if (const auto text = key.as_str()) {
        out += std::to_string(text->size()) + ":" + std::string(*text);
    } else if (const bool* b = key.as_bool()) {
        out += *b ? "t" : "f";
    } else {
        out += std::to_string(key.as_float()->bits);
    }
}

void dump(const savedvars::Value& value, std::string& out) {
    out += std::to_string(static_cast<int>(value.kind())) + ":";
    if (const bool* b = value.as_bool()) {
        out += *b ? "t" : "f";
    } else if (const std::int64_t* i = value.as_int()) {
        out += std::to_string(*i);
    } else if (const double* d = value.as_float()) {
        std::uint64_t bits;
        std::memcpy(&bits, d, sizeof bits);
        out += std::to_string(bits);
    } else if (const auto text = value.as_str()) {
        out += std::to_string(text->size()) + ":" + std::string(*text);
    } else if (const savedvars::Table* table = value.as_table()) {
        out += "{";
        for (const auto& [key, item] : table->iter()) {
            dump_key(key, out);
            out += "=";
            dump(item, out);
            out += ",";
        }
        out += "}";
    }
}

std::string dump(const std::expected<savedvars::Document, savedvars::ParseError>& document) {
    if (!document) {
        return document.error().display();
    }
    std::string out;
    for (const auto& [name, value] : document->assignments()) {
        out += name + "=";
        dump(value, out);
        out += ";";
    }
    return out;
}

savedvars::FileBytes read_in(std::string_view text) {
    savedvars::FileBytes bytes(text.size());
    if (!text.empty()) {
        std::memcpy(bytes.data(), text.data(), text.size());
    }
    bytes.set_size(text.size());
    return bytes;
}

void check_file_parse(std::string_view text) {
    const std::string expected = dump(savedvars::parse(savedvars::utf8::lossy(text)));
    require(dump(savedvars::parse_file(read_in(text))) == expected);
    // Read in, the bytes go back as the parse passes them: what the document keeps must
    // not be read from them after.
    require(dump(savedvars::testing::parse_file_zeroing_passed(read_in(text))) == expected);
    // A mapped file is parsed without checking it all first.
    static const int file = memfd_create("fuzz-parse", MFD_CLOEXEC);
    require(file >= 0 && ftruncate(file, 0) == 0 &&
            pwrite(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    if (std::optional<savedvars::FileBytes> mapped = savedvars::FileBytes::map(file, text.size())) {
        require(dump(savedvars::parse_file(std::move(*mapped))) == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_file_parse(text);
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
