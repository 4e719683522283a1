/*
 * Tests of restart_application, run from a worker thread while the App's loop runs. In the first
 * test, the new process is RESTART_PROBE, given the same application id and a marker path. The
 * shutdown handler keeps this process answering on the bus until the probe has written to the
 * marker. The test then expects the probe to have become the single instance. In the second test,
 * the executable can't start, so the restart returns an error. A probe launched afterwards must
 * then hand itself to this still-running process.
 */
#include "desktop/restart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/main_thread.h"
#include "desktop/worker_pool.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Polls up to 200 times, 50 ms apart (about 10 s). It returns the first non-empty contents, or ""
// if nothing is ever written; a file not yet created reads as empty.
std::string wait_for_text(const fs::path& file) {
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        if (!text.str().empty()) {
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

// The restarted process becomes the single instance although this one still runs when it
// starts; this one's loop ends.
TEST(Restart, HandsTheSingleInstanceToTheNewProcess) {
    // The process id keeps concurrent runs of this test from registering the same name on the bus.
    const std::string id = "com.orvane.uploader.restart" + std::to_string(::getpid());
    const fs::path marker =
        fs::temp_directory_path() / ("restart-test-" + std::to_string(::getpid()));
    // A leftover marker would be read at once as the probe's answer.
    fs::remove(marker);
    App app(id);
    WorkerPool workers(1);
    // This process keeps running (and answering on the bus) until the new one has registered.
    struct Wait {
        // Reaches the shutdown handler through the signal's data pointer; it lives on the test's
        // stack, which outlasts the loop.
        const fs::path* marker;
        std::string seen;
    } wait{&marker, ""};
    g_signal_connect(app.gtk_application(), "shutdown",
                     G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* w = static_cast<Wait*>(data);
                         // Up to 400 rounds of 25 ms. Each round drains pending main-context
                         // events, so the new process's bus calls get answered, then reads the
                         // marker's first line. It stops as soon as the probe has written
                         // anything.
                         for (int tries = 0; tries < 400 && w->seen.empty(); ++tries) {
                             while (g_main_context_iteration(nullptr, FALSE)) {
                             }
                             std::this_thread::sleep_for(std::chrono::milliseconds(25));
                             std::ifstream in(*w->marker);
                             std::getline(in, w->seen);
                         }
                     }),
                     &wait);
    std::expected<void, std::string> restarted;
    auto status = app.run(
        "restart-test",
        [&] {
            // The hold keeps the application alive with no window until the restart ends the loop.
            g_application_hold(G_APPLICATION(app.gtk_application()));
            // As the install command does: from a worker, with the loop running.
            workers.post([&] {
                // `restarted` is written on the worker and only read after run has returned.
                restarted = restart_application(app, RESTART_PROBE, {id, marker.string()});
            });
        },
        [] {});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(restarted) << restarted.error();
    // "primary" shows the probe took the name while this process was still alive and answering.
    EXPECT_EQ(wait.seen, "primary");
    fs::remove(marker);
}

TEST(Restart, KeepsRunningWhenTheNewProcessCantStart) {
    const std::string id = "com.orvane.uploader.norestart" + std::to_string(::getpid());
    App app(id);
    const fs::path marker =
        fs::temp_directory_path() / ("norestart-test-" + std::to_string(::getpid()));
    fs::remove(marker);
    WorkerPool workers(1);
    std::expected<void, std::string> restarted;
    app.run(
        "restart-test",
        [&] {
            g_application_hold(G_APPLICATION(app.gtk_application()));
            workers.post([&] {
                // The path doesn't exist, so the new process can't start and this one must keep
                // its name.
                restarted = restart_application(app, "/nonexistent/orvane-uploader", {});
                // The name is ours again: another launch hands itself to this process.
                std::string probe = std::string(RESTART_PROBE) + " " + id + " " + marker.string();
                // std::system waits for the probe to exit; the probe returns 0 whenever it gets
                // its two arguments.
                EXPECT_EQ(std::system(probe.c_str()), 0);
                // The App is driven from the main thread, so quit is posted there; run then
                // returns.
                on_main_thread([&] { app.quit(); });
            });
        },
        [] {});
    ASSERT_FALSE(restarted);
    EXPECT_TRUE(restarted.error().starts_with("the application couldn't start again: "))
        << restarted.error();
    // "remote" shows the name still belongs to this process after the failed restart.
    EXPECT_EQ(wait_for_text(marker), "remote");
    fs::remove(marker);
}

}  // namespace
}  // namespace desktop
