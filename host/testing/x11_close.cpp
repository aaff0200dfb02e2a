// Kept apart: the X headers' macros clash with other headers.
#include "host/testing/x11_close.h"

#include <X11/Xlib.h>

namespace host::testing {

// Builds the WM_PROTOCOLS/WM_DELETE_WINDOW client message on a display connection of its own, and
// gives false when there is no display. window_id is read as decimal text, and std::stoul throws
// on text that is not a number. XFlush sends the event before the connection closes.
bool send_close_request(const std::string& window_id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window_id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace host::testing
