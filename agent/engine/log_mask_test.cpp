#include "agent/engine/log_mask.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace bf::logging {
namespace {

// Each case maps an input to its masked output. Quoted password values of any case run to their
// closing quote, even past spaces, "/" and ">". An unclosed quote is masked to the end of the
// text. Bare values stop at "/" or "&". The token is masked up to its ";". The word password used
// as a value is left alone, and an empty text stays empty.
TEST(MaskedSecrets, HidesPasswordValuesAndTheTokenAndKeepsTheRest) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"<response username=\"u\" password=\"p w/>x\"/>",
         u"<response username=\"u\" password=\"***\"/>"},
        {u"<passwordfile username=\"u\" password=\"\" idstr=\"i\"/>",
         u"<passwordfile username=\"u\" password=\"***\" idstr=\"i\"/>"},
        {u"<x EncryptedPassword=\"e\" PASSWORD=s/>", u"<x EncryptedPassword=\"***\" PASSWORD=***/>"},
        {u"<x password=\"open", u"<x password=\"***"},
        {u"<passwordfile username=\"password\"/>", u"<passwordfile username=\"password\"/>"},
        {u"http://127.0.0.1:9003/FILEPATH=T0K3N;/G4/fpa.cgi",
         u"http://127.0.0.1:9003/FILEPATH=***;/G4/fpa.cgi"},
        {u"/fpa.cgi?command=<response password=\"a%26b\"/>&date=x",
         u"/fpa.cgi?command=<response password=\"***\"/>&date=x"},
        {u"/fpa.cgi?command=<response password=a%26b/>", u"/fpa.cgi?command=<response password=***/>"},
        {u"<status LocalStatus=\"Running\"/>", u"<status LocalStatus=\"Running\"/>"},
        {u"", u""},
        {u"password=", u"password=***"},
    };
    for (const auto& c : cases) {
        // The texts are compared as UTF-8, so a failure prints readable text.
        EXPECT_EQ(platform::text::utf16_to_utf8(masked_secrets(c.in)),
                  platform::text::utf16_to_utf8(c.out));
    }
}

}  // namespace
}  // namespace bf::logging
