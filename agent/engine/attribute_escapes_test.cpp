/*
 * Checks the escaping four ways: against a case table shared with the engine, by round trips over
 * U+0001..U+00FF, where values are stored, and through commands and replies. command_dir decodes
 * the attributes of a reply, command_replicate escapes what it writes, check_reply decodes error
 * messages, and build_text refuses a NUL.
 */
#include "agent/engine/attribute_escapes.h"

#include <gtest/gtest.h>

#include "agent/engine/commands.h"
#include "agent/engine/exceptions.h"
#include "agent/engine/records.h"
#include "backupengine/attribute_escape_cases.h"
#include "platform/text/text.h"

namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

// What must never stand in an escaped value: its quotes, another attribute or element,
// or a line break in a log.
bool breaks_out(std::u16string_view escaped) {
    for (char16_t c : escaped) {
        if (c < 0x20 || c == 0x7f || c == u'"' || c == u'<' || c == u'>' || c == u'=') return true;
    }
    return false;
}

void expect_round_trip(const std::u16string& value) {
    const std::u16string escaped = bf::escape_attribute_value(value);
    EXPECT_FALSE(breaks_out(escaped)) << utf16_to_utf8(escaped);
    EXPECT_EQ(bf::decode_attribute_value(escaped), value) << utf16_to_utf8(escaped);
}

TEST(AttributeEscapes, SharedTableWithTheEngine) {
    for (const auto& c : backupengine::testing::attribute_escape_cases()) {
        const std::u16string value = utf8_to_utf16(c.value);
        const std::u16string escaped = utf8_to_utf16(c.escaped);
        EXPECT_EQ(bf::escape_attribute_value(value), escaped) << c.value;
        EXPECT_EQ(bf::decode_attribute_value(escaped), value) << c.escaped;
    }
}

// Every character U+0001..U+00FF alone, after a "%", and as the digits of what could be
// an escape, and every pair of them behind a "%": the value reads back as it was.
TEST(AttributeEscapes, EveryCharacterRoundTrips) {
    // Each value mixes `a` with '%' and hex digits, so sequences like "%3a", "%aD" and an already
    // escaped "%25" occur. The emoji checks that a surrogate pair passes through next to them.
    for (char16_t a = 1; a <= 0xff; ++a) {
        for (const std::u16string& value :
             {std::u16string{a}, std::u16string{u'%', a}, std::u16string{a, u'%'},
              std::u16string{u'%', u'3', a}, std::u16string{u'%', a, u'D'},
              std::u16string{u'x', a, u'%', u'2', u'5', a}, u"\U0001F600" + std::u16string{a}}) {
            expect_round_trip(value);
        }
        // Every pair after a "%" covers each three-unit sequence that could pose as an escape.
        for (char16_t b = 1; b <= 0xff; ++b) expect_round_trip(std::u16string{u'%', a, b, u'%'});
    }
}

// "%41" and the lower-case "%3d" are not the engine's escapes and stay as written. "%3D" becomes
// "=", "%22" becomes '"', and "%253D" is decoded once, to "%3D".
TEST(AttributeEscapes, OnlyTheEnginesEscapesAreUndoneWhereAValueIsStored) {
    const struct {
        std::u16string value, stored;
    } cases[] = {
        {u"plain <no escape>", u"plain <no escape>"},
        {u"%41 %3d 100%", u"%41 %3d 100%"},
        {u"x%3Dy%253D%22", u"x=y%3D\""},
    };
    bf::record_text text;
    for (const auto& c : cases) {
        bf::assign_decoded(text, c.value);
        EXPECT_EQ(text, c.stored);
    }
}

// Escapes are undone once, where values are stored, and written where values are written.
TEST(AttributeEscapes, RepliesAreDecodedAndCommandsEscaped) {
    bf::command_dir dir;
    dir.accept_reply(
        u"<dir directory=\"/pool/eq%3Ddir\"/>"
        u"<file kind=\"file\" mtime=\"5\" filename=\"pct%253D\"/>"
        u"<file kind=\"file\" mtime=\"6\" filename=\"q%22uote%3E %3Cerror \"/>");
    EXPECT_EQ(dir.directory, u"/pool/eq=dir");
    ASSERT_EQ(dir.files.size(), 2u);
    // Decoded once: the reply's "pct%253D" is stored as "pct%3D", not "pct=".
    EXPECT_EQ(dir.files[0].filename, u"pct%3D");
    EXPECT_EQ(dir.files[1].filename, u"q\"uote> <error ");
    EXPECT_EQ(dir.files[1].mtime, 6);

    bf::command_replicate replicate;
    replicate.src = u"/pool/" + dir.files[0].filename.str();
    replicate.dst = u"/back/" + dir.files[1].filename.str();
    // Escaping the stored names again gives back exactly the forms the reply used.
    EXPECT_EQ(replicate.build_text(),
              u"<replicate src=\"/pool/pct%253D\" dst=\"/back/q%22uote%3E %3Cerror \"/>");

    try {
        bf::check_reply(u"<error result=\"5104\" msg=\"not found: /pool/a%3Db\"/>");
        ADD_FAILURE() << "no error";
    } catch (const bf::cdp_error& e) {
        // The message reads "result:msg", with msg decoded.
        EXPECT_STREQ(e.what(), "5104:not found: /pool/a=b");
    }
}

TEST(AttributeEscapes, NulCannotBeSent) {
    bf::command_purge_file purge;
    // The length 10 is given because the literal holds a NUL, which would otherwise end the
    // string.
    purge.filename = std::u16string(u"/pool/a\0/b", 10);
    try {
        (void)purge.build_text();
        ADD_FAILURE() << "built";
    } catch (const bf::invalid_command& e) {
        EXPECT_STREQ(e.what(), "attribute \"filename\" contains a NUL character");
    }
}

}  // namespace
