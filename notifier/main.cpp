// quorvex-notifier: the backup's state in the tray and a notification when protection
// fails, the backup server stays out of reach or a restore ends.
//   quorvex-notifier [--interval SECONDS] [--grace SECONDS] [--no-tray] [--trace]
// --trace prints one line per reading and per notification on standard output.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/engine/private_log_file.h"
#include "notifier/desktop.h"
#include "notifier/engine_poller.h"
#include "notifier/engine_reading.h"
#include "notifier/protection_monitor.h"
#include "platform/files/private_folder.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;

struct options {
    int interval_seconds = 10;
    int grace_seconds = 300;
    bool tray = true;
    bool trace = false;
};

bool parse(int argc, char** argv, options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto seconds = [&](int& into) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 86400) return false;
            into = static_cast<int>(value);
            return true;
        };
        if (a == "--interval") {
            if (!seconds(o.interval_seconds)) return false;
        } else if (a == "--grace") {
            if (!seconds(o.grace_seconds)) return false;
        } else if (a == "--no-tray") {
            o.tray = false;
        } else if (a == "--trace") {
            o.trace = true;
        } else {
            return false;
        }
    }
    return true;
}

// The agent's logging set-up when there is one beside the program; else quiet.
void configure_channel_log() {
    const fs::path config =
        fs::path(platform::process::program_folder()) / "log4cxx_communicator.xml";
    bf::logging::register_private_log_file();
    std::error_code ignored;
    platform::files::make_private_folder(platform::shell::quorvex_home() / "logs", ignored);
    if (!fs::exists(config) || log4cxx::xml::DOMConfigurator::configure(config.string()) !=
                                   log4cxx::spi::ConfigurationStatus::Configured)
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    bf::logging::keep_configured_appenders();
}

struct notifier_app {
    options given;
    GMainLoop* loop = nullptr;
    notifier::protection_monitor monitor;
    std::unique_ptr<notifier::desktop> face;
    long readings = 0;

    explicit notifier_app(const options& o)
        : given(o), monitor(std::chrono::seconds(o.grace_seconds)) {}

    void take(const notifier::engine_reading& reading) {
        for (const notifier::notification& n :
             monitor.update(reading, notifier::protection_monitor::clock::now())) {
            if (given.trace) std::printf("notified: %s: %s\n", n.summary.c_str(), n.body.c_str());
            face->notify(n);
        }
        face->show_state(monitor.state(), monitor.summary());
        if (given.trace)
            std::printf("reading %ld: %s: %s\n", ++readings, notifier::state_name(monitor.state()),
                        monitor.summary().c_str());
        std::fflush(stdout);
    }

    void tell_failure(const std::string& what, const std::string& why) {
        face->notify({"Could not " + what, why, true});
    }
};

// Hands a value to the main loop's thread. Always queued: invoking on the default
// context would run the handler on the calling thread whenever the main thread is not
// iterating its loop at that moment (before it starts, after it quits).
template <class Value, class Handler>
void on_main_thread(Value value, Handler handler) {
    struct call {
        Value value;
        Handler handler;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<call*>(data);
            c->handler(c->value);
            return G_SOURCE_REMOVE;
        },
        new call{std::move(value), std::move(handler)},
        +[](gpointer data) { delete static_cast<call*>(data); });
}

}  // namespace

int main(int argc, char** argv) {
    options given;
    if (!parse(argc, argv, given)) {
        std::fprintf(stderr,
                     "usage: quorvex-notifier [--interval SECONDS] [--grace SECONDS] [--no-tray] "
                     "[--trace]\n");
        return 2;
    }
    // Started at every user's login: one who never set the product up has no engine to
    // watch, and is not to be told that it fails.
    const fs::path registry = platform::shell::quorvex_home() / "registry.db";
    if (!fs::exists(registry)) {
        std::fprintf(stderr,
                     "quorvex-notifier: Quorvex Backup is not set up for this user (no %s; run "
                     "quorvex-setup-user once); nothing to watch\n",
                     registry.c_str());
        return 0;
    }
    ::signal(SIGPIPE, SIG_IGN);
    configure_channel_log();
    // Without a display there is no tray; notifications need only the session bus.
    if (given.tray && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "quorvex-notifier: no display: notifications only, no tray icon\n");
        given.tray = false;
    }

    notifier_app app(given);
    app.loop = g_main_loop_new(nullptr, FALSE);
    const std::string folder = platform::process::program_folder();

    // Set once the poller exists; the menu is used only after that.
    notifier::engine_poller* poller = nullptr;
    notifier::desktop_actions actions;
    actions.open_pages = [&app, folder] {
        std::error_code error;
        if (!platform::process::spawn({folder + "product", "/p", "Backup"}, error))
            app.tell_failure("open Quorvex Backup", folder + "product: " + error.message());
    };
    actions.pause = [&poller] { poller->run([] { return notifier::pause_protection(true); }); };
    actions.resume = [&poller] { poller->run([] { return notifier::pause_protection(false); }); };
    actions.quit = [&app] { g_main_loop_quit(app.loop); };
    app.face = notifier::make_desktop(actions, folder + "icons", given.tray);

    notifier::engine_poller polling(
        std::chrono::seconds(given.interval_seconds), [] { return notifier::read_engine(); },
        [&app](notifier::engine_reading reading) {
            on_main_thread(std::move(reading),
                           [&app](const notifier::engine_reading& r) { app.take(r); });
        },
        [&app](std::string failure) {
            on_main_thread(std::move(failure), [&app](const std::string& why) {
                app.tell_failure("pause or resume protection", why);
            });
        });
    poller = &polling;

    auto quit = +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, app.loop);
    g_unix_signal_add(SIGINT, quit, app.loop);
    g_main_loop_run(app.loop);
    return 0;
}
