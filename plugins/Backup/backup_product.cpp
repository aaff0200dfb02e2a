// The Backup product: the plug-in's entry points. The GUI thread only queues work and
// shows results; one worker thread owns the agent object and does every agent call.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/files/replace_file.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "plugins/Backup/agent_worker.h"
#include "plugins/Backup/channel_engine_settings.h"
#include "plugins/Backup/com_agent_port.h"
#include "plugins/Backup/confirmation.h"
#include "plugins/Backup/engine_channel_extras.h"
#include "plugins/Backup/engine_starter.h"
#include "plugins/Backup/notice_text.h"
#include "plugins/Backup/page_origin.h"
#include "plugins/Backup/page_script.h"
#include "plugins/Backup/window_snapshot.h"
#include "productmanager/IKelbrin.h"

namespace backup {
namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

std::string utf8(const char16_t* text) { return text ? utf16_to_utf8(text) : std::string(); }

// The page a URL shows: a file of the installation's html/Backup/, without ".html".
std::string page_of(const std::string& url, const std::string& program_folder) {
    const auto file = own_page_file(url, program_folder);
    if (!file) return {};
    if (*file == "index.html") return "dashboard";
    if (*file == "folders.html") return "folders";
    if (*file == "restore.html") return "restore";
    if (*file == "settings.html") return "settings";
    return {};
}

// Writes `text` through a new temporary file renamed into place: a link planted at
// the path is replaced, never followed.
bool write_whole_file(const std::string& path, const std::string& text) {
    std::error_code error;
    return platform::files::replace_file(path, text, error);
}

class BackupProduct;

class PageHandler final : public IPageHandler {
public:
    explicit PageHandler(BackupProduct& product) : product_(product) {}
    bool Attach(GtkWidget* view) override;
    bool Reserved1() override { return false; }
    bool OnPageLoaded(const char16_t* url, IDispatch* document) override;
    bool OnBeforeNavigate(const char16_t*, IDispatch*) override;
    void OnCheckbox(const char16_t* id, bool checked) override;
    void OnClick(const char16_t* rest) override;
    void OnCallback(std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnCallback2(std::uintptr_t, std::intptr_t) override {}
    void OnPulse() override;
    void OnCommandLine(const char16_t*) override {}
    void OnForwardedCommandLine(const char16_t* commandLine) override;
    bool Reserved11() override { return false; }
    void OnCloseRequest() override;
    bool OnPreTranslate(ProductMessage*) override { return false; }

private:
    BackupProduct& product_;
};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class BackupProduct final : public IKelbrin {
public:
    BackupProduct() : pages_(*this), loaded_at_(Clock::now()) {}

    // ---- IKelbrin ----
    bool Activate(const char16_t* programFolder) override {
        try {
            std::string folder = utf8(programFolder);
            if (!folder.empty() && folder.back() != '/') folder += '/';
            if (!folder.empty()) program_folder_ = folder;
            ensure_worker();
            return true;
        } catch (...) {
            return false;
        }
    }
    void* GetInterface(const char16_t* name) override {
        if (name && std::u16string_view(name) == u"html") return static_cast<IPageHandler*>(&pages_);
        return nullptr;
    }
    const char16_t* GetName() override { return u"Backup"; }
    bool Reserved3() override { return false; }
    bool Reserved4() override { return false; }
    bool Reserved5() override { return false; }
    bool Unload() override {
        try {
            if (worker_) worker_->stop();
            document_.reset();
            view_ = nullptr;
            return true;
        } catch (...) {
            return false;
        }
    }

    // ---- GUI-thread work, called by the page handler ----
    void attach(GtkWidget* view) {
        view_ = view;
        ensure_worker();
        // The main page comes next: its data is fetched while the page loads.
        if (page_.empty()) refresh("dashboard");
        if (view) {
            GtkWidget* top = gtk_widget_get_toplevel(view);
            if (GTK_IS_WINDOW(top)) {
                gtk_widget_show(top);
                gtk_window_present(GTK_WINDOW(top));
            }
        }
    }

    void page_loaded(const std::string& url, IDispatch* document) {
        // Frames report too; only the main document of one of our pages counts.
        const std::string page = page_of(url, program_folder_);
        if (document) document_ = document;
        if (page.empty()) {
            if (!own_page_file(url, program_folder_)) {
                page_.clear();
                if (worker_) worker_->set_pulse(false);
            }
            return;
        }
        page_ = page;
        pulses_ = 0;
        last_script_.clear();
        // The page's confirmation box proves a destructive link came through it.
        page_secret_ = make_page_secret();
        run_script("window.Backup && Backup.setSecret(" + quote_js(page_secret_) + ")");
        if (page_ == "dashboard" && early_dashboard_) {
            run_script(update_script(*early_dashboard_, std::ref(notice_text())));
            note_live(*early_dashboard_);
            early_dashboard_.reset();
        }
        if (worker_->stuck()) {
            // A page opened during a hang says so at once; its own refresh is refused.
            PageUpdate u;
            u.engine = EngineState::not_answering;
            run_script(update_script(u, std::ref(notice_text())));
        }
        refresh(page_);
        worker_->set_pulse(true);
    }

    void click(const std::string& rest) {
        if (rest.rfind("choose", 0) == 0 && (rest.size() == 6 || rest[6] == '?')) {
            choose(rest);
            return;
        }
        if (const auto link = parse_click(rest)) {
            if (const auto question = confirmation_question(*link);
                question && (page_secret_.empty() || link->arg("confirm") != page_secret_)) {
                // Not confirmed in the page: the page asks, whoever sent the link.
                std::map<std::string, std::string> args = link->args;
                args.erase("confirm");
                run_script(confirm_script(notice_text()(*question), link->action, args));
                return;
            }
        }
        ensure_worker();
        if (!worker_->post([rest](BackupPages& p) { return p.click(rest); })) refuse();
    }

    void checkbox(const std::string& id, bool checked) {
        ensure_worker();
        if (!worker_->post([id, checked](BackupPages& p) { return p.checkbox(id, checked); }))
            refuse();
    }

    // An action while the engine hangs is answered at once instead of waiting behind it.
    void refuse() {
        PageUpdate u;
        u.notices.push_back(Notice::error("EngineNotAnsweringRefused"));
        u.engine = EngineState::not_answering;
        u.done = true;
        run_script(update_script(u, std::ref(notice_text())));
    }

    void pulse() {
        const auto started = Clock::now();
        pulse_inner();
        gui_max_ms_ = std::max(gui_max_ms_, ms_since(started));
    }

    void pulse_inner() {
        if (page_.empty() || !worker_) return;
        ++pulses_;
        // The dashboard follows the engine each second; the lists now and then; the
        // restore and settings pages only when asked (a refresh would lose the place).
        if (page_ == "dashboard" || (page_ == "folders" && pulses_ % 5 == 0)) refresh(page_);
    }

    void callback() {
        const auto started = Clock::now();
        callback_inner();
        gui_max_ms_ = std::max(gui_max_ms_, ms_since(started));
    }

    void callback_inner() {
        // One update at a time: a page script is waited for in a nested loop, where this
        // runs again, and each update must still reach the page in its turn.
        std::size_t shown = 0;
        for (;;) {
            PageUpdate u;
            {
                std::lock_guard lock(outbox_mutex_);
                if (outbox_.empty()) return;
                // Long listings go in pieces, so input is handled between them.
                if (shown > 256 * 1024) {
                    PostProductMessage(view_, WM_PRODUCT_CALLBACK);
                    return;
                }
                u = std::move(outbox_.front());
                outbox_.pop_front();
            }
            if (u.engine == EngineState::answering && engine_state_ == EngineState::not_answering &&
                !page_.empty()) {
                // Back from a hang: the page's own reading was refused meanwhile.
                refresh(page_);
            }
            if (u.engine != EngineState::unknown) engine_state_ = u.engine;
            if (!u.page.empty() && u.page != page_) {
                // Data fetched before its page loaded is shown as soon as it has; what
                // it says of the engine counts for every page.
                if (u.engine != EngineState::unknown && !page_.empty()) {
                    PageUpdate state;
                    state.engine = u.engine;
                    run_script(update_script(state, std::ref(notice_text())));
                }
                if (!u.data.empty() && u.page == "dashboard") early_dashboard_ = std::move(u);
                continue;
            }
            std::string script = update_script(u, std::ref(notice_text()));
            // A pulse that changes nothing costs the page nothing.
            if (!u.page.empty() && u.notices.empty() && !u.more && u.page != "restore") {
                if (last_script_ == script) continue;
                last_script_ = script;
            }
            run_script(script);
            note_live(u);
            shown += u.data.size();
        }
    }

    void forwarded(const std::u16string& line) {
        const auto args = platform::shell::split_command_line(line);
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string a = utf16_to_utf8(args[i]);
            const std::string next = i + 1 < args.size() ? utf16_to_utf8(args[i + 1]) : std::string();
            if (a.rfind("click:", 0) == 0 || a.rfind("checkbox:", 0) == 0) {
                // Through the view, as if the page had followed the link.
                run_script("window.location.href = " + quote_js(a) + "; ''");
            } else if (a == "--page-text" && !next.empty()) {
                write_whole_file(next, page_text());
                ++i;
            } else if (a == "--screenshot" && !next.empty()) {
                std::string error;
                if (!save_window_snapshot(view_, next, error)) write_whole_file(next + ".error", error + "\n");
                ++i;
            } else if (a == "--locate" && i + 2 < args.size()) {
                // Where an element's centre is in the window, for a test's real clicks.
                write_whole_file(utf16_to_utf8(args[i + 2]), locate(next) + "\n");
                i += 2;
            } else if (a == "--show" && !next.empty()) {
                show_page(next);
                ++i;
            } else if (a == "--close") {
                close_host();
                return;
            }
        }
    }

