// A product plug-in for the host's tests. Its name is its file's base name, so one
// library serves as several products. Every call it receives is appended, with its
// arguments, as one tab-separated line to the file named by QUORVEX_TEST_RECORD.
//   QUORVEX_TEST_REFUSE=TEXT  OnBeforeNavigate answers false for URLs containing TEXT
// Actions: click:post (messages from another thread), click:navigate (opens
// second.html), click:quit (ends the host's loop); a forwarded command line holding
// " eval CODE" runs CODE in the page, " shot PATH" saves the window as a PNG.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/text/text.h"
#include "productmanager/IKelbrin.h"

namespace {

using platform::text::utf16_to_utf8;

// Builds one product object per process and hands it out through GetProduct; the product gives its
// Pages handler to the host through GetInterface("html"). Each callback records itself through
// record() and then, for some calls, acts on the host. Pages keeps three pieces of state: the view
// passed to Attach, the id of the thread that called Attach, and the document from the last
// OnPageLoaded. Attach has to come first, or every handler records "other" as its thread and
// actions have no view to post to. A page has to load before eval can run any code.
std::string text(const char16_t* s) { return s ? utf16_to_utf8(s) : std::string("(null)"); }

// Asks the dynamic loader which file holds this very function, so each copy or link of the library
// gets its own name, e.g. "/opt/x/Foo.so" gives "Foo". If there is no '/', rfind gives npos and
// adding 1 wraps to 0, so the whole text is kept. If there is no '.', substr(0, npos) keeps all of
// it.
std::string own_name() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&own_name), &info);
    std::string file = info.dli_fname ? info.dli_fname : "Test.so";
    file = file.substr(file.rfind('/') + 1);
    return file.substr(0, file.rfind('.'));
}

// One write per line with O_APPEND: lines of several hosts never mix.
void record(const std::string& name, const std::string& call, const std::string& args = "") {
    // Without the variable nothing is recorded at all; a file that cannot be opened is skipped
    // without a word too.
    const char* path = std::getenv("QUORVEX_TEST_RECORD");
    if (!path) return;
    // For example, name "Foo", call "OnClick" and args "post" give "Foo\tOnClick\tpost\n"; with
    // empty args there is no trailing tab.
    const std::string line = name + "\t" + call + (args.empty() ? "" : "\t" + args) + "\n";
    // A file that does not exist yet is created readable and writable by its owner only.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// Calls a member of an automation object by name.
HRESULT call(IDispatch* object, const char16_t* member, WORD flags, VARIANT* args, UINT count,
             VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    // The member name is looked up again on every call; no DISPID is cached.
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // The arguments are passed by position only, with no named arguments.
    DISPPARAMS params{args, nullptr, count, 0};
    EXCEPINFO excep{};
    UINT arg_error = 0;
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &excep, &arg_error);
    // excep was zero-initialised, so any field Invoke left unfilled is still null when these frees
    // run.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
}

// A variant that is not a string gives empty text, so such a page title is recorded as empty.
std::string bstr_text(const VARIANT& v) {
    return v.vt == VT_BSTR ? utf16_to_utf8(com::bstr_view(v.bstrVal)) : std::string();
}

class Product;

class Pages : public IPageHandler {
public:
    explicit Pages(Product& product) : product_(product) {}
    bool Attach(GtkWidget* view) override;
    bool Reserved1() override { return false; }
    bool OnPageLoaded(const char16_t* url, IDispatch* document) override;
    bool OnBeforeNavigate(const char16_t* url, IDispatch* document) override;
    void OnCheckbox(const char16_t* id, bool checked) override;
    void OnClick(const char16_t* rest) override;
    void OnCallback(std::uintptr_t w, std::intptr_t l) override;
    void OnCallback2(std::uintptr_t w, std::intptr_t l) override;
    void OnPulse() override;
    void OnCommandLine(const char16_t* line) override;
    void OnForwardedCommandLine(const char16_t* line) override;
    bool Reserved11() override { return false; }
    void OnCloseRequest() override;
    bool OnPreTranslate(ProductMessage* message) override;

private:
    // Only the thread that last called Attach counts as "gui"; before Attach the id is
    // default-constructed, matches no thread, and gives "other".
    std::string gui() const { return std::this_thread::get_id() == gui_thread_ ? "gui" : "other"; }
    void eval(const std::string& code);
    void shot(const std::string& path);

