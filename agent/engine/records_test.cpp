/*
 * Tests how records are read from and written to element attribute text, driving each record kind
 * through its field table from fields_of. read_pass and read_record fill fields from "key=value"
 * attributes. write_pass and attribute_text_of emit the defined fields, and write_pass also turns
 * undefined texts into empty ones. read_list rebuilds a vector from several elements and stops
 * with an exception when an element holds an error or the relogin page. A typed round trip over
 * every record kind checks that each table entry is bound to its own member.
 */
#include "agent/engine/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/engine/exceptions.h"

namespace {

using bf::field_type;

// Texts of a record's defined fields as "key=value" lines, numbers in decimal; used to
// compare records of any kind through their tables.
template <class Record>
std::vector<std::u16string> field_values(const Record& r) {
    // Text fields are appended directly and leave number empty, so the final append adds nothing
    // for them. Numeric fields go through std::to_string, so 42 becomes "key=42".
    std::vector<std::u16string> out;
    for (const auto& f : bf::fields_of<Record>()) {
        std::u16string line(f.key);
        line += u'=';
        std::string number;
        switch (f.type) {
            case field_type::text:
                line += r.*f.text;
                break;
            case field_type::int32:
                number = std::to_string(r.*f.int32);
                break;
            case field_type::int64:
                number = std::to_string(r.*f.int64);
                break;
            case field_type::uint64:
                number = std::to_string(r.*f.uint64);
                break;
        }
        line.append(number.begin(), number.end());
        out.push_back(line);
    }
    return out;
}

TEST(StatusRecord, ReplyWithTwoAttributesLeavesTheRestEmptyOrMinusOne) {
    bf::parameters_status status;
    bf::read_pass(status, u"<status LocalStatus=\"Running\" BackupPercent=\"42\"/>");
    std::u16string attributes;
    // The write pass appends only the two fields the read pass defined, and it normalises every
    // other text field from undefined to empty.
    bf::write_pass(status, attributes);

    EXPECT_EQ(attributes, u" LocalStatus=\"Running\" BackupPercent=\"42\"");
    // Walks the whole table, so any field added later is also checked to stay undefined, or empty
    // in the case of text.
    for (const auto& f : bf::fields_of<bf::parameters_status>()) {
        SCOPED_TRACE(std::string(f.key.begin(), f.key.end()));
        if (f.key == u"LocalStatus") {
            EXPECT_EQ(status.*f.text, u"Running");
        } else if (f.key == u"BackupPercent") {
            EXPECT_EQ(status.*f.int32, 42);
        } else if (f.type == field_type::text) {
            EXPECT_EQ(status.*f.text, u"");
        } else if (f.type == field_type::int32) {
            EXPECT_EQ(status.*f.int32, -1);
        } else {
            EXPECT_EQ(status.*f.int64, -1);
        }
    }
}

TEST(ReadPass, NumbersParseAsDecimalOrLeaveTheFieldAlone) {
    struct {
        std::u16string value;
        std::int32_t int32;
        std::int64_t int64;
        std::uint64_t uint64;
    } const cases[] = {
        {u"42", 42, 42, 42},
        {u" \t+7", 7, 7, 7},
        {u"-3", -3, -3, bf::undefined_uint64},
        {u"-0", 0, 0, 0},
        {u"12abc", 12, 12, 12},
        {u"abc", -1, -1, bf::undefined_uint64},
        {u"+", -1, -1, bf::undefined_uint64},
        {u"2147483647", 2147483647, 2147483647, 2147483647},
        {u"2147483648", -1, 2147483648LL, 2147483648ULL},
        {u"-2147483648", INT32_MIN, -2147483648LL, bf::undefined_uint64},
        {u"-2147483649", -1, -2147483649LL, bf::undefined_uint64},
        {u"9223372036854775807", -1, INT64_MAX, 9223372036854775807ULL},
        {u"-9223372036854775808", -1, INT64_MIN, bf::undefined_uint64},
        {u"9223372036854775808", -1, -1, 9223372036854775808ULL},
        {u"18446744073709551614", -1, -1, 18446744073709551614ULL},
        {u"18446744073709551616", -1, -1, bf::undefined_uint64},
        {u"99999999999999999999", -1, -1, bf::undefined_uint64},
        {u"0000000000000000000000042", 42, 42, 42},
        {u"0000000000000000000018446744073709551614", -1, -1, 18446744073709551614ULL},
    };
    // Each case puts the same text into three fields of different widths, so one input shows where
    // each width stops accepting. For example, "2147483648" overflows int32, so priority keeps -1
    // while size and id take the value. Leading blanks, a plus sign and leading zeros are
    // accepted, parsing stops at the first non-digit ("12abc" gives 12), and a negative value
    // leaves the unsigned field undefined.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        bf::parameters_replication_status r;  // size int64, id uint64, priority int
        // The element has no closing bracket, so the read pass only needs the attribute text.
        bf::read_pass(r, u"<replication-status size=\"" + c.value + u"\" id=\"" + c.value +
                             u"\" priority=\"" + c.value + u"\"");
        EXPECT_EQ(r.priority, c.int32);
        EXPECT_EQ(r.size, c.int64);
        EXPECT_EQ(r.id, c.uint64);
    }
}

