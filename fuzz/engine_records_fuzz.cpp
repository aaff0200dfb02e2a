// libFuzzer target: the reply check and the read pass of every record and command kind,
// each compared with a plain, obviously slow reading of the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "agent/engine/attribute_escapes.h"
#include "agent/engine/commands.h"
#include "agent/engine/exceptions.h"
#include "agent/engine/parsers.h"
#include "agent/engine/records.h"
#include "agent/engine/testing/reply_verdict.h"
#include "platform/text/text.h"

namespace {

// The view type's npos, shared by every search helper below.
constexpr auto npos = std::u16string_view::npos;

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "engine_records_fuzz: line %d: %s\n", line, what);
    std::abort();
}

// Aborts with the condition's text and line number, and still runs in builds where assert would
// not.
#define require(condition) ((condition) ? void(0) : fail(#condition, __LINE__))

// The element cutting done the simple way: search the opening text, then "/>".
std::vector<std::u16string> plain_elements(std::u16string_view text, std::u16string_view tag) {
    // An empty tag yields the whole text as one element, matching the final empty entry in the
    // main function's tags.
    if (tag.empty()) return {std::u16string(text)};
    // The trailing space keeps tag "a" from matching "<action " or "<action-chain ".
    const std::u16string opening = u"<" + std::u16string(tag) + u" ";
    std::vector<std::u16string> elements;
    for (std::size_t from = 0;;) {
        const std::size_t start = text.find(opening, from);
        if (start == npos) break;
        const std::size_t end = text.find(u"/>", start);
        // An element runs from its '<' up to, but not including, "/>". An unclosed one runs to the
        // end of the text.
        elements.emplace_back(text.substr(start, end == npos ? npos : end - start));
        if (end == npos) break;
        // The next search starts at the "/>" just found.
        from = end;
    }
    return elements;
}

std::u16string plain_attribute(std::u16string_view text, std::u16string_view key) {
    // Finds the first "key=" anywhere in the text, including inside another attribute's name or
    // value.
    const std::size_t at = text.find(std::u16string(key) + u"=");
    if (at == npos) return {};
    std::size_t start = at + key.size() + 1;
    if (start < text.size() && text[start] == u'"') {
        ++start;
        const std::size_t close = text.find(u'"', start);
        if (close != npos) return std::u16string(text.substr(start, close - start));
        // With no closing quote, the value runs to one unit before the end: for `k="abc` the value
        // is "ab". When nothing lies between, the value is empty.
        if (text.size() - 1 <= start) return {};
        return std::u16string(text.substr(start, text.size() - 1 - start));
    }
    // An unquoted value ends at a space, '/' or '>', or at the end of the text.
    const std::size_t end = text.find_first_of(u" />", start);
    return std::u16string(text.substr(start, end == npos ? npos : end - start));
}

