// The main window and its web view: first page, link dispatch, document complete,
// key filter, private messages, close box.
#include "host/product_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "host/html_document.h"
#include "host/key_filter.h"
#include "host/link_dispatch.h"
#include "host/paths.h"
#include "host/product_app.h"
#include "platform/com/com_ptr.h"
#include "platform/text/text.h"
#include "platform/ui/messages.h"

namespace host {
namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

// Our scripts run in a world of their own: page scripts can neither see nor forge them.
constexpr char script_world[] = "quorvex-host";
// Must equal the handler name used inside frame_script and the detail of the script-message signal
// in create.
constexpr char frame_handler[] = "quorvexFrames";
// Every document reports where it starts (before any script of the page runs) and,
// inside frames, when it has loaded: the main document's load is seen by the view.
constexpr char frame_script[] = R"JS((function () {
  var host = window.webkit.messageHandlers.quorvexFrames;
  var top = window === window.top;
  host.postMessage('start\n' + (top ? '1' : '0') + '\n' + location.href);
  if (!top) {
    window.addEventListener('load', function () {
      host.postMessage('loaded\n0\n' + location.href);
    });
  }
})();)JS";

// Null becomes empty text, since WebKit can report a null URI.
std::u16string u16(const char* text) { return text ? utf8_to_utf16(text) : std::u16string(); }

// A JavaScript string literal holding `text`.
std::string js_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// The address of the document the view shows. The view's own URI already names a
// load that was only asked for, even one that a handler will refuse.
std::string loaded_document_uri(WebKitWebView* web) {
    // The main resource is preferred; the view's URI is the fallback when the view has no main
    // resource or it reports no URI.
    WebKitWebResource* main = webkit_web_view_get_main_resource(web);
    const char* uri = main ? webkit_web_resource_get_uri(main) : nullptr;
    if (!uri) uri = webkit_web_view_get_uri(web);
    return uri ? uri : "";
}

}  // namespace

// Also serves as the DocumentSource of the document object, so the product's scripts reach this
// view's title, URI and script runner.
struct CProductView::Impl : DocumentSource {
    Impl(CProductView& owner, CProductApp& app) : owner(owner), app(app) {}
    // set_message_handler in create captured a reference to this object; clearing it stops private
    // messages from reaching it after destruction.
    ~Impl() {
        if (web) platform::ui::clear_message_handler(web);
    }

    CProductView& owner;
    CProductApp& app;
    GtkWidget* window = nullptr;
    GtkWidget* web = nullptr;
    com::com_ptr<IHtmlDocument> document;  // made when the first page commits
    // Set on each commit. Origin checks and reloads after a page-process crash read it.
    std::string committed_uri;
    std::string requested_uri;   // the last page asked for, until one commits
    bool foreign_frame = false;  // a frame from outside html/ is in the page
    // Times of recent reloads after a crash, oldest first, pruned to page_restart_span.
    std::deque<std::chrono::steady_clock::time_point> page_restarts;
    // Ends with '/' (set in create), as is_document_below requires.
    std::filesystem::path html_folder;

    // Identifies one key event, so that the second delivery of the same event can be recognised.
    struct KeySeen {
        GdkEventType type;
        guint32 time;
        guint keyval;
        guint16 code;
    };
    std::deque<KeySeen> keys_seen;

    // No reference is added; null until the first page commits.
    IDispatch* current_document() const { return document.get(); }

    // Host links act only for pages of the installation's html folder: any other page
    // (a web page, a stray file) could otherwise drive the product.
    bool trusted_origin() const {
        // foreign_frame is reset on each commit, so a page from html/ regains trust only once it
        // is a new document.
        return !foreign_frame && is_document_below(committed_uri, html_folder);
    }