TEST(ReadPass, EmptyValueLeavesTheFieldAsItIs) {
    bf::parameters_file f;
    f.filename = u"kept";
    f.size = 5;
    // An empty quoted value counts as absent: filename and size keep their earlier values, while
    // kind is set.
    bf::read_pass(f, u"<file filename=\"\" size=\"\" kind=\"dir\"");
    EXPECT_EQ(f.filename, u"kept");
    EXPECT_EQ(f.size, 5);
    EXPECT_EQ(f.kind, u"dir");
}

TEST(ReadPass, KeyFindsTheTailOfALongerNameThatComesFirst) {
    // The key "name=" is searched as plain text, so it first matches the tail of "quota.name=" and
    // name takes Quota1 instead of the later Group1.
    const auto rule = bf::read_record<bf::parameters_rule>(
        u"<rule quota.name=\"Quota1\" name=\"Group1\" meta.data=\"/home\"");
    EXPECT_EQ(rule.name, u"Quota1");
    EXPECT_EQ(rule.quota_name, u"Quota1");
    EXPECT_EQ(rule.meta_data, u"/home");
}

TEST(ReadPass, KeysMatchByTheirWholeTextWhereverTheyStand) {
    struct {
        std::u16string text;
        std::u16string name, type, replicate_src;
        std::int32_t replicate_priority;
    } const cases[] = {
        {u"name=a", u"a", u"", u"", -1},  // a key at the very start
        {u"xname=a name=b", u"a", u"", u"", -1},
        {u"<action replicate.srx=\"a\" replicate.src=\"b\"", u"", u"", u"b", -1},
        {u"<action xeplicate.src=\"a\" replicate.src=\"b\"", u"", u"", u"b", -1},
        {u"<action replicate_src=\"a\" replicate.src=\"b\"", u"", u"", u"b", -1},
        {u"<action name=\"a b=c type=d\" type=\"e\"", u"a b=c type=d", u"d\"", u"", -1},
        {u"<action replicate.priority=\"<<undefined>>\" type=\"<<undefined>>\"", u"", u"", u"", -1},
        {u"<action replicate.priority=7 replicate.src=/a/b", u"", u"", u"", 7},
        {u"<action replicate.priority=\"8\" replicate.src=\"/a", u"", u"", u"/", 8},
    };
    // As the cases show, a key is found at its first occurrence of "key=" anywhere, even inside
    // another attribute's quoted value. Names with one character changed do not match. A value of
    // "<<undefined>>" leaves the field undefined.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const auto single = bf::read_record<bf::parameters_action>(c.text);
        std::vector<bf::parameters_action> list;
        // The first element fills list[0], so the checks on list[1] show that reading an earlier
        // element leaves nothing behind for a later one. Both ways of reading must agree.
        const std::u16string_view elements[] = {u"<action name=\"x\" type=\"y\"", c.text};
        bf::read_list(list, elements);
        ASSERT_EQ(list.size(), 2u);
        for (const bf::parameters_action* action :
             std::initializer_list<const bf::parameters_action*>{&single, &list[1]}) {
            EXPECT_EQ(action->name, c.name);
            EXPECT_EQ(action->type, c.type);
            EXPECT_EQ(action->replicate_src, c.replicate_src);
            EXPECT_EQ(action->replicate_priority, c.replicate_priority);
            // Fields whose keys never appear stay undefined: -1 for numbers and empty text after
            // the write pass.
            EXPECT_EQ(action->replicate_gen, -1);
            EXPECT_EQ(action->exec_exec, u"");
        }
    }
}

TEST(WritePass, AllUndefinedAppendsNothingAndEmptiesTexts) {
    bf::parameters_action action;
    std::u16string attributes = u"<x";
    // A fresh record has no defined field, so nothing is appended and the existing text "<x" stays
    // as it was.
    bf::write_pass(action, attributes);
    EXPECT_EQ(attributes, u"<x");
    EXPECT_EQ(action.name, u"");
    EXPECT_EQ(action.replicate_src, u"");
    EXPECT_EQ(action.replicate_RAMBufferSize, -1);
    EXPECT_EQ(action.enabled, -1);
}

TEST(WritePass, DefinedFieldsInTableOrderIncludingEmptyTexts) {
    bf::parameters_replication_status r;
    r.id = 18446744073709551614ULL;
    r.action = u"";
    r.when = u"Mon 10:00";
    r.size = -5;
    r.priority = 0;
    std::u16string attributes;
    // Output follows table order (when, action, size, id, priority), not assignment order. An
    // empty text still counts as defined and is written as action="".
    bf::write_pass(r, attributes);
    EXPECT_EQ(attributes,
              u" when=\"Mon 10:00\" action=\"\" size=\"-5\" id=\"18446744073709551614\""
              u" priority=\"0\"");
}

TEST(AttributeTextOf, EscapesAValueWithADoubleQuote) {
    bf::parameters_file f;
    f.filename = u"x\" kind=\"dir";
    // The quote becomes %22 and the equals sign becomes %3D, so the value cannot end its attribute
    // early or fake another key.
    EXPECT_EQ(bf::attribute_text_of(f), u" filename=\"x%22 kind%3D%22dir\"");
}

