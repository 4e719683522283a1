#pragma once
// The updater's HTTP requests over libcurl: https (plain http only to this computer), TLS
// verified, proxies from the environment, bounded sizes and time limits.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace desktop::detail {

// Whether the updater may request this address; the error says why not.
std::expected<void, std::string> check_update_address(const std::string& url);

struct Limits {
    std::uint64_t max_bytes;
    std::chrono::seconds connect_timeout;
    std::chrono::seconds total_timeout;
};

struct FetchedText {
    long status = 0;
    std::string body;
};

// A GET whose body is kept in memory.
std::expected<FetchedText, std::string> fetch_text(const std::string& url, const Limits& limits);

// Called with the bytes received so far and the announced length, when there is one.
using ChunkProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t>)>;

// A GET whose body (of a 200 answer) is written to `out`.
std::expected<void, std::string> fetch_to_file(const std::string& url, const Limits& limits,
                                               std::FILE* out, const ChunkProgress& progress);

}  // namespace desktop::detail
