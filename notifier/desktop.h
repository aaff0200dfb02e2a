#pragma once
// The notifier's face on the desktop: a tray icon with a menu, and notifications. The
// toolkit and the session bus stay behind this interface.
#include <functional>
#include <memory>
#include <string>

#include "notifier/protection_monitor.h"

namespace notifier {

struct desktop_actions {
    std::function<void()> open_pages;
    std::function<void()> pause;
    std::function<void()> resume;
    std::function<void()> quit;
};

class desktop {
  public:
    virtual ~desktop() = default;
    virtual void show_state(protection_state state, const std::string& summary) = 0;
    // Shows a notification; says on standard error when it cannot.
    virtual void notify(const notification& n) = 0;
};

// A tray icon when `with_tray` (its state icons are looked up in `icon_folder` before
// the icon theme; menu items call `actions`), else notifications only. Call from the
// toolkit's thread after it was initialised (notifications only: after none).
std::unique_ptr<desktop> make_desktop(const desktop_actions& actions,
                                      const std::string& icon_folder, bool with_tray);

}  // namespace notifier