    void close_host() {
        if (worker_) worker_->set_pulse(false);
        // Destroying the main window ends the host's message loop; the host then
        // unloads its products. Done from the loop, after the host's handler returned.
        GtkWidget* view = view_;
        GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
        g_idle_add(
            +[](gpointer window) -> gboolean {
                if (window && GTK_IS_WINDOW(window))
                    gtk_widget_destroy(GTK_WIDGET(window));
                else
                    gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            top && GTK_IS_WINDOW(top) ? top : nullptr);
    }

private:
    void ensure_worker() {
        if (!worker_) {
            Environment env;
            env.engine_running = [] { return engine_running(); };
            const std::string folder = program_folder_;
            env.start_engine = [folder] { return start_engine(folder); };
            env.now = [] {
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
            };
            env.event_log_path = (platform::shell::quorvex_home() / "engine" / "replication.log").string();
            env.engine_settings = make_channel_engine_settings();
            env.send_now = [this](std::vector<PageUpdate> updates) { deliver(std::move(updates)); };
            env.extras = make_engine_channel_extras();
            std::shared_ptr<EngineExtras> extras = env.extras;
            worker_ = std::make_unique<AgentWorker>(
                [] { return make_com_agent_port(); }, std::move(env),
                [this](std::vector<PageUpdate> updates) { deliver(std::move(updates)); },
                [this] { PostProductMessage(view_, WM_PRODUCT_PULSE); });
            // A call that takes 3 s makes the watchdog ask the engine; 2 s without an
            // answer, and every page says the engine is not responding.
            worker_->watch(std::chrono::seconds(3),
                           [extras] { return extras->answers_within(std::chrono::seconds(2)); });
        }
        if (!program_folder_.empty()) worker_->start();
    }

    void note_live(const PageUpdate& u) {
        if (live_after_ms_ < 0 && u.page == "dashboard" && u.data.find("\"status\":") != std::string::npos)
            live_after_ms_ = ms_since(loaded_at_);
    }

    // Worker thread: results wait in the outbox until the GUI thread takes them.
    void deliver(std::vector<PageUpdate> updates) {
        {
            std::lock_guard lock(outbox_mutex_);
            for (auto& u : updates) outbox_.push_back(std::move(u));
        }
        PostProductMessage(view_, WM_PRODUCT_CALLBACK);
    }

    void refresh(const std::string& page) {
        worker_->post([page](BackupPages& p) { return p.refresh(page); }, "refresh:" + page);
    }

    NoticeText& notice_text() {
        if (!notice_text_) notice_text_ = std::make_unique<NoticeText>(program_folder_ + "Backup/config/Language.conf");
        return *notice_text_;
    }

    static std::string link_escape(const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
                out += static_cast<char>(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
        return out;
    }

    static std::string quote_js(const std::string& text) {
        std::string out = "'";
        for (const char c : text) {
            if (c == '\'' || c == '\\') out += '\\';
            if (c == '\n' || c == '\r' || c == '<') {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
                out += buf;
                continue;
            }
            out += c;
        }
        return out + "'";
    }

    // Runs script in the page through the document's execScript; the result as text.
    std::string run_script(const std::string& code) {
        if (!document_ || !shows_own_page()) return {};
        const com::bstr name(u"execScript");
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.get())};
        DISPID id = 0;
        if (FAILED(document_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return {};
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = com::bstr::from_utf8(code).detach();
        DISPPARAMS params{&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = document_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                             nullptr, nullptr);
        std::string text;
        if (SUCCEEDED(hr) && result.vt == VT_BSTR) text = com::bstr(com::bstr_view(result.bstrVal)).utf8();
        VariantClear(&result);
        VariantClear(&arg);
        return text;
    }

    // Whether the view's document (the one committed, even while it loads) is one of
    // our pages: scripts and page data go nowhere else.
    bool shows_own_page() {
        const com::bstr name(u"URL");
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.get())};
        DISPID id = 0;
        if (FAILED(document_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
            return false;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT url;
        VariantInit(&url);
        const HRESULT hr = document_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                             DISPATCH_PROPERTYGET, &none, &url, nullptr, nullptr);
        const bool own =
            SUCCEEDED(hr) && url.vt == VT_BSTR &&
            own_page_file(com::bstr(com::bstr_view(url.bstrVal)).utf8(), program_folder_)
                .has_value();
        VariantClear(&url);
        return own;
    }

    std::string page_text() {
        char figures[96];
        std::snprintf(figures, sizeof figures, "live-after-ms: %.0f\ngui-max-ms: %.2f\n", live_after_ms_, gui_max_ms_);
        return figures +
               run_script(
                   "(function () { var b = document.body; if (!b) return '';"
                   " return 'page: ' + (window.Backup ? Backup.page : '') + '\\nfilled: ' +"
                   " (b.getAttribute('data-filled') || '0') + '\\nlive: ' + "
                   "(b.getAttribute('data-live') || '0') +"
                   " '\\n' + b.innerText + '\\n--- fields\\n' + Array.prototype.map.call("
                   " document.querySelectorAll('input[type=text]'), function (e) { return e.id + "
                   "'=' + e.value; })"
                   " .join('\\n') + '\\n--- selection\\n' + (function (a) { return a && "
                   "typeof a.selectionStart === 'number' ? a.id + '=' + "
                   "a.value.substring(a.selectionStart, a.selectionEnd) : ''; })(document.activeElement); })()");
    }

    // "x y" of the centre of the first element matching a CSS selector, empty when none.
    std::string locate(const std::string& selector) {
        return run_script("(function (s) { var e = document.querySelector(s); if (!e) return '';"
                          " e.scrollIntoView({block: 'center'}); var r = e.getBoundingClientRect();"
                          " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);"
                          " })(" + quote_js(selector) + ")");
    }

    void show_page(const std::string& page) {
        static const char* const files[][2] = {{"dashboard", "index.html"},
                                               {"folders", "folders.html"},
                                               {"restore", "restore.html"},
                                               {"settings", "settings.html"}};
        for (const auto& f : files) {
            if (page == f[0]) {
                static std::u16string target;  // must outlive the posted message
                target = utf8_to_utf16(f[1]);
                PostProductMessage(view_, WM_PRODUCT_NAVIGATE, reinterpret_cast<std::uintptr_t>(target.c_str()), 0);
            }
        }
    }

    // A folder chooser on the GUI thread; the chosen folder goes where the page asked.
    void choose(const std::string& rest) {
        const auto link = parse_click(rest);
        const std::string target = link ? link->arg("target") : std::string();
        GtkWidget* top = view_ ? gtk_widget_get_toplevel(view_) : nullptr;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Choose a folder", top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
        if (!dialog) {
            PageUpdate u;
            u.notices.push_back(Notice::error("ChooserFailed"));
            run_script(update_script(u, std::ref(notice_text())));
            return;
        }
        std::string chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = file;
                g_free(file);
            }
        }
        g_object_unref(dialog);
        if (chosen.empty()) return;
        if (target == "restoreto") {
            run_script("Backup.setField('restore-to', " + quote_js(chosen) + ")");
        } else if (target == "backup" || target == "exclusion" || target == "scheduled") {
            // The chosen folder is what the user wants in the list: it is added at once.
            click("add?list=" + target + "&path=" + link_escape(chosen));
        }
    }

