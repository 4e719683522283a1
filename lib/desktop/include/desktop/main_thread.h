#pragma once
// Hands work to the GTK main thread, which owns every widget and web view.
// Fire and forget: the caller never waits for it, so it is safe to call while holding a
// lock. Called on the main thread itself, the work runs at once.

#include <functional>

namespace desktop {

void on_main_thread(std::function<void()> work);

}  // namespace desktop