    // ---- DocumentSource ----
    std::string document_uri() override { return committed_uri; }
    std::string document_title() override {
        // An empty text stands for a page with no title.
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(web));
        return title ? title : "";
    }
    // Blocks until the asynchronous evaluation finishes. A thrown script yields false with the
    // message in error; undefined and null yield true with an empty result.
    bool run_script(const std::string& code, std::string& result, std::string& error) override {
        struct Wait {
            bool done = false, ok = false;
            std::string value, error;
        } wait;
        // The callback writes into the stack-held Wait, which stays valid because this function
        // does not return before done is set.
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(web), code.data(), static_cast<gssize>(code.size()), nullptr,
            nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* failure = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), res, &failure);
                if (value) {
                    // Undefined and null leave value empty but still count as success.
                    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                        char* text = jsc_value_to_string(value);
                        w->value = text ? text : "";
                        g_free(text);
                    }
                    w->ok = true;
                    g_object_unref(value);
                } else {
                    // A failure without a GError still gets a generic message, so error is never
                    // empty on false.
                    w->error = failure ? failure->message : "script failed";
                }
                if (failure) g_error_free(failure);
                w->done = true;
            },
            &wait);
        // The caller waits for its answer; other events of the loop go on meanwhile.
        while (!wait.done) g_main_context_iteration(nullptr, TRUE);
        // Moved out before returning because wait lives on this stack frame.
        result = std::move(wait.value);
        error = std::move(wait.error);
        return wait.ok;
    }

    // ---- Events ----
    void document_complete(const std::u16string& url) {
        // Also runs for each frame that finishes loading, not only for the main document.
        if (IPageHandler* handler = app.page_handler())
            handler->OnPageLoaded(url.c_str(), current_document());
        // The handler is looked up again, so if OnPageLoaded switched product, the command line
        // goes to the new one.
        if (IPageHandler* handler = app.page_handler())
            handler->OnCommandLine(app.command_line().c_str());
    }

    // True when the decision was taken here.
    bool before_navigate(WebKitPolicyDecision* decision, const char* uri, bool new_window) {
        // The page handler may veto any navigation first, including host links, before they are
        // dispatched.
        const std::u16string url = u16(uri);
        if (IPageHandler* handler = app.page_handler()) {
            if (!handler->OnBeforeNavigate(url.c_str(), current_document())) {
                webkit_policy_decision_ignore(decision);
                return true;
            }
        }
        const LinkAction action = dispatch_link(url);
        if (action.kind == LinkAction::Kind::browse) {
            // Returning false leaves ordinary navigation in the view to WebKit's default handling.
            if (!new_window) return false;
            webkit_policy_decision_ignore(decision);  // no second windows
            return true;
        }
        // Host links are ignored before the origin check, so even a refused one never loads as an
        // address.
        webkit_policy_decision_ignore(decision);
        if (!trusted_origin()) {
            std::fprintf(stderr, "product: ignored %s from a page outside the installation: %s\n",
                         uri, committed_uri.c_str());
            return true;
        }
        switch (action.kind) {
            case LinkAction::Kind::app:
                // May switch the current product, and with it the handler used afterwards.
                app.ShowProduct(&owner, action.product);
                break;
            case LinkAction::Kind::checkbox:
                if (IPageHandler* handler = app.page_handler())
                    handler->OnCheckbox(action.id.c_str(), action.checked);
                break;
            case LinkAction::Kind::click:
                if (IPageHandler* handler = app.page_handler()) handler->OnClick(action.rest.c_str());
                break;
            case LinkAction::Kind::browse:
                break;
        }
        return true;
    }

    void frame_message(const std::string& text) {
        // "kind\ntop\nurl"
        const auto first = text.find('\n');
        // Both newlines must exist; a message with fewer is dropped below.
        const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
        if (second == std::string::npos) return;
        const std::string kind = text.substr(0, first);
        const bool top = text.substr(first + 1, second - first - 1) == "1";
        const std::string url = text.substr(second + 1);
        // Top-level messages are dropped: the main document's commit and finish come through
        // load-changed instead.
        if (top) return;
        if (kind == "start") {
            // about:blank and about:srcdoc frames belong to the page that made them.
            if (!url.starts_with("about:") && !is_document_below(url, html_folder))
                foreign_frame = true;
        } else if (kind == "loaded") {
            // A frame's load reports that frame's own URL to the handler, not the page's.
            document_complete(u16(url.c_str()));
        }
    }

    // The page runs in a process of its own; when that process dies (a crash, the
    // memory limit, a kill, a display it could not reach) the window would stay blank.
    // The page is loaded again in a fresh one, unless that keeps happening.
    void page_process_ended(WebKitWebProcessTerminationReason reason) {
        // Termination requested through the API is not treated as a failure.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
        const char* why =
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed";
        // A crash before any commit reloads the page that was asked for.
        const std::string uri = committed_uri.empty() ? requested_uri : committed_uri;
        const auto now = std::chrono::steady_clock::now();
        // Drops reloads older than the span. With the limit of 3 and the span of 60 s, a fourth
        // crash within a minute of three reloads is not reloaded.
        while (!page_restarts.empty() && now - page_restarts.front() > page_restart_span)
            page_restarts.pop_front();
        if (uri.empty() || page_restarts.size() >= page_restart_limit) {
            std::fprintf(stderr, "product: the page's process ended (%s); not loading it again\n",
                         why);
            return;
        }
        // Only reloads that are actually made are recorded.
        page_restarts.push_back(now);
        std::fprintf(stderr, "product: the page's process ended (%s); loading %s again\n", why,
                     uri.c_str());
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), uri.c_str());
    }
    // With page_restart_span, bounds reloads after crashes so a page that keeps killing its
    // process is not reloaded forever.
    static constexpr std::size_t page_restart_limit = 3;
    static constexpr std::chrono::seconds page_restart_span{60};

    // A key event the page did not use comes back to the window once more.
    bool seen_before(const GdkEventKey* event) {
        // A linear scan over at most 16 entries.
        for (const auto& k : keys_seen)
            if (k.type == event->type && k.time == event->time && k.keyval == event->keyval &&
                k.code == event->hardware_keycode)
                return true;
        keys_seen.push_back({event->type, event->time, event->keyval, event->hardware_keycode});
        // Keeps the 16 most recent events; an older repeat is no longer recognised and is handled
        // again.
        if (keys_seen.size() > 16) keys_seen.pop_front();
        return false;
    }

    // Ctrl+A in a text field of the page: the field's text, nothing else.
    static constexpr const char* select_field_text =
        "(function (e) {"
        " if (e && /^(INPUT|TEXTAREA)$/.test(e.tagName) && e.select) e.select();"
        " else if (e && e.isContentEditable) document.execCommand('selectAll');"
        "})(document.activeElement);";

    // Connected to both key-press and key-release; true stops GTK from passing the event on.
    bool key_event(GdkEventKey* event) {
        // A repeat delivery goes on untouched, so filtering and the handler's pre-translation run
        // once per event.
        if (seen_before(event)) return false;
        // Compares the window's focus widget with the web view itself.
        const bool in_document = gtk_window_get_focus(GTK_WINDOW(window)) == web;
        // Only presses are held back; the matching release still goes on.
        if (event->type == GDK_KEY_PRESS &&
            is_held_back(event->keyval, (event->state & GDK_CONTROL_MASK) != 0, in_document)) {
            // Selecting the whole page stays unavailable, but in a text field Ctrl+A
            // selects the field's text, as in every other field of the desktop.
            if (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A)
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web), select_field_text, -1,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            // Even for Ctrl+A the key is swallowed after the script, so the page never sees it.
            return true;
        }
        // Undo and redo of the page's text fields, as elsewhere on the desktop: the view
        // under GTK 3 binds no key to them.
        if (event->type == GDK_KEY_PRESS && in_document && (event->state & GDK_CONTROL_MASK)) {
            // Ctrl+Z undoes, while Ctrl+Y and Ctrl+Shift+Z redo.
            const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
            const char* command = nullptr;
            if ((event->keyval == GDK_KEY_z || event->keyval == GDK_KEY_Z) && !shift)
                command = WEBKIT_EDITING_COMMAND_UNDO;
            else if (event->keyval == GDK_KEY_y || event->keyval == GDK_KEY_Y ||
                     ((event->keyval == GDK_KEY_z || event->keyval == GDK_KEY_Z) && shift))
                command = WEBKIT_EDITING_COMMAND_REDO;
            if (command) {
                webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(web), command);
                return true;
            }
        }
        // Keys not handled above are offered to the product. Its answer is ignored, and the event
        // continues either way.
        if (IPageHandler* handler = app.page_handler()) {
            ProductMessage message{web, static_cast<std::uint32_t>(event->type), event->keyval,
                                   static_cast<std::intptr_t>(event->state),
                                   reinterpret_cast<GdkEvent*>(event)};
            handler->OnPreTranslate(&message);
        }
        return false;
    }

    // The handler is looked up once; the navigate case does not use it.
    std::intptr_t private_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        IPageHandler* handler = app.page_handler();
        switch (message) {
            case WM_PRODUCT_CALLBACK:
                if (handler) handler->OnCallback(wparam, lparam);
                break;
            case WM_PRODUCT_CALLBACK2:
                if (handler) handler->OnCallback2(wparam, lparam);
                break;
            case WM_PRODUCT_PULSE:
                if (handler) handler->OnPulse();
                break;
            case WM_PRODUCT_NAVIGATE: {
                // wparam is a UTF-16 page path relative to the product's html folder; lparam
                // optionally names a target frame.
                if (!app.m_pCurrentProduct || !wparam) break;
                const char16_t* name = app.m_pCurrentProduct->GetName();
                // The product name is checked again here because it becomes a path component.
                if (!name || !is_safe_product_name(name)) break;
                const auto* page = reinterpret_cast<const char16_t*>(wparam);
                const auto* target = reinterpret_cast<const char16_t*>(lparam);
                // Only "html" and the product name are resolved ignoring case; the page part is
                // appended as given.
                owner.navigate(resolve_no_case(app.GetProgramFolder(), {u"html", name}) /
                                   utf16_to_utf8(page),
                               target ? std::u16string_view(target) : std::u16string_view());
                break;
            }
            default:
                break;
        }
        return 0;
    }
};

