#pragma once
// Helpers for tests that drive a real window on the test display.

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace desktop::test {

// Runs the GTK main loop until `done` holds or the time is up; answers whether it held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
void pump_for(std::chrono::milliseconds duration);

// Runs `body` as the body of an async function in the page and answers what it returned,
// as JSON, or the text of what it threw.
std::expected<nlohmann::json, std::string> run_js(WebKitWebView* view, std::string_view body);

bool wait_for_load(WebKitWebView* view);

// Records policy violations and script errors of every document the view loads, in
// `window.__problems`, from before the page's own scripts run.
void record_page_problems(WebKitWebView* view);

}  // namespace desktop::test
