/*
 * Shows the tray icon by exporting a menu and a StatusNotifierItem on the session bus, then
 * watching the watcher's well-known name. When an owner appears, it subscribes to that owner's
 * host signals, calls RegisterStatusNotifierItem (up to three attempts a second apart), and after
 * a success reads IsStatusNotifierHostRegistered. The icon counts as shown only while the current
 * watcher has taken the item and reports a host. Every asynchronous answer carries a Context with
 * a weak pointer and the watcher's unique name, so answers meant for a destroyed Tray or a
 * replaced watcher are dropped. Public setters hop to the main thread; shown() reads an atomic.
 */
#include "desktop/tray.h"

#include <gio/gio.h>

#include <atomic>
#include <map>

#include "dbus_menu.h"
#include "desktop/main_thread.h"
#include "status_notifier_item.h"

namespace desktop {
namespace {

// The item path is what register_item sends to the watcher, and the menu path is handed to the
// item so the host can find the menu.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// A watcher that is still starting may refuse the first registration.
constexpr int kRegisterAttempts = 3;
// With three attempts and this pause, a refused first call is retried about one second later and
// again a second after that; a third refusal stays in `refusal` and no further retry is scheduled.
constexpr guint kRegisterPauseMs = 1'000;

// A null error becomes "no answer", so callers can build a message without checking it first.
std::string text_of(GError* error) {
    return error != nullptr ? error->message : "no answer";
}

}  // namespace

// Everything here but `shown` and the menu's marks lives on the main thread.
struct Tray::State {
    // Reference from g_bus_get_sync, released last in the destructor after everything that still
    // uses the bus.
    GDBusConnection* bus = nullptr;
    std::unique_ptr<DbusMenu> menu;
    std::unique_ptr<StatusNotifierItem> item;
    // Passed to every call, so destroying the state makes pending answers arrive as
    // G_IO_ERROR_CANCELLED, which the callbacks return on before locking the weak pointer.
    GCancellable* cancellable = g_cancellable_new();
    guint watch = 0;

    std::string watcher;          // the unique name owning the watcher's name; empty: none
    std::string registered_with;  // the watcher that took the item
    bool has_host = false;        // whether that watcher has a host that shows items
    std::string refusal;          // why the watcher didn't take the item
    // Registration calls made to the current watcher; forget_watcher resets it, so each new
    // watcher gets a full set of attempts.
    int attempts = 0;
    guint retry = 0;
    // Subscriptions to HostRegistered and HostUnregistered, in that order; zero means not
    // subscribed.
    guint host_signals[2] = {0, 0};
    // Atomic because shown() may read it from any thread while the main thread writes it.
    std::atomic<bool> shown{false};

    struct Waiter {
        guint timeout = 0;
        ShownHandler then;
    };
    // Pending when_shown handlers by id; each is resolved by update_shown turning true or by its
    // own timeout, whichever comes first.
    std::map<int, Waiter> waiters;
    int next_waiter = 0;
    ShownChanged on_changed;

    // Cancels calls and stops the name watch before destroying the item and menu, so no callback
    // reaches a half-torn-down state; pending waiters lose their timeouts here and their handlers
    // are never called.
    ~State() {
        g_cancellable_cancel(cancellable);
        if (watch != 0) {
            g_bus_unwatch_name(watch);
        }
        forget_watcher();
        for (auto& [id, waiter] : waiters) {
            g_source_remove(waiter.timeout);
        }
        item.reset();
        menu.reset();
        g_object_unref(cancellable);
        if (bus != nullptr) {
            g_object_unref(bus);
        }
    }

    // Drops everything tied to the current watcher: its signal subscriptions, a pending retry and
    // the registration outcome. Because `watcher` becomes empty, current() then rejects any late
    // answer addressed to the old owner.
    void forget_watcher() {
        for (guint& subscription : host_signals) {
            if (subscription != 0) {
                g_dbus_connection_signal_unsubscribe(bus, subscription);
                subscription = 0;
            }
        }
        if (retry != 0) {
            g_source_remove(retry);
            retry = 0;
        }
        watcher.clear();
        registered_with.clear();
        refusal.clear();
        has_host = false;
        attempts = 0;
    }

    // Checks causes in order and returns the first that applies; when none does, the watcher
    // exists, nothing refused the item, and the registration or host answer simply hasn't arrived.
    std::string why_not_shown() const {
        if (watcher.empty()) {
            return "no tray host is running (nothing owns " + std::string(kStatusNotifierWatcher) +
                   " on the session bus)";
        }
        if (!refusal.empty()) {
            return "the tray host didn't take the icon: " + refusal;
        }
        if (registered_with == watcher && !has_host) {
            return "the session's " + std::string(kStatusNotifierWatcher) +
                   " has no tray host to show the icon";
        }
        return "the tray host didn't answer in time";
    }