// The engine's escapes undone the simple way: "%" and two upper-case hex digits naming one
// of `"<>=%`, a control character or DEL.
std::u16string plain_decoded(std::u16string_view value) {
    const std::u16string_view digits = u"0123456789ABCDEF";
    std::u16string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // i + 2 < size ensures both digits exist. Only upper-case hex digits count.
        if (value[i] == u'%' && i + 2 < value.size() && digits.find(value[i + 1]) != npos &&
            digits.find(value[i + 2]) != npos) {
            const char16_t unit =
                static_cast<char16_t>(digits.find(value[i + 1]) * 16 + digits.find(value[i + 2]));
            // Only these units are decoded: "%22" becomes '"', while "%41" stays the three units
            // "%41".
            if (unit < 0x20 || unit == 0x7f || std::u16string_view(u"\"<>=%").find(unit) != npos) {
                out += unit;
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// Whatever a value holds, written escaped it stays inside its quotes and reads back.
void escapes_round_trip(std::u16string_view value) {
    const std::u16string escaped = bf::escape_attribute_value(value);
    for (char16_t c : escaped) {
        // The escaped form may hold no control unit, DEL, quote, '<', '>' or '=', so it cannot end
        // its quotes or start markup.
        require(c >= 0x20 && c != 0x7f && c != u'"' && c != u'<' && c != u'>' && c != u'=');
    }
    require(bf::decode_attribute_value(escaped) == value);
    // Decoding any text, even one that was never escaped, must agree with the slow reading.
    require(bf::decode_attribute_value(value) == plain_decoded(value));
}

// 0: passes, 1: cdp_error, 2: re-login page; `message` gets the error text.
int plain_check(std::u16string_view text, std::string& message) {
    // The first error element decides. Its message is the decoded result and msg joined by ':'.
    const auto errors = plain_elements(text, u"error");
    if (!errors.empty()) {
        message =
            platform::text::utf16_to_utf8(plain_decoded(plain_attribute(errors[0], u"result")) +
                                          u":" + plain_decoded(plain_attribute(errors[0], u"msg")));
        return 1;
    }
    // Without an error element, this page text alone marks the re-login case.
    return text.find(
               u"<p>The connection to the Quorvex Engine, gui needs to be "
               u"re-established. ") != npos
               ? 2
               : 0;
}

// Runs check_reply and returns its outcome code, filling message with any error text.
int checked(std::u16string_view text, std::string& message) {
    return bf::testing::verdict_of([&] { bf::check_reply(text); }, message);
}

template <class Record>
bool same_fields(const Record& a, const Record& b) {
    // fields_of lists each field's type and member pointer. Only the member matching the field's
    // type is compared.
    for (const auto& f : bf::fields_of<Record>()) {
        switch (f.type) {
            case bf::field_type::text:
                if (a.*f.text != b.*f.text) return false;
                break;
            case bf::field_type::int32:
                if (a.*f.int32 != b.*f.int32) return false;
                break;
            case bf::field_type::int64:
                if (a.*f.int64 != b.*f.int64) return false;
                break;
            case bf::field_type::uint64:
                if (a.*f.uint64 != b.*f.uint64) return false;
                break;
        }
    }
    return true;
}

template <class Record>
void read_record_kind(std::u16string_view text) {
    // The engine's read pass must give every field the value that store_value makes from the slow
    // attribute reading.
    Record fast;
    bf::read_pass(fast, text);
    Record plain;
    for (const auto& f : bf::fields_of<Record>()) {
        bf::store_value(plain, f, plain_attribute(text, f.key));
    }
    require(same_fields(fast, plain));

    std::u16string attributes;
    // After write_pass, no text field may be left at undefined_text, and each text value must
    // survive escaping and decoding.
    bf::write_pass(fast, attributes);
    for (const auto& f : bf::fields_of<Record>()) {
        if (f.type == bf::field_type::text) {
            require(fast.*f.text != bf::undefined_text);
            escapes_round_trip(fast.*f.text);
        }
    }
}

template <class Record>
bool same_list(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_fields(a[i], b[i])) return false;
    }
    return true;
}

// The reply check's verdict, as the plain check gives it: `expected` is 0, 1 or 2 as
// plain_check returns, `message` its error text.
struct verdict {
    // 0, 1 or 2, as plain_check returns.
    int expected;
    // A reference: a verdict must not outlive the string it names. In the main function that
    // string lives through read_commands.
    const std::string& message;
};

template <class Kind>
void read_command_kind(const std::u16string& text, const verdict& check) {
    Kind read;
    // read_text may throw either engine error. read is kept either way and rebuilt below.
    try {
        read.read_text(text);
    } catch (const bf::cdp_error&) {
    } catch (const bf::cdp_html_page_error&) {
    }
    // Accepting checks the whole text (for kinds with lists, in the walk that cuts them)
    // with the plain check's verdict, and a reply that passes reads as read_text reads it.
    Kind accepted;
    std::string message;
    const int outcome = bf::testing::verdict_of([&] { accepted.accept_reply(text); }, message);
    // accept_reply must reach the same outcome as the plain check on the same text.
    require(outcome == check.expected);
    // Messages are compared only for an error element, and the plain message is cut at its first
    // NUL, as the engine's what() is.
    require(outcome != bf::testing::error_element || message == check.message.c_str());
    // A passing reply must be kept unchanged by kinds that read their reply.
    require(outcome != bf::testing::passed || !accepted.reads_reply() ||
            accepted.reply_text() == text);
    if constexpr (std::is_same_v<Kind, bf::command_dir>) {
        // For the kinds that carry lists, a passing reply read through accept_reply must give the
        // same lists as read_text.
        if (outcome == 0) require(same_list(accepted.files, read.files));
    }
    if constexpr (std::is_same_v<Kind, bf::command_get_database>) {
        if (outcome == 0) {
            require(same_list(accepted.config_sets, read.config_sets));
            require(same_list(accepted.actions, read.actions));
            require(same_list(accepted.action_chains, read.action_chains));
            require(same_list(accepted.rules, read.rules));
            require(same_list(accepted.metrics, read.metrics));
        }
    }
    try {
        // The built text must be one self-closed element under the kind's name, and building it
        // again must give the same text.
        const std::u16string built = read.build_text();
        require(built.starts_with(u"<" + std::u16string(read.element_name())) &&
                built.ends_with(u"/>"));
        require(built == read.build_text());
    } catch (const bf::invalid_command&) {
        // A value may decode to a NUL (%00); such a command is never sent.
    }
}

template <class... Kinds>
void read_records(std::u16string_view text, std::tuple<Kinds...>*) {
    (read_record_kind<Kinds>(text), ...);
}

template <class... Kinds>
void read_commands(const std::u16string& text, const verdict& check, std::tuple<Kinds...>*) {
    (read_command_kind<Kinds>(text, check), ...);
}

using record_kinds =
    std::tuple<bf::parameters_file, bf::parameters_replication_status, bf::parameters_thread_status,
               bf::parameters_status, bf::parameters_config, bf::parameters_action,
               bf::parameters_chain, bf::parameters_retain, bf::parameters_rule,
               bf::parameters_rule_bind, bf::parameters_replication_thread, bf::parameters_metric,
               bf::parameters_quicksets, bf::parameters_error, bf::parameters_prompt>;

using command_kinds =
    std::tuple<bf::command_dir, bf::command_replicate, bf::command_synchronize,
               bf::command_synchronize_list, bf::command_metric_set, bf::command_metric_get,
               bf::command_rule, bf::command_status, bf::command_tailfile, bf::command_tray_config,
               bf::command_retain, bf::command_thread_control, bf::command_replication_thread,
               bf::command_encryption_method, bf::command_pause, bf::command_purge_file,
               bf::command_thread_status, bf::command_get_database, bf::command_action,
               bf::command_response_query, bf::command_response, bf::command_passwordfile,
               bf::command_test_target, bf::command_rule_bind, bf::command_config_set>;

// The first byte chooses how the rest becomes UTF-16: decoded as UTF-8, as the channel
// does, or taken as raw little-endian units (odd units the decoder never produces).
std::u16string to_text(const std::uint8_t* data, std::size_t size) {
    // An empty input gives an empty text, without reading a selector byte.
    if (size == 0) return {};
    // An even first byte means UTF-8. An odd one means pairs of bytes read as little-endian units,
    // so {0x01, 0x41, 0x00, 0x42} gives u"A" and drops the last byte.
    if ((data[0] & 1) == 0) {
        return platform::text::utf8_to_utf16(
            std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    std::u16string text;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = to_text(data, size);
    // Escaping must round-trip whatever the input decodes to.
    escapes_round_trip(text);

    std::string plain_message, message;
    const int expected = plain_check(text, plain_message);
    // The engine's reply check must give the plain check's verdict.
    require(checked(text, message) == expected);
    // what() is a C string: a NUL in the engine's text ends it there.
    require(expected != 1 || message == plain_message.c_str());

    // "a" is a prefix of "action" and "action-chain", which tests the space that must follow a
    // tag. The empty tag stands for the whole text.
    const std::u16string_view tags[] = {u"file", u"error", u"action", u"action-chain", u"a", u""};
    // One list per tag, filled by cut_elements in a single pass over the text.
    std::vector<std::u16string_view> cut[std::size(tags)];
    bf::cut_elements(text, tags, cut);
    for (std::size_t i = 0; i < std::size(tags); ++i) {
        const auto plain = plain_elements(text, tags[i]);
        // find_elements and cut_elements must both cut exactly as the plain search does.
        require(bf::find_elements(text, tags[i]) == plain);
        require(std::vector<std::u16string>(cut[i].begin(), cut[i].end()) == plain);
    }

    // The null pointers only carry the tuple types to the fold functions.
    read_records(text, static_cast<record_kinds*>(nullptr));
    read_commands(text, verdict{expected, plain_message}, static_cast<command_kinds*>(nullptr));

    // A listing read without exception holds one record per "file" element.
    bf::command_dir dir;
    try {
        dir.read_text(text);
        // A listing read without exception must hold one record for each "file" element the plain
        // search finds.
        require(dir.files.size() == plain_elements(text, u"file").size());
    } catch (const bf::cdp_error&) {
    } catch (const bf::cdp_html_page_error&) {
    }
    return 0;
}
