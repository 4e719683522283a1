/*
 * Assembles the application context from the compiled configuration and the build-time assets, and
 * runs that work on a thread with an 8 MiB stack. inner fails with the parser's message when the
 * configured version is not a semantic version; otherwise it fills the package information and
 * grants the page three operations in its main window. build_context waits for the thread and,
 * when there is no context, prints a single line to standard error and exits with code 101.
 */
#include "app-web/context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace app::web {
namespace {

// 8 << 20 = 8 388 608 bytes, which is 8 MiB.
constexpr std::size_t kStackBytes = 8u << 20;

// The page's grant: event subscriptions and the folder chooser, in the window "main".
desktop::Grant page_grant(const Config& config) {
    // Only the window labelled like the config's first window gets these three operations. The
    // tests show that other operations, other windows and non-local content are refused.
    return desktop::Grant{config.main_window().label,
                          {std::string(desktop::operation::kEventListen),
                           std::string(desktop::operation::kEventUnlisten),
                           std::string(desktop::operation::kDialogOpen)}};
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "error while building the application context: %s\n", message.c_str());
    std::exit(101);
}

}  // namespace

std::expected<Context, std::string> inner() {
    Config config = compiled_config();
    auto version = desktop::parse_semantic_version(config.version);
    if (!version) {
        return std::unexpected(version.error());
    }
    PackageInfo package{.name = config.product_name,
                        .version = *version,
                        .authors = "",
                        .description = "Uploads Orvane addon data to the Orvane site",
                        .package_name = "orvane-uploader"};
    desktop::Grant grant = page_grant(config);
    return Context{.config = std::move(config),
                   .assets = page_assets(),
                   .default_window_icon = default_window_icon(),
                   .tray_images = tray_images(),
                   .package = std::move(package),
                   .grant = std::move(grant)};
}

Context build_context() {
    struct Job {
        // An empty optional means the thread stored nothing. The main thread reads it only after
        // pthread_join, so the two threads never use it at the same moment.
        std::optional<std::expected<Context, std::string>> outcome;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->outcome = inner();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    // When creation fails there is no thread to join, so the process exits at once.
    if (started != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.outcome || !*job.outcome) {
        fail(job.outcome ? job.outcome->error() : "it ended without a result");
    }
    // The context is moved out of the job, which goes out of scope on return.
    return std::move(**job.outcome);
}

}  // namespace app::web
