/*
 * Table-driven check of is_held_back. Each row gives a key symbol, Ctrl, page focus and the
 * expected answer. The rows cover Ctrl+P outside the page, F5 with and without Ctrl, and editing
 * keys such as Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Insert that must pass through.
 */
#include "host/key_filter.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace host {
namespace {

TEST(KeyFilter, HeldBackKeysByPlace) {
    struct Case {
        unsigned keyval;
        bool control, in_document, held;
    };
    // Rows come in pairs that differ in one flag, e.g. Ctrl+S with focus (held) against Ctrl+S
    // without it (passed), so a wrong branch order shows up.
    const Case cases[] = {
        {GDK_KEY_p, true, false, true},  {GDK_KEY_P, true, true, true},
        {GDK_KEY_p, false, true, false}, {GDK_KEY_F5, false, true, true},
        {GDK_KEY_F5, true, true, true},  {GDK_KEY_F5, false, false, false},
        {GDK_KEY_s, true, true, true},   {GDK_KEY_s, true, false, false},
        {GDK_KEY_s, false, true, false}, {GDK_KEY_A, true, true, true},
        {GDK_KEY_o, true, true, true},   {GDK_KEY_5, true, true, true},
        {GDK_KEY_KP_5, true, true, true}, {GDK_KEY_KP_5, false, true, false},
        {GDK_KEY_c, true, true, false},  {GDK_KEY_v, true, true, false},
        {GDK_KEY_x, true, true, false},  {GDK_KEY_Insert, true, true, false},
        {GDK_KEY_F6, false, true, false}, {GDK_KEY_4, true, true, false},
    };
    // The key value in hex and both flags go into the failure message, which identifies the
    // failing row.
    for (const auto& c : cases)
        EXPECT_EQ(is_held_back(c.keyval, c.control, c.in_document), c.held)
            << std::hex << c.keyval << " ctrl=" << c.control << " doc=" << c.in_document;
}

}  // namespace
}  // namespace host