// Impl keeps a reference to its owner so that app: links can hand this view to ShowProduct.
CProductView::CProductView(CProductApp& app) : impl_(std::make_unique<Impl>(*this, app)) {}
CProductView::~CProductView() = default;

GtkWidget* CProductView::handle() const { return impl_->web; }

// Must run before handle, navigate or any page event: the web view and window do not exist until
// then.
void CProductView::create() {
    Impl& d = *impl_;
    // The trailing '/' gives the form is_document_below needs for origin checks.
    d.html_folder = resolve_no_case(d.app.GetProgramFolder(), {u"html"}) / "";

    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), "Halvorn");
    gtk_window_set_default_size(GTK_WINDOW(d.window), 800, 560);
    gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The signal detail is the handler name, so only messages posted to quorvexFrames arrive here.
    g_signal_connect(content, (std::string("script-message-received::") + frame_handler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
                         char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                         static_cast<Impl*>(self)->frame_message(text ? text : "");
                         g_free(text);
                     }),
                     &d);
    // Registered in the same world as the script, so only the injected script can post to the
    // handler.
    webkit_user_content_manager_register_script_message_handler_in_world(content, frame_handler,
                                                                         script_world);
    // Injected into every frame at document start, so a frame reports itself before its own
    // scripts run.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        frame_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    d.web = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(d.window), d.web);
    gtk_widget_show(d.web);

    g_signal_connect(d.web, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         // Response decisions (whether to show or download) are left to WebKit.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri =
                             webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         // The new-window flag lets before_navigate refuse popups while ordinary
                         // links load normally.
                         return static_cast<Impl*>(self)->before_navigate(
                             decision, uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
                     }),
                     &d);
    g_signal_connect(d.web, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* web, WebKitLoadEvent event, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         // On each commit the URI is recorded and the frame flag reset. The
                         // document object is made once and reused for every later page.
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             impl->committed_uri = loaded_document_uri(web);
                             impl->foreign_frame = false;
                             if (!impl->document) impl->document.attach(create_html_document(impl));
                         } else if (event == WEBKIT_LOAD_FINISHED) {
                             // The main document's completion is reported with the committed URI.
                             impl->document_complete(u16(impl->committed_uri.c_str()));
                         }
                     }),
                     &d);
    g_signal_connect(d.web, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self) {
                         static_cast<Impl*>(self)->page_process_ended(reason);
                     }),
                     &d);
    // One handler for presses and releases; seen_before tells the deliveries apart by event type.
    auto on_key = +[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
        return static_cast<Impl*>(self)->key_event(event);
    };
    g_signal_connect(d.window, "key-press-event", G_CALLBACK(on_key), &d);
    g_signal_connect(d.window, "key-release-event", G_CALLBACK(on_key), &d);
    g_signal_connect(d.window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         if (IPageHandler* handler = static_cast<Impl*>(self)->app.page_handler())
                             handler->OnCloseRequest();
                         // The window stays open; the product may close it through its handler.
                         return TRUE;  // closing is the product's decision
                     }),
                     &d);
    // Destroying the window ends the GTK main loop.
    g_signal_connect(d.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);

    // Captures d by reference; the Impl destructor removes the handler.
    platform::ui::set_message_handler(d.web, [&d](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        return d.private_message(m, w, l);
    });
}