    // Shown needs all three: a watcher, the item registered with that same watcher, and a host.
    // exchange returns the old value, so on_changed fires only when the value actually flips.
    // Waiters are moved out before their handlers run, so a handler can't change the map being
    // looped over.
    void update_shown() {
        const bool now = !watcher.empty() && registered_with == watcher && has_host;
        if (shown.exchange(now) != now && on_changed) {
            on_changed(now);
        }
        if (!now) {
            return;
        }
        auto done = std::move(waiters);
        waiters.clear();
        for (auto& [id, waiter] : done) {
            // The timeout is removed before the handler runs, so on_wait_over can't resolve the
            // same waiter a second time.
            g_source_remove(waiter.timeout);
            waiter.then({});
        }
    }
};

namespace {

using State = Tray::State;
using Weak = std::weak_ptr<State>;

// What an answer or a signal is for: the state, if it still lives, and the watcher asked.
struct Context {
    Weak state;
    std::string watcher;
    // Used only by when_shown timeouts, which pass an empty watcher and are looked up by this id
    // instead.
    int waiter = 0;
};

// Destroy notify for contexts given to timeouts and signal subscriptions; call callbacks free
// theirs themselves through a unique_ptr.
void free_context(gpointer data) {
    delete static_cast<Context*>(data);
}

// The state an answer is for, when it lives and still talks to the same watcher.
std::shared_ptr<State> current(const Context& context) {
    // An answer whose watcher differs from the current one, such as a reply from an owner that has
    // since been replaced, yields null and is ignored.
    auto state = context.state.lock();
    if (!state || state->watcher != context.watcher) {
        return nullptr;
    }
    return state;
}

void read_host(const std::shared_ptr<State>& state);

// Answer to the read of IsStatusNotifierHostRegistered. A cancelled call means the state is being
// destroyed, so it returns before touching anything; an answer for a replaced watcher only
// releases its variants.
void on_host_known(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Context> context(static_cast<Context*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto state = current(*context);
    if (!state) {
        g_clear_error(&error);
        if (answer != nullptr) {
            g_variant_unref(answer);
        }
        return;
    }
    if (answer == nullptr) {
        // A watcher that can't say is one with its host built in.
        state->has_host = true;
        g_clear_error(&error);
    } else {
        GVariant* value = nullptr;
        g_variant_get(answer, "(v)", &value);
        // A value that isn't a boolean is also taken as a host being present.
        state->has_host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)
                              ? g_variant_get_boolean(value)
                              : true;
        g_variant_unref(value);
        g_variant_unref(answer);
    }
    state->update_shown();
}

void read_host(const std::shared_ptr<State>& state) {
    g_dbus_connection_call(
        state->bus, state->watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable, on_host_known,
        new Context{state, state->watcher});
}

void register_item(const std::shared_ptr<State>& state);

gboolean on_retry(gpointer data) {
    if (auto state = current(*static_cast<Context*>(data))) {
        state->retry = 0;
        register_item(state);
    }
    return G_SOURCE_REMOVE;
}

// Answer to RegisterStatusNotifierItem. On success the item counts as registered with the watcher
// named in the context, but shown stays false until the host read answers.
void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Context> context(static_cast<Context*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (answer != nullptr) {
        g_variant_unref(answer);
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto state = current(*context);
    if (!state) {
        g_clear_error(&error);
        return;
    }
    if (error != nullptr) {
        state->refusal = text_of(error);
        g_error_free(error);
        // attempts was already incremented by register_item, so this allows three calls in total;
        // the retry's context keeps the watcher name, so a retry outliving its watcher does
        // nothing.
        if (state->attempts < kRegisterAttempts) {
            state->retry = g_timeout_add_full(G_PRIORITY_DEFAULT, kRegisterPauseMs, on_retry,
                                              new Context{state, state->watcher}, free_context);
        }
        return;
    }
    state->refusal.clear();
    state->registered_with = context->watcher;
    read_host(state);
}

void register_item(const std::shared_ptr<State>& state) {
    ++state->attempts;
    g_dbus_connection_call(state->bus, state->watcher.c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", kItemPath), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable, on_registered,
                           new Context{state, state->watcher});
}

// Signals arriving before the item is registered with this watcher are ignored, because the host
// read after registration covers them.
void on_host_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* signal, GVariant*, gpointer data) {
    auto state = current(*static_cast<Context*>(data));
    if (!state || state->registered_with != state->watcher) {
        return;
    }
    if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
        state->has_host = true;
        state->update_shown();
    } else {
        read_host(state);  // another host may still be there
    }
}

// Runs for each new owner of the watcher name, including a restart under a new unique name. Old
// subscriptions and counts are dropped first; subscriptions are bound to the owner's unique name,
// so only its signals arrive. update_shown turns a previous true into false before the new
// registration starts.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto state = static_cast<Weak*>(data)->lock();
    if (!state) {
        return;
    }
    state->forget_watcher();
    state->watcher = owner;
    const char* signals[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
    for (int i = 0; i < 2; ++i) {
        state->host_signals[i] = g_dbus_connection_signal_subscribe(
            state->bus, owner, kWatcherInterface, signals[i], kWatcherPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_host_changed, new Context{state, owner}, free_context);
    }
    state->update_shown();
    register_item(state);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    if (auto state = static_cast<Weak*>(data)->lock()) {
        state->forget_watcher();
        state->update_shown();
    }
}

// Timeout of one when_shown call. When update_shown has already resolved that waiter, its id is
// gone and nothing happens; otherwise the handler is taken out and erased before it runs, then
// receives the current reason from why_not_shown.
gboolean on_wait_over(gpointer data) {
    const auto* context = static_cast<Context*>(data);
    auto state = context->state.lock();
    if (!state) {
        return G_SOURCE_REMOVE;
    }
    auto waiter = state->waiters.find(context->waiter);
    if (waiter != state->waiters.end()) {
        Tray::ShownHandler then = std::move(waiter->second.then);
        state->waiters.erase(waiter);
        then(std::unexpected(state->why_not_shown()));
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

// Exports the menu and the item before watching the name, so a watcher that is already there finds
// the item path served when registration arrives. On an early return the only reference to the
// state is dropped, and its destructor releases the bus.
std::expected<std::unique_ptr<Tray>, std::string> Tray::create(
    const std::string& id, const TrayImage& image, std::string_view title,
    const std::vector<TrayMenuEntry>& menu, MenuHandler on_menu) {
    if (!StatusNotifierItem::well_formed(image)) {
        return std::unexpected(std::string("the tray icon's image is malformed"));
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string message = "the session bus can't be reached: " + text_of(error);
        g_clear_error(&error);
        return std::unexpected(message);
    }
    auto state = std::make_shared<State>();
    state->bus = bus;
    state->menu = std::make_unique<DbusMenu>(menu, std::move(on_menu));
    state->item = std::make_unique<StatusNotifierItem>(id, image, std::string(title), kMenuPath);
    if (auto served = state->menu->export_on(bus, kMenuPath); !served) {
        return std::unexpected(served.error());
    }
    if (auto served = state->item->export_on(bus, kItemPath); !served) {
        return std::unexpected(served.error());
    }
    const std::string watcher(kStatusNotifierWatcher);
    // The watch gets its own heap copy of a weak pointer, freed by the lambda, so the watch never
    // keeps the state alive.
    state->watch =
        g_bus_watch_name_on_connection(bus, watcher.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, new Weak(state),
                                       [](gpointer data) { delete static_cast<Weak*>(data); });
    return std::unique_ptr<Tray>(new Tray(std::move(state)));
}

Tray::Tray(std::shared_ptr<State> state) : state_(std::move(state)) {}

Tray::~Tray() = default;

void Tray::set_checked(std::string_view id, bool checked) {
    // Runs later on the main thread; a Tray destroyed before then leaves the weak pointer expired
    // and the update is skipped.
    on_main_thread([weak = Weak(state_), id = std::string(id), checked] {
        if (auto state = weak.lock()) {
            state->menu->set_checked(id, checked);
        }
    });
}

// Reads the mark on the calling thread without hopping to the main thread, unlike set_checked.
std::optional<bool> Tray::checked(std::string_view id) const {
    return state_->menu->checked(id);
}

void Tray::set_title(std::string_view title) {
    on_main_thread([weak = Weak(state_), title = std::string(title)] {
        if (auto state = weak.lock()) {
            state->item->set_title(title);
        }
    });
}

bool Tray::shown() const {
    return state_->shown;
}

// When already shown, the handler runs at once on the main thread. Otherwise it is stored under a
// new id with a timeout of `wait`, and either update_shown calls it with success or on_wait_over
// calls it with a reason. If the Tray is destroyed first, neither runs.
void Tray::when_shown(std::chrono::milliseconds wait, ShownHandler then) {
    on_main_thread([weak = Weak(state_), wait, then = std::move(then)]() mutable {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        if (state->shown) {
            then({});
            return;
        }
        const int id = state->next_waiter++;
        const guint timeout =
            g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), on_wait_over,
                               new Context{state, "", id}, free_context);
        state->waiters.emplace(id, State::Waiter{timeout, std::move(then)});
    });
}

void Tray::on_shown_changed(ShownChanged changed) {
    on_main_thread([weak = Weak(state_), changed = std::move(changed)]() mutable {
        if (auto state = weak.lock()) {
            state->on_changed = std::move(changed);
        }
    });
}

}  // namespace desktop
