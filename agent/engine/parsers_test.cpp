/*
 * Tests the engine's text cutting on fixed inputs and against itself. Parameterised cases pin down
 * find_elements and get_attribute on small texts, including unclosed elements and quotes. The
 * attribute cases also check that attribute_view and marked_value_at cut the same value.
 * cut_elements is checked per tag against find_elements on the same text, for two, four and
 * seventy tags. check_reply is tested on its own; then throw_for_marks, fed the marks cut_elements
 * noted, must reach check_reply's verdict for every reply.
 */
#include "agent/engine/parsers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "agent/engine/exceptions.h"
#include "agent/engine/testing/reply_verdict.h"

namespace {

using Texts = std::vector<std::u16string>;

// One find_elements case: `name` becomes the test's name suffix, and `expected` lists the elements
// in text order.
struct cut_case {
    const char* name;
    std::u16string text;
    std::u16string tag;
    Texts expected;
};

class FindElements : public testing::TestWithParam<cut_case> {};

// Compares whole vectors, so both the count and the order of the elements must match.
TEST_P(FindElements, CutsElementsUpToTheNextClosing) {
    EXPECT_EQ(bf::find_elements(GetParam().text, GetParam().tag), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindElements,
    testing::Values(cut_case{"ThreeInTextOrder",
                             u"<dir directory=\"/a\"><file filename=\"1\"/><file filename=\"2\"/>"
                             u"<other x=\"1\"/><file filename=\"3\"/></dir>",
                             u"file",
                             {u"<file filename=\"1\"", u"<file filename=\"2\"",
                              u"<file filename=\"3\""}},
                    cut_case{"NoneFound", u"<dir directory=\"/a\"/>", u"file", {}},
                    cut_case{"TagMustBeFollowedBySpace",
                             u"<files a=\"1\"/><file>x</file><file a=\"2\"/>",
                             u"file",
                             {u"<file a=\"2\""}},
                    cut_case{"ContentRunsToNextClosing",
                             u"<file a=\"1\">text<b c=\"2\"/>tail",
                             u"file",
                             {u"<file a=\"1\">text<b c=\"2\""}},
                    cut_case{"UnclosedRunsToEnd",
                             u"<file a=\"1\"/><file a=\"2\" b=\"3\"",
                             u"file",
                             {u"<file a=\"1\"", u"<file a=\"2\" b=\"3\""}},
                    cut_case{"EmptyTagGivesWholeText", u"<a b=\"1\"/>", u"", {u"<a b=\"1\"/>"}},
                    cut_case{"EmptyText", u"", u"file", {}}),
    [](const testing::TestParamInfo<cut_case>& info) { return std::string(info.param.name); });

TEST(CutElements, GivesPerTagWhatFindElementsGives) {
    // Each text is built where a one-pass walk could part from a per-tag search. These are
    // overlapping openings, a tag ("action") that is a prefix of another ("action-chain"), a "/>"
    // before any opening, a lone "<" and empty text.
    const std::u16string texts[] = {
        u"<action a=\"1\"/><action-chain b=\"2\"/><rule-chain c=\"3\"/><action d=\"4\"/>",
        // A second opening before the first element's "/>" is inside it, not an element.
        u"<action a=\"1\" <action b=\"2\"/><action-chain x=\"<action c=\"/>",
        u"<rule-chain c=\"3\"/><action unclosed=\"1\" <action-chain d=\"4\"",
        // Closings: right after the tag, ">" alone, "/" and ">" apart, one at the start.
        u"/><action /><action a=\"x>y\" b=\"/ >\"/><rule-chain/><rule-chain >/>",
        u"<action-chain a=\"<rule-chain b=\"1\"/>\"/><action",
        u"<",
        u"",
    };
    // The empty tag is among them, so cut_elements must also give the whole text as one element
    // for it.
    const std::u16string_view tags[] = {u"action", u"action-chain", u"rule-chain", u""};
    for (const auto& text : texts) {
        // One vector per tag, as cut_elements requires; the array converts to the span it takes.
        std::vector<std::u16string_view> cut[std::size(tags)];
        bf::cut_elements(text, tags, cut);
        for (std::size_t i = 0; i < std::size(tags); ++i) {
            // The range-for binds to the array's elements, so &text - texts is the index of the
            // text.
            SCOPED_TRACE(testing::Message() << "text " << &text - texts << " tag " << i);
            EXPECT_EQ(Texts(cut[i].begin(), cut[i].end()), bf::find_elements(text, tags[i]));
        }
    }
}

TEST(CutElements, ManyTagsGiveWhatFindElementsGives) {
    // Seventy distinct names, more than 64. For example, i = 0 gives "tA", i = 51 gives "tZx" and
    // i = 53 gives "tBxx".
    std::vector<std::u16string> names;
    for (int i = 0; i < 70; ++i)
        names.push_back(u"t" + std::u16string(1, char16_t(u'A' + i % 26)) +
                        std::u16string(std::size_t(i / 26), u'x'));
    const std::vector<std::u16string_view> tags(names.begin(), names.end());
    // "tA" is tags[0], "tBxx" tags[53] and "tZx" tags[51]. The "<tA " inside the tBxx element is
    // still a tA element, because each tag's elements are cut independently.
    const std::u16string text = u"<tA a=\"1\"/><tBxx b=\"2\" <tA c=\"3\"/><tZx d/><tA e";
    std::vector<std::vector<std::u16string_view>> cut(tags.size());
    bf::cut_elements(text, tags, cut);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tag " << i);
        EXPECT_EQ(Texts(cut[i].begin(), cut[i].end()), bf::find_elements(text, tags[i]));
    }
    // The three tA elements are "<tA a=\"1\"", "<tA c=\"3\"" (inside tBxx's element) and the
    // unclosed "<tA e".
    EXPECT_EQ(cut[0].size(), 3u);
}

struct attribute_case {
    const char* name;
    std::u16string text;
    std::u16string key;
    std::u16string expected;
};

class GetAttribute : public testing::TestWithParam<attribute_case> {};

// The same case is run through the copying and the view form, and then through the read pass's
// cut.
TEST_P(GetAttribute, FindsTheFirstKeyEquals) {
    EXPECT_EQ(bf::get_attribute(GetParam().text, GetParam().key), GetParam().expected);
    EXPECT_EQ(bf::attribute_view(GetParam().text, GetParam().key), GetParam().expected);
    // The read pass's cut of the same value also tells whether it holds a "%".
    const std::u16string_view text = GetParam().text;
    // A plain search for key + "=" also hits the tail of a longer key, as get_attribute does, so
    // it yields the start get_attribute reads from. In TailOfLongerKeyComesFirst it finds "name="
    // inside "quota.name=".
    const std::size_t at = text.find(std::u16string(GetParam().key) + u"=");
    // Missing and KeyWithoutEquals have no key + "=", so only the first two checks apply to them.
    if (at == std::u16string_view::npos) return;
    const bf::marked_value marked = bf::marked_value_at(text, at + GetParam().key.size() + 1);
    EXPECT_EQ(marked.text, GetParam().expected);
    // For example, "a%bc" unclosed is cut to "a%b", which still holds the "%", while "ab%" is cut
    // to "ab", which does not.
    EXPECT_EQ(marked.percent, GetParam().expected.find(u'%') != std::u16string_view::npos);
}

// For unclosed quotes, the value loses the text's last unit: "abcdef" gives "abcde", and "x" gives
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetAttribute,
    testing::Values(
        attribute_case{"Quoted", u"<rule name=\"Group1\" selBy=\"x\"", u"name", u"Group1"},
        attribute_case{"TailOfLongerKeyComesFirst", u"<rule quota.name=\"q\" name=\"n\"", u"name",
                       u"q"},
        attribute_case{"LongerKeyExact", u"<rule quota.name=\"q\" name=\"n\"", u"quota.name", u"q"},
        attribute_case{"FirstOccurrenceWins", u"<a k=\"1\" k=\"2\"", u"k", u"1"},
        attribute_case{"Missing", u"<a k=\"1\"", u"x", u""},
        attribute_case{"KeyWithoutEquals", u"<a name name2=\"v\"", u"name", u""},
        attribute_case{"UnquotedEndsAtSpace", u"<a k=abc def", u"k", u"abc"},
        attribute_case{"UnquotedEndsAtSlash", u"<a k=abc/def", u"k", u"abc"},
        attribute_case{"UnquotedEndsAtGreater", u"<a k=abc>def", u"k", u"abc"},
        attribute_case{"UnquotedRunsToEnd", u"<a k=abc", u"k", u"abc"},
        attribute_case{"QuotedHoldsSpaceSlashGreater", u"<a k=\"a b/c>d\" x=1", u"k", u"a b/c>d"},
        attribute_case{"UnclosedQuoteDropsLastCharacter", u"<a k=\"abcdef", u"k", u"abcde"},
        attribute_case{"UnclosedQuoteAtEnd", u"<a k=\"", u"k", u""},
        attribute_case{"UnclosedQuoteOneCharacter", u"<a k=\"x", u"k", u""},
        attribute_case{"EqualsAtEnd", u"<a k=", u"k", u""},
        attribute_case{"EmptyQuoted", u"<a k=\"\" j=\"2\"", u"k", u""},
        attribute_case{"NoEntityDecoding", u"<a k=\"&amp;&lt;\"", u"k", u"&amp;&lt;"},
        attribute_case{"PercentQuoted", u"<a k=\"x%3Dy\" j=1", u"k", u"x%3Dy"},
        attribute_case{"PercentUnquoted", u"<a k=5%25 j", u"k", u"5%25"},
        attribute_case{"PercentAfterTheValue", u"<a k=\"ab\" j=\"%\"", u"k", u"ab"},
        attribute_case{"UnclosedPercentDropped", u"<a k=\"ab%", u"k", u"ab"},
        attribute_case{"UnclosedPercentKept", u"<a k=\"a%bc", u"k", u"a%b"}),
    [](const testing::TestParamInfo<attribute_case>& info) {
        return std::string(info.param.name);
    });

