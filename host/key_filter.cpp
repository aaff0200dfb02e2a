/*
 * Decides which key presses the view swallows. Ctrl+P is swallowed wherever the focus is. F5, and
 * Ctrl with S, A, O, 5, keypad 5 or percent, are swallowed only while the page has the focus.
 */
#include "host/key_filter.h"

#include <gdk/gdkkeysyms.h>

namespace host {

bool is_held_back(unsigned keyval, bool control, bool in_document) {
    // Printing is checked before the focus test, so Ctrl+P is held back even when a widget outside
    // the page has the keyboard.
    if (control && (keyval == GDK_KEY_p || keyval == GDK_KEY_P)) return true;
    if (!in_document) return false;
    if (keyval == GDK_KEY_F5) return true;
    if (!control) return false;
    switch (keyval) {
        case GDK_KEY_s: case GDK_KEY_S:
        case GDK_KEY_a: case GDK_KEY_A:
        case GDK_KEY_o: case GDK_KEY_O:
        case GDK_KEY_5: case GDK_KEY_KP_5:
        // Ctrl+Shift+5 on a US layout still is the 5 key.
        case GDK_KEY_percent:
            return true;
        default:
            return false;
    }
}

}  // namespace host
