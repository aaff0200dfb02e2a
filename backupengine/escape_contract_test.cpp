// The escaping of attribute values is one contract between the engine and the agent:
// the engine's routines (UTF-8) and the agent's (UTF-16) write and read every value alike.
#include <gtest/gtest.h>

#include "agent/engine/attribute_escapes.h"
#include "backupengine/attribute_escape_cases.h"
#include "backupengine/reply_element.h"
#include "platform/text/text.h"

namespace backupengine {
namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

TEST(EscapeContract, SharedTable) {
    for (const auto& c : testing::attribute_escape_cases()) {
        EXPECT_EQ(escape_attribute_value(c.value), c.escaped) << c.value;
        EXPECT_EQ(decode_engine_escapes(c.escaped), c.value) << c.escaped;
    }
}

// UTF-8 text of the characters U+0001..U+00FF, two at a time around a "%": the agent
// escapes and decodes exactly as the engine does, also texts the engine never wrote.
TEST(EscapeContract, AgentAndEngineAgreeOnEveryCharacter) {
    for (char16_t a = 1; a <= 0xff; ++a) {
        for (char16_t b = 1; b <= 0xff; ++b) {
            for (const std::u16string& wide :
                 {std::u16string{u'%', a, b}, std::u16string{a, u'%', b},
                  std::u16string{a, b, u'%', u'3', u'D'}}) {
                const std::string utf8 = utf16_to_utf8(wide);
                ASSERT_EQ(utf16_to_utf8(bf::escape_attribute_value(wide)),
                          escape_attribute_value(utf8))
                    << utf8;
                ASSERT_EQ(utf16_to_utf8(bf::decode_attribute_value(wide)),
                          decode_engine_escapes(utf8))
                    << utf8;
            }
        }
    }
}

}  // namespace
}  // namespace backupengine