// A re-login page as check_reply recognises it; the sentence inside must keep its trailing space.
const std::u16string relogin =
    u"<html><p>The connection to the Quorvex Engine, gui needs to be re-established. "
    u"Please log in.</p></html>";

TEST(CheckReply, PassesOrdinaryReplies) {
    EXPECT_NO_THROW(bf::check_reply(u""));
    EXPECT_NO_THROW(bf::check_reply(u"<status LocalStatus=\"Running\"/>"));
    // Neither "<errors " nor "<error>" is "<error " followed by attributes, so neither counts as
    // an error element.
    EXPECT_NO_THROW(bf::check_reply(u"<errors a=\"1\"/><error>x</error>"));
    // The sentence counts only with its trailing space.
    EXPECT_NO_THROW(bf::check_reply(
        u"<p>The connection to the Quorvex Engine, gui needs to be re-established."));
}

TEST(CheckReply, ErrorElementGivesResultColonMsg) {
    // Each reply with the what() text expected of the cdp_error it throws.
    struct {
        std::u16string reply;
        std::string expected;
    } const cases[] = {
        {u"<reply/><error result=\"5101\" msg=\"busy\"/>", "5101:busy"},
        {u"<error result=\"7\" msg=\"first\"/><error result=\"8\" msg=\"second\"/>", "7:first"},
        {u"<error other=\"1\"/>", ":"},
        {u"<error result=\"12\" msg=\"Ordner \u00e4 fehlt\"/>", "12:Ordner \xc3\xa4 fehlt"},
        {u"<error result=\"1\" msg=\"x\"/>" + relogin, "1:x"},
        {relogin + u"<error result=\"2\" msg=\"y\"/>", "2:y"},
    };
    // The cases cover an error with neither key (":"), a non-ASCII msg (which comes out as UTF-8),
    // and an error element before or after a re-login page, where the error wins in both orders.
    for (const auto& c : cases) {
        try {
            bf::check_reply(c.reply);
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const bf::cdp_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

TEST(CheckReply, BusyResultReadsAsTheNumber) {
    try {
        bf::check_reply(u"<error result=\"5101\" msg=\"Server busy\"/>");
        FAIL();
    } catch (const bf::cdp_error& e) {
        // what() starts with the number, so std::stoi reads 5101 and stops at the ":".
        EXPECT_EQ(std::stoi(e.what()), 5101);
        EXPECT_EQ(std::string(e.what()).rfind("5101:", 0), 0u);
    }
}

TEST(CheckReply, ReloginPageThrowsHtmlPageError) {
    try {
        bf::check_reply(relogin);
        FAIL();
    } catch (const bf::cdp_html_page_error& e) {
        EXPECT_STREQ(e.what(), "Invalid tonen number found");
    }
}

// The walk that cuts a reply's lists also notes what the reply check looks for; its
// verdict must be the check's, with few tags and beyond the walk's 64.
TEST(CutElements, MarksGiveTheReplyChecksVerdict) {
    // These include an "<error " inside another element's attribute, and the re-login sentence
    // without its trailing space. Whatever check_reply decides for each is the verdict to match.
    const std::u16string replies[] = {
        u"",
        u"<status LocalStatus=\"Running\"/>",
        u"<errors a=\"1\"/><error>x</error><file a=\"1\"/>",
        u"<file a=\"1\"/><error result=\"5101\" msg=\"busy\"/>",
        u"<error result=\"7\" msg=\"first\"/><error result=\"8\" msg=\"second\"/>",
        u"<file a=\"<error result=\"3\" msg=\"inside\"/>",
        relogin,
        relogin + u"<error result=\"2\" msg=\"y\"/>",
        u"<p>The connection to the Quorvex Engine, gui needs to be re-established.",
        u"<",
    };
    // How a run ended, with the error's text.
    const auto verdict = [](const auto& run) {
        // verdict_of reports how the run ended and fills `message`; both go into one string, so
        // two runs compare in a single EXPECT_EQ.
        std::string message;
        const auto how = bf::testing::verdict_of(run, message);
        return std::to_string(how) + " " + message;
    };
    // The names "tx", "txx", … occur in no reply. The last one is replaced by "file", so the one
    // tag found in the replies sits past position 64.
    std::vector<std::u16string> many_names;
    for (int i = 0; i < 70; ++i) many_names.push_back(u"t" + std::u16string(std::size_t(i + 1), u'x'));
    many_names.back() = u"file";
    const std::vector<std::u16string_view> many(many_names.begin(), many_names.end());
    const std::u16string_view few[] = {u"file", u"action"};
    for (const auto& reply : replies) {
        SCOPED_TRACE(testing::Message() << "reply " << &reply - replies);
        const std::string expected = verdict([&] { bf::check_reply(reply); });
        // Each reply is cut with both tag sets, and each marks must give check_reply's verdict.
        for (const auto tags : {std::span<const std::u16string_view>(few),
                                std::span<const std::u16string_view>(many)}) {
            std::vector<std::vector<std::u16string_view>> cut(tags.size());
            bf::reply_marks marks;
            bf::cut_elements(reply, tags, cut, &marks);
            EXPECT_EQ(verdict([&] { bf::throw_for_marks(reply, marks); }), expected)
                << tags.size() << " tags";
        }
    }
}

}  // namespace
