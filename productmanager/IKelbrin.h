// The contract between the product manager, the host program and a product plug-in.
// A plug-in includes this header and nothing else of ours: it implements IKelbrin
// (and IPageHandler if it has pages) and exports
//     extern "C" IKelbrin* GetProduct();
// from a library that lies in a subfolder of the installation whose name it begins.
//
// The virtual operations stand in a fixed slot order that the host and the manager
// rely on; the slots nobody calls keep their places, so a plug-in fills all of them.
// Neither interface has a virtual destructor (it would take slot 0): the system never
// deletes a product or a page handler, so the destructor is protected and plain.
#pragma once

#include <cstdint>

#include <dlfcn.h>

// Window and event handles of the host's toolkit, passed through as opaque pointers
// (the same declarations the toolkit makes, so both headers may be included).
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
// The browser's current document as an automation object; may be null.
struct IDispatch;

// Private messages a product may send or post to the view it received through Attach.
inline constexpr std::uint32_t WM_PRODUCT_CALLBACK = 0x464;  // calls OnCallback(wParam, lParam)
inline constexpr std::uint32_t WM_PRODUCT_NAVIGATE = 0x465;  // wParam: page (const char16_t*), lParam: target or 0
inline constexpr std::uint32_t WM_PRODUCT_PULSE = 0x466;     // calls OnPulse()
inline constexpr std::uint32_t WM_PRODUCT_CALLBACK2 = 0x469; // calls OnCallback2(wParam, lParam)

// One message as the view sees it before handing it on to the browser.
struct ProductMessage {
    GtkWidget* window;      // the view the message is for
    std::uint32_t message;  // a private message number above, or a toolkit event kind
    std::uintptr_t wParam;
    std::intptr_t lParam;
    GdkEvent* event;        // the toolkit's event where there is one, else null
};

class IKelbrin {
public:
    // Slot 0: the host selects this product for display; programFolder ends in '/'.
    virtual bool Activate(const char16_t* programFolder) = 0;
    // Slot 1: a named sub-interface ("html" gives the IPageHandler), or null.
    virtual void* GetInterface(const char16_t* name) = 0;
    // Slot 2: the product's name; equals the name it is registered under.
    virtual const char16_t* GetName() = 0;
    // Slots 3 to 5: not called by the system; their meaning is the plug-in's own.
    virtual bool Reserved3() = 0;
    virtual bool Reserved4() = 0;
    virtual bool Reserved5() = 0;
    // Slot 6: the host ends normally.
    virtual bool Unload() = 0;

protected:
    ~IKelbrin() = default;
};

class IPageHandler {
public:
    // Slot 0: the host view's window (null if there is no view).
    virtual bool Attach(GtkWidget* view) = 0;
    // Slot 1: not called by the system.
    virtual bool Reserved1() = 0;
    // Slot 2: a page finished loading.
    virtual bool OnPageLoaded(const char16_t* url, IDispatch* document) = 0;
    // Slot 3: before each navigation; false cancels it.
    virtual bool OnBeforeNavigate(const char16_t* url, IDispatch* document) = 0;
    // Slot 4: a "checkbox:" link with its identifier and new state.
    virtual void OnCheckbox(const char16_t* id, bool checked) = 0;
    // Slot 5: a "click:" link, given the text after "click:".
    virtual void OnClick(const char16_t* rest) = 0;
    // Slots 6 and 7: WM_PRODUCT_CALLBACK and WM_PRODUCT_CALLBACK2, parameters unchanged.
    virtual void OnCallback(std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void OnCallback2(std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Slot 8: WM_PRODUCT_PULSE.
    virtual void OnPulse() = 0;
    // Slot 9: after each page load, the host process's own command line.
    virtual void OnCommandLine(const char16_t* commandLine) = 0;
    // Slot 10: a second launch forwarded its command line.
    virtual void OnForwardedCommandLine(const char16_t* commandLine) = 0;
    // Slot 11: not called by the system.
    virtual bool Reserved11() = 0;
    // Slot 12: the user asked to close the main window (the host keeps it open).
    virtual void OnCloseRequest() = 0;
    // Slot 13: every message the view pre-translates that the key filter let through.
    virtual bool OnPreTranslate(ProductMessage* message) = 0;

protected:
    ~IPageHandler() = default;
};

// The factory every plug-in exports under the plain name below.
using GetProductFunc = IKelbrin* (*)();
inline constexpr const char* kGetProductExport = "GetProduct";

// ---- Sending and posting messages to the view (see WM_PRODUCT_*) ----
// The host program exports the two functions named below. A plug-in finds them when it
// calls, so it links nothing of the host and still loads in other programs (where no
// view exists and the helpers do nothing). Either may be called from any thread; the
// handler always runs on the view's GUI thread.
extern "C" {
typedef int (*ProductPostMessageFunc)(GtkWidget* view, std::uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam);
typedef std::intptr_t (*ProductSendMessageFunc)(GtkWidget* view, std::uint32_t message,
                                                std::uintptr_t wParam, std::intptr_t lParam);
}
inline constexpr const char* kPostMessageExport = "QuorvexPostMessage";
inline constexpr const char* kSendMessageExport = "QuorvexSendMessage";

// Queues the message for the view and returns at once. False when this process has no
// host or `view` is not its view.
inline bool PostProductMessage(GtkWidget* view, std::uint32_t message, std::uintptr_t wParam = 0,
                               std::intptr_t lParam = 0) {
    const auto post =
        reinterpret_cast<ProductPostMessageFunc>(::dlsym(RTLD_DEFAULT, kPostMessageExport));
    return post && post(view, message, wParam, lParam) != 0;
}

// Runs the message's handler on the view's GUI thread, waits for it and returns its
// result (called on that thread, the handler runs at once). 0 when there is no host.
inline std::intptr_t SendProductMessage(GtkWidget* view, std::uint32_t message,
                                        std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    const auto send =
        reinterpret_cast<ProductSendMessageFunc>(::dlsym(RTLD_DEFAULT, kSendMessageExport));
    return send ? send(view, message, wParam, lParam) : 0;
}