// Starts with the product named at start, otherwise with the installation's index page.
void CProductView::first_update() {
    CProductApp& app = impl_->app;
    if (!app.m_strStartProduct.empty())
        app.ShowProduct(this, app.m_strStartProduct);
    else
        navigate(resolve_no_case(app.GetProgramFolder(), {u"html", u"index.html"}));
}

void CProductView::set_title(std::u16string_view title) {
    gtk_window_set_title(GTK_WINDOW(impl_->window), utf16_to_utf8(title).c_str());
}

// Loads 16 and 32 pixel versions. A missing, unreadable or empty path gives an empty list, which
// clears the icon.
void CProductView::set_icon(const std::filesystem::path& icon_file) {
    GList* icons = nullptr;
    if (!icon_file.empty()) {
        for (int size : {16, 32}) {
            if (GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(icon_file.c_str(), size, size,
                                                                    FALSE, nullptr))
                icons = g_list_append(icons, icon);
        }
    }
    gtk_window_set_icon_list(GTK_WINDOW(impl_->window), icons);
    // The window keeps its own copy of the list and references, so the local list and pixbufs are
    // released here.
    g_list_free_full(icons, g_object_unref);
}

// Without a target the view loads the file directly and records it for crash reloads. With a
// target a script loads it, and requested_uri is left unchanged.
void CProductView::navigate(const std::filesystem::path& file, std::u16string_view target) {
    const std::string uri = file_uri(file);
    if (target.empty()) {
        impl_->requested_uri = uri;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl_->web), uri.c_str());
        return;
    }
    // The named frame of the page, else the whole view.
    const std::string code = "(function (u, n) {"
                             "  var f = document.getElementsByName(n);"
                             "  for (var i = 0; i < f.length; i++)"
                             "    if (f[i].tagName === 'IFRAME' || f[i].tagName === 'FRAME') {"
                             "      f[i].src = u; return;"
                             "    }"
                             "  window.location.href = u;"
                             "})(" + js_string(uri) + ", " + js_string(utf16_to_utf8(target)) + ");";
    // The script's result is not awaited.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(impl_->web), code.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// A hidden window stays hidden: only a visible one is restored and raised.
void CProductView::bring_to_front() {
    GtkWindow* window = GTK_WINDOW(impl_->window);
    if (!gtk_widget_get_visible(impl_->window)) return;  // showing it is the product's call
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

}  // namespace host
