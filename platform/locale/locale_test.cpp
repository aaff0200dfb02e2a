/*
 * Checks that SystemDefaultThreadLocale changes the thread's setting for its lifetime and puts
 * back exactly the earlier one: when nested, when left by an exception, and on the "C" fallback.
 */
#include "platform/locale/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::locale::SystemDefaultThreadLocale;
using platform::locale::thread_locale;

TEST(SystemDefaultThreadLocale, SwitchesForItsLifetimeAndRestoresNestedSettings) {
    const auto original = thread_locale();
    {
        SystemDefaultThreadLocale outer;
        const auto outer_setting = thread_locale();
        // Each object builds a new locale, so even a nested one gives a setting different from the
        // one before it.
        EXPECT_NE(outer_setting, original);
        {
            SystemDefaultThreadLocale inner;
            EXPECT_NE(thread_locale(), outer_setting);
        }
        EXPECT_EQ(thread_locale(), outer_setting);
    }
    EXPECT_EQ(thread_locale(), original);
}

TEST(SystemDefaultThreadLocale, RestoresWhenLeftByAnException) {
    const auto original = thread_locale();
    try {
        SystemDefaultThreadLocale scope;
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(thread_locale(), original);
}

TEST(SystemDefaultThreadLocale, FallsBackWhenTheEnvironmentNamesAMissingLocale) {
    const char* saved = getenv("LC_ALL");
    std::string saved_value = saved ? saved : "";
    // newlocale fails for this name, so the object falls back to "C". LC_ALL is saved before and
    // restored or removed afterwards.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    const auto original = thread_locale();
    {
        SystemDefaultThreadLocale scope;
        EXPECT_NE(thread_locale(), original);
    }
    EXPECT_EQ(thread_locale(), original);
    if (saved) {
        setenv("LC_ALL", saved_value.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