    PageHandler pages_;
    std::string program_folder_;
    std::unique_ptr<AgentWorker> worker_;
    std::atomic<GtkWidget*> view_{nullptr};
    com::com_ptr<IDispatch> document_;
    std::string page_;
    std::string page_secret_;
    EngineState engine_state_ = EngineState::unknown;
    std::string last_script_;
    std::optional<PageUpdate> early_dashboard_;
    unsigned pulses_ = 0;
    std::unique_ptr<NoticeText> notice_text_;
    // Figures the page-text request reports: from loading the plug-in to the first
    // dashboard with the engine's status, and the longest pulse or callback handled.
    Clock::time_point loaded_at_;
    double live_after_ms_ = -1;
    double gui_max_ms_ = 0;
    std::mutex outbox_mutex_;
    std::deque<PageUpdate> outbox_;
};

// Every entry point keeps its failures to itself: the host knows nothing of them.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

bool PageHandler::Attach(GtkWidget* view) {
    guarded([&] { product_.attach(view); });
    return true;
}
bool PageHandler::OnPageLoaded(const char16_t* url, IDispatch* document) {
    guarded([&] { product_.page_loaded(utf8(url), document); });
    return true;
}
bool PageHandler::OnBeforeNavigate(const char16_t*, IDispatch*) { return true; }
void PageHandler::OnCheckbox(const char16_t* id, bool checked) {
    guarded([&] { product_.checkbox(utf8(id), checked); });
}
void PageHandler::OnClick(const char16_t* rest) {
    guarded([&] { product_.click(utf8(rest)); });
}
void PageHandler::OnCallback(std::uintptr_t, std::intptr_t) {
    guarded([&] { product_.callback(); });
}
void PageHandler::OnPulse() {
    guarded([&] { product_.pulse(); });
}
void PageHandler::OnForwardedCommandLine(const char16_t* commandLine) {
    guarded([&] { product_.forwarded(commandLine ? std::u16string(commandLine) : std::u16string()); });
}
void PageHandler::OnCloseRequest() {
    guarded([&] { product_.close_host(); });
}

}  // namespace
}  // namespace backup

// Called on every scan of the installation: it only hands out the one product object,
// which starts nothing until the host activates it.
extern "C" __attribute__((visibility("default"))) IKelbrin* GetProduct() {
    try {
        static backup::BackupProduct* const product = new backup::BackupProduct();
        return product;
    } catch (...) {
        return nullptr;
    }
}
