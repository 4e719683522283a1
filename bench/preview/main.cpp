// Times the "preview" command against the fake site on loopback (sync states empty) and
// the saved-variables reader alone parsing the same files one after the other, in one
// process, and prints the ratio of the two.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/resource.h>

#include "app/app_state.h"
#include "app/preview.h"
#include "fake-site/fake_site.h"
#include "generate_game.h"
#include "uploader-core/sync.h"

namespace {

// Size asked of each generated file: 10 MiB.
constexpr std::size_t kFileBytes = 10 * 1024 * 1024;
// Timed rounds, each after one untimed warm-up of both runs; the fastest of them is reported.
constexpr int kRounds = 3;

// The desktop as far as a preview needs it: nothing.
struct NoDesktop : app::EventSink,
                   app::Shell,
                   app::Opener,
                   app::LoginItem,
                   app::Keychain,
                   app::Restarter {
    // Returned by token() whatever name is asked for. It is set from the fake site before the
    // application state is built.
    std::string site_token;

    void emit(std::string_view, const nlohmann::ordered_json&) override {}
    void show_window() override {}
    void quit() override {}
    std::expected<void, std::string> open_url(std::string_view) override { return {}; }
    std::expected<bool, std::string> enabled() override { return false; }
    std::expected<void, std::string> set_enabled(bool) override { return {}; }
    std::optional<std::string> token(std::string_view) override { return site_token; }
    std::expected<void, app::KeychainFailure> store(std::string_view, std::string_view) override {
        return {};
    }
    std::expected<void, app::KeychainFailure> remove(std::string_view) override { return {}; }
    std::expected<void, std::string> restart(const std::filesystem::path&) override { return {}; }
};

// Wall-clock and process CPU time of one run, in seconds.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// User plus system time from getrusage. RUSAGE_SELF covers every thread, so a run that works on
// several threads shows more CPU than wall time.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto to_seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
}

// Times one call of `run`. A failed run ends the whole benchmark with exit code 1, so no figures
// from a broken run are printed.
Timing measure(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpu_seconds() - cpu_start};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder cache>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto complete = root / "complete";
    // The marker is written only after a whole generation succeeds. An interrupted generation is
    // therefore deleted and redone on the next start.
    if (!std::filesystem::exists(complete)) {
        std::printf("generating %s\n", root.c_str());
        std::filesystem::remove_all(root);
        if (!bench::generate_game_folder(root, kFileBytes)) {
            std::fprintf(stderr, "couldn't write the game folder\n");
            return 1;
        }
        std::ofstream(complete) << "30 files\n";
    }

    fake::FakeSite site;
    NoDesktop desktop;
    // Token and server address point the application at the fake site. The game folder is added as
    // an extra folder, so its files are found.
    desktop.site_token = site.token();
    core::Settings settings;
    settings.server_url = site.base();
    settings.extra_folders = {root.string()};
    app::AppState state(root / "settings.json", sources::all(), settings,
                        app::Services{desktop, desktop, desktop, desktop, desktop, desktop});

    // The file list is taken once, so every parse run covers the same files and the printed byte
    // total matches them.
    const auto files = state.files();
    std::uintmax_t bytes = 0;
    for (const auto& file : files) {
        bytes += file.bytes;
    }
    auto parse_all = [&] {
        for (const auto& file : files) {
            if (!core::read_document(file.path)) {
                return false;
            }
        }
        return true;
    };
    auto preview = [&] {
        auto answer = app::preview(state);
        // A preview counts only if it compared with the site, reported one row per file, and no
        // row carries an error.
        if (!answer || !answer->compared_with_site || answer->files.size() != files.size()) {
            return false;
        }
        for (const auto& row : answer->files) {
            if (row.error) {
                std::fprintf(stderr, "%s: %s\n", row.path.c_str(), row.error->c_str());
                return false;
            }
        }
        return true;
    };

    // Untimed warm-up of both runs, so the page cache and first-use costs don't fall on the first
    // timed round.
    measure(parse_all);
    measure(preview);
    Timing parse_best;
    Timing preview_best;
    // Parse and preview alternate within each round. The fastest of each by wall time is kept
    // together with the CPU time of that same run.
    for (int round = 0; round < kRounds; ++round) {
        const Timing p = measure(parse_all);
        const Timing v = measure(preview);
        if (round == 0 || p.wall < parse_best.wall) {
            parse_best = p;
        }
        if (round == 0 || v.wall < preview_best.wall) {
            preview_best = v;
        }
    }
    // The preview reads files side by side: on a busy machine it gets fewer processors, which
    // the CPU figures show.
    std::printf("files                          %zu, %.1f MiB\n", files.size(),
                static_cast<double>(bytes) / 1048576);
    std::printf("parse, one file after another  %.3f s (%.3f s CPU)\n", parse_best.wall,
                parse_best.cpu);
    // CPU over wall is the average number of processors busy: 2.4 s CPU in 1.2 s wall prints 2.0.
    std::printf("preview                        %.3f s (%.3f s CPU, %.1f processors)\n",
                preview_best.wall, preview_best.cpu, preview_best.cpu / preview_best.wall);
    // Above 1, the preview takes longer than parsing the files one after another.
    std::printf("ratio preview-time-vs-parse %.2f\n", preview_best.wall / parse_best.wall);
    return 0;
}