    Product& product_;
    GtkWidget* view_ = nullptr;
    IDispatch* document_ = nullptr;  // the last page's document, held
    std::thread::id gui_thread_;
};

class Product : public IKelbrin {
public:
    // name_ is declared before pages_ and so is built first; pages_ only stores a reference to
    // this product.
    Product() : name_(platform::text::utf8_to_utf16(own_name())), pages_(*this) {}
    bool Activate(const char16_t* folder) override {
        record(name(), "Activate", text(folder));
        return true;
    }
    void* GetInterface(const char16_t* name) override {
        // Only the exact name "html" gives the page handler; a null name is treated as empty and
        // gets null.
        return std::u16string_view(name ? name : u"") == u"html" ? &pages_ : nullptr;
    }
    const char16_t* GetName() override { return name_.c_str(); }
    bool Reserved3() override { return false; }
    bool Reserved4() override { return false; }
    bool Reserved5() override { return false; }
    bool Unload() override {
        record(name(), "Unload");
        return true;
    }
    std::string name() const { return utf16_to_utf8(name_); }

private:
    std::u16string name_;
    Pages pages_;
};

bool Pages::Attach(GtkWidget* view) {
    view_ = view;
    gui_thread_ = std::this_thread::get_id();
    record(product_.name(), "Attach", view ? "view" : "null");
    // A null view is recorded as "null" and nothing is shown; otherwise the top-level window is
    // shown and brought to the front.
    if (view) {
        GtkWidget* top = gtk_widget_get_toplevel(view);
        gtk_widget_show(top);
        gtk_window_present(GTK_WINDOW(top));
    }
    return true;
}

bool Pages::OnPageLoaded(const char16_t* url, IDispatch* document) {
    // "-" stays as the title when there is no document; a title the call cannot read as a string
    // is recorded as empty.
    std::string title = "-";
    if (document) {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(call(document, u"title", DISPATCH_PROPERTYGET, nullptr, 0, &v)))
            title = bstr_text(v);
        VariantClear(&v);
        // The new document is AddRef'd before the old one is released, so the same document passed
        // twice stays alive.
        document->AddRef();
    }
    if (document_) document_->Release();
    document_ = document;
    record(product_.name(), "OnPageLoaded", text(url) + "\t" + title);
    return true;
}

bool Pages::OnBeforeNavigate(const char16_t* url, IDispatch* document) {
    const std::string u = text(url);
    record(product_.name(), "OnBeforeNavigate", u + "\t" + (document ? "doc" : "nodoc"));
    const char* refuse = std::getenv("QUORVEX_TEST_REFUSE");
    // An unset or empty variable refuses nothing; e.g. QUORVEX_TEST_REFUSE=second with
    // ".../second.html" gives false.
    return !(refuse && *refuse && u.find(refuse) != std::string::npos);
}

void Pages::OnCheckbox(const char16_t* id, bool checked) {
    record(product_.name(), "OnCheckbox", text(id) + "\t" + (checked ? "true" : "false"));
}

void Pages::OnClick(const char16_t* rest) {
    const std::string r = text(rest);
    record(product_.name(), "OnClick", r);
    if (r == "post") {
        GtkWidget* view = view_;
        // The thread copies the view pointer. In turn it posts a callback (11, 22), sends
        // callback2 (33, 44) and waits for its answer, records that answer from its own thread,
        // then posts a pulse. The handlers record through gui() which thread they ran on.
        std::thread([this, view] {
            PostProductMessage(view, WM_PRODUCT_CALLBACK, 11, 22);
            const std::intptr_t answer = SendProductMessage(view, WM_PRODUCT_CALLBACK2, 33, 44);
            record(product_.name(), "SendAnswered", std::to_string(answer));
            PostProductMessage(view, WM_PRODUCT_PULSE);
        }).detach();
    } else if (r == "navigate") {
        // Static, so the pointer stays valid after this call returns, because the host reads the
        // posted message later.
        static const char16_t page[] = u"second.html";
        PostProductMessage(view_, WM_PRODUCT_NAVIGATE, reinterpret_cast<std::uintptr_t>(page), 0);
    } else if (r == "quit") {
        gtk_main_quit();
    }
}

