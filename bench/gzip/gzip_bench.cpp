// Times writing a realistic 8 MiB stats payload as compact JSON and compressing it with
// the upload's gzip, against `gzip -6` on the same bytes, and compares the sizes.
// Usage: bench-gzip [repetitions]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "uploader-core/gzip.h"

namespace {

using Clock = std::chrono::steady_clock;
// Target size for the characters array, as measured in `payload`; the wrapper object adds a little
// more.
constexpr std::size_t kTargetBytes = 8 * 1024 * 1024;

// Rounds to a multiple of step: round_to(0.123456, 0.0001) gives about 0.1235, within binary
// rounding.
double round_to(double value, double step) {
    return std::round(value / step) * step;
}

// One character with sessions and movement segments, the way the stats addon records them.
nlohmann::json character(std::mt19937_64& rng, int index) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> zone(1, 2400);
    const char* realms[] = {"Silvermoon", "Draenor", "Kazzak", "Ravencrest", "Argent Dawn"};
    nlohmann::json c;
    // Index 1 gives "Player-1001-010007919": 1000 + 1 % 900, then "-0" and 10000000 + 7919.
    c["guid"] = "Player-" + std::to_string(1000 + index % 900) + "-0" +
                std::to_string(10000000 + index * 7919);
    c["name"] = "Char" + std::to_string(index);
    c["realm"] = realms[index % 5];
    c["game"] = "retail";
    // Each character's sessions start one day after the previous character's.
    std::int64_t time = 1'760'000'000 + index * 86'400;
    nlohmann::json sessions = nlohmann::json::array();
    nlohmann::json segments = nlohmann::json::array();
    for (int s = 0; s < 12; ++s) {
        const std::int64_t start = time;
        time += 600 + static_cast<std::int64_t>(unit(rng) * 7200);
        sessions.push_back({{"startTime", start},
                            {"endTime", time},
                            {"zone", zone(rng)},
                            {"level", 60 + s % 20},
                            {"combatLog", s % 3 == 0},
                            {"xpGained", static_cast<int>(unit(rng) * 250000)},
                            {"goldDelta", static_cast<int>(unit(rng) * 90000) - 30000}});
        double x = unit(rng);
        double y = unit(rng);
        nlohmann::json points = nlohmann::json::array();
        for (int p = 0; p < 120; ++p) {
            // Random walk with steps of up to ±0.005, clamped to [0, 1]. There are 120 points,
            // five seconds apart, with coordinates rounded to four decimals.
            x = std::clamp(x + (unit(rng) - 0.5) * 0.01, 0.0, 1.0);
            y = std::clamp(y + (unit(rng) - 0.5) * 0.01, 0.0, 1.0);
            points.push_back({round_to(x, 0.0001), round_to(y, 0.0001), start + p * 5});
        }
        segments.push_back({{"session", start}, {"mapID", zone(rng)}, {"points", points}});
        time += 3600;
    }
    c["sessions"] = std::move(sessions);
    c["segments"] = std::move(segments);
    return c;
}

nlohmann::json payload() {
    std::mt19937_64 rng(42);
    nlohmann::json characters = nlohmann::json::array();
    std::size_t bytes = 0;
    // Each character is serialised once to measure it, plus one byte for the separating comma, and
    // characters are added until the total reaches kTargetBytes.
    for (int i = 0; bytes < kTargetBytes; ++i) {
        characters.push_back(character(rng, i));
        bytes += characters.back().dump().size() + 1;
    }
    return {{"payloadVersion", 1},
            {"client", {{"app", "orvane-uploader"}, {"appVersion", "0.1.0"}}},
            {"timezone", "Europe/Berlin"},
            {"gameFolder", "_retail_"},
            {"characters", std::move(characters)}};
}

// Takes a copy to sort. With an even count it returns the upper of the two middle values; seven
// runs give the element at index 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The size of `gzip -6` of the file, or -1 when gzip can't be run.
long long run_gzip(const std::string& file) {
    // -c sends the compressed data to stdout, so the size is the number of bytes read from the
    // pipe.
    const std::string command = "gzip -6 -c '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    long long total = 0;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        total += static_cast<long long>(n);
    }
    // A nonzero exit status gives -1 even if output was read.
    return ::pclose(pipe) == 0 ? total : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 7; a non-numeric or nonpositive argument becomes 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const nlohmann::json value = payload();
    const std::string text = value.dump();
    const auto file = std::filesystem::temp_directory_path() /
                      ("bench-gzip-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file, std::ios::binary) << text;

    std::vector<double> ours_ms;
    std::vector<double> gzip_ms;
    std::vector<double> dump_ms;
    std::size_t ours_size = 0;
    long long gzip_size = 0;
    run_gzip(file.string());  // warm the page cache and the program
    for (int i = 0; i < repetitions; ++i) {
        // ours_ms covers both serialising and compressing. dump_ms is the serialising part alone.
        auto start = Clock::now();
        const std::string json = value.dump();
        dump_ms.push_back(ms_since(start));
        const std::string compressed = core::gzip(json);
        ours_ms.push_back(ms_since(start));
        ours_size = compressed.size();

        start = Clock::now();
        // This timing includes starting the process and reading the file, not only compressing.
        gzip_size = run_gzip(file.string());
        gzip_ms.push_back(ms_since(start));
    }
    std::filesystem::remove(file);
    // Only the last run's result is checked.
    if (gzip_size <= 0) {
        std::cerr << "gzip -6 couldn't be run\n";
        return 1;
    }
    const double ours = median(ours_ms);
    const double theirs = median(gzip_ms);
    std::cout << "payload: " << text.size() << " bytes of stats JSON, "
              << value["characters"].size() << " characters, median of " << repetitions
              << " runs\n";
    std::cout << "serialise + gzip level 6: " << ours << " ms, " << ours_size
              << " bytes (serialising " << median(dump_ms) << " ms)\n";
    std::cout << "gzip -6 on the same bytes: " << theirs << " ms, " << gzip_size << " bytes\n";
    // Below 1 means serialising plus compressing took less time than gzip -6.
    std::cout << "ratio gzip-time-vs-gzip6 " << ours / theirs << "\n";
    std::cout << "ratio gzip-size-vs-gzip6 "
              << static_cast<double>(ours_size) / static_cast<double>(gzip_size) << "\n";
    return 0;
}