// One vector is shared across calls, so tests can check that read_list replaces its content.
struct read_list_fixture : testing::Test {
    std::vector<bf::parameters_file> files;
};

TEST_F(read_list_fixture, ReadsElementsInOrderAndEmptiesFirst) {
    bf::read_list(files,
                  u"<dir><file filename=\"a\" size=\"1\"/><file filename=\"b\"/>"
                  u"<file filename=\"c\" size=\"3\"/></dir>",
                  u"file");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename, u"a");
    EXPECT_EQ(files[1].filename, u"b");
    EXPECT_EQ(files[1].size, -1);
    EXPECT_EQ(files[1].kind, u"");  // normalised by the write pass
    EXPECT_EQ(files[2].size, 3);

    // With no file element the list ends up empty, which shows it is cleared before reading.
    bf::read_list(files, u"<dir directory=\"/x\"/>", u"file");
    EXPECT_TRUE(files.empty());
}

TEST_F(read_list_fixture, ElementHoldingAnErrorStopsWithEarlierRecordsKept) {
    // Seven placeholder records make it visible that the list is cleared before the error is
    // found.
    files.resize(7);
    // The second element runs into an error element, so the exception comes from it. Record "a"
    // stays, while "b" and "c" are never added.
    EXPECT_THROW(bf::read_list(files,
                               u"<file filename=\"a\"/><file filename=\"b\" "
                               u"<error result=\"9\" msg=\"bad\"/><file filename=\"c\"/>",
                               u"file"),
                 bf::cdp_error);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename, u"a");
}

TEST_F(read_list_fixture, ElementHoldingTheReloginSentenceStops) {
    // The relogin sentence inside an element raises the HTML page error instead of the plain
    // command error.
    EXPECT_THROW(bf::read_list(files,
                               u"<file filename=\"a\"/><file filename=\"b\" <p>The connection "
                               u"to the Quorvex Engine, gui needs to be re-established. "
                               u"/>",
                               u"file"),
                 bf::cdp_html_page_error);
    ASSERT_EQ(files.size(), 1u);
}

// Every kind's table, round trip: each field gets its own value, is written and read
// back. Catches a key bound to the wrong member or a missing table entry.
template <class Record>
class RecordRoundTrip : public testing::Test {};

using all_records =
    testing::Types<bf::parameters_file, bf::parameters_replication_status,
                   bf::parameters_thread_status, bf::parameters_status, bf::parameters_config,
                   bf::parameters_action, bf::parameters_chain, bf::parameters_retain,
                   bf::parameters_rule, bf::parameters_rule_bind, bf::parameters_replication_thread,
                   bf::parameters_metric, bf::parameters_quicksets, bf::parameters_error,
                   bf::parameters_prompt>;
TYPED_TEST_SUITE(RecordRoundTrip, all_records);

// Every value is distinct per field. Texts hold the key plus a slash, a space and '>', int64
// values lie beyond the int32 range, and uint64 values lie above INT64_MAX, so a member bound to
// the wrong key or width shows up as a mismatch.
TYPED_TEST(RecordRoundTrip, WrittenFieldsReadBackUnchanged) {
    TypeParam original;
    int n = 0;
    for (const auto& f : bf::fields_of<TypeParam>()) {
        ++n;
        switch (f.type) {
            case field_type::text:
                original.*f.text = u"v/" + std::u16string(f.key) + u" >";
                break;
            case field_type::int32:
                original.*f.int32 = 1000 + n;
                break;
            case field_type::int64:
                original.*f.int64 = 5000000000LL + n;
                break;
            case field_type::uint64:
                original.*f.uint64 = 18000000000000000000ULL + n;
                break;
        }
    }
    // The written attributes are wrapped into a self-closing element and read back.
    const std::u16string element = u"<tag" + bf::attribute_text_of(original) + u"/>";
    const auto copy = bf::read_record<TypeParam>(element);
    EXPECT_EQ(field_values(copy), field_values(original));
    // Writing the copy must also give the same text, which checks the write side against the read
    // side.
    EXPECT_EQ(bf::attribute_text_of(copy), bf::attribute_text_of(original));
}

TYPED_TEST(RecordRoundTrip, FreshRecordIsUndefinedEverywhere) {
    // Undefined means "<<undefined>>" for text, -1 for signed numbers and all bits set for uint64,
    // and none of them is written.
    const TypeParam r;
    EXPECT_EQ(bf::attribute_text_of(r), u"");
    for (const auto& f : bf::fields_of<TypeParam>()) {
        switch (f.type) {
            case field_type::text:
                EXPECT_EQ(r.*f.text, u"<<undefined>>");
                break;
            case field_type::int32:
                EXPECT_EQ(r.*f.int32, -1);
                break;
            case field_type::int64:
                EXPECT_EQ(r.*f.int64, -1);
                break;
            case field_type::uint64:
                EXPECT_EQ(r.*f.uint64, ~0ULL);
                break;
        }
    }
}

}  // namespace
