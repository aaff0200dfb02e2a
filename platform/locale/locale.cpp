/*
 * Switches the calling thread's locale with the POSIX uselocale calls. The constructor saves the
 * current setting, builds a locale from the environment (or "C" when that fails) and switches to
 * it. The destructor switches back first and only then frees the locale it built, so that locale
 * is never freed while still in use.
 */
#include "platform/locale/locale.h"

#include <locale.h>

namespace platform::locale {

LocaleId thread_locale() {
    return uselocale(static_cast<locale_t>(0));
}

SystemDefaultThreadLocale::SystemDefaultThreadLocale()
    : previous_(uselocale(static_cast<locale_t>(0))), system_default_(nullptr) {
    locale_t system_default = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (system_default == static_cast<locale_t>(0)) {
        // The environment may name a locale that is not installed.
        system_default = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }
    if (system_default != static_cast<locale_t>(0)) {
        system_default_ = system_default;
        uselocale(system_default);
    }
}

SystemDefaultThreadLocale::~SystemDefaultThreadLocale() {
    uselocale(static_cast<locale_t>(previous_));
    if (system_default_ != nullptr) {
        freelocale(static_cast<locale_t>(system_default_));
    }
}

}  // namespace platform::locale
