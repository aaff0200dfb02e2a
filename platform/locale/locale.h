#pragma once
// The calling thread's locale: the per-thread setting that, when present, overrides
// the process's locale for the run-time's text functions.

namespace platform::locale {

// Identity of a thread locale setting; equal values are the same setting.
using LocaleId = const void*;

// The calling thread's current locale setting.
LocaleId thread_locale();

// Switches the calling thread to the system default locale (the one the
// environment names; the "C" locale when it names none that exists) for the
// lifetime of the object, and puts back the setting found at construction when it
// ends.
class SystemDefaultThreadLocale {
public:
    SystemDefaultThreadLocale();
    ~SystemDefaultThreadLocale();
    SystemDefaultThreadLocale(const SystemDefaultThreadLocale&) = delete;
    SystemDefaultThreadLocale& operator=(const SystemDefaultThreadLocale&) = delete;

private:
    void* previous_;
    void* system_default_;
};

}  // namespace platform::locale