void Pages::OnCallback(std::uintptr_t w, std::intptr_t l) {
    record(product_.name(), "OnCallback", std::to_string(w) + "\t" + std::to_string(l) + "\t" + gui());
}
void Pages::OnCallback2(std::uintptr_t w, std::intptr_t l) {
    record(product_.name(), "OnCallback2", std::to_string(w) + "\t" + std::to_string(l) + "\t" + gui());
}
void Pages::OnPulse() { record(product_.name(), "OnPulse", gui()); }
void Pages::OnCommandLine(const char16_t* line) { record(product_.name(), "OnCommandLine", text(line)); }

void Pages::OnForwardedCommandLine(const char16_t* line) {
    const std::string l = text(line);
    record(product_.name(), "OnForwardedCommandLine", l);
    // For "x eval 1+1", at points at the space before "eval", and adding 6 skips " eval ", leaving
    // "1+1". A line may hold both an eval and a shot part.
    if (const auto at = l.find(" eval "); at != std::string::npos) eval(l.substr(at + 6));
    if (const auto at = l.find(" shot "); at != std::string::npos) shot(l.substr(at + 6));
}

void Pages::eval(const std::string& code) {
    // Needs a document from an earlier OnPageLoaded.
    if (!document_) {
        record(product_.name(), "Eval", "ERROR\tno document");
        return;
    }
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    arg.vt = VT_BSTR;
    arg.bstrVal = com::alloc_bstr_utf8(code);
    // Runs the code through the document's execScript method with the code as its only argument;
    // the result is read as a string.
    const HRESULT hr = call(document_, u"execScript", DISPATCH_METHOD, &arg, 1, &result);
    std::string value = SUCCEEDED(hr) ? bstr_text(result) : "ERROR";
    // Newlines and tabs become spaces so that the record stays one line with fixed fields.
    for (char& c : value)
        if (c == '\n' || c == '\t') c = ' ';
    record(product_.name(), "Eval", value);
    // Clearing arg frees the string allocated for it above.
    VariantClear(&arg);
    VariantClear(&result);
}

void Pages::shot(const std::string& path) {
    // Each step depends on the one before it. No view, an unrealised window, a failed capture or a
    // failed save each record ERROR.
    GtkWidget* top = view_ ? gtk_widget_get_toplevel(view_) : nullptr;
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    // Captures the whole top-level window, starting from its origin.
    GdkPixbuf* image = window ? gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                           gdk_window_get_height(window))
                              : nullptr;
    const bool saved = image && gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
    if (image) g_object_unref(image);
    record(product_.name(), "Shot", saved ? path : "ERROR");
}

void Pages::OnCloseRequest() { record(product_.name(), "OnCloseRequest"); }

bool Pages::OnPreTranslate(ProductMessage* message) {
    // Only key presses are recorded, with their key value in hex; true is answered for every
    // message, whether recorded or not.
    if (message && message->message == GDK_KEY_PRESS) {
        char keyval[16];
        std::snprintf(keyval, sizeof keyval, "0x%lx", static_cast<unsigned long>(message->wParam));
        record(product_.name(), "OnPreTranslate", keyval);
    }
    return true;
}

}  // namespace

// The exported C entry point; every call returns the same product, which is never freed.
extern "C" __attribute__((visibility("default"))) IKelbrin* GetProduct() {
    static Product* product = new Product;  // lives as long as the process
    return product;
}
