/*
 * Turns a client file name into the form the pools store, and turns a stored entry back into the
 * client name and group key it belongs to. encode_stored_name escapes a name that could be read as
 * a version, a deletion record or an engine file. decode_stored_name accepts a "~~" form only when
 * re-encoding its result gives that exact form back. The group-key functions first remove the
 * entry's own version suffix, or, for a remote deletion record, everything from the first "-FP",
 * and decode only after that. This order works because the encoder escapes every "-FP" inside a
 * client name.
 */
#include "agent/stored_names.h"

#include <charconv>

namespace {

constexpr std::u16string_view version_marker = u"-FP";
constexpr std::u16string_view cdp_extension = u".cdp";
constexpr std::u16string_view deleted_ending = u"deleted";
constexpr std::u16string_view escaped_prefix = u"~~";
constexpr char16_t escape = u'~';
constexpr std::u16string_view upper_hex = u"0123456789ABCDEF";

// True for a unit that is written as "~" plus two hex digits: every "~", the "F" between "-" and
// "P", and the last unit when the name ends in "deleted" or ".cdp". For example "x.cdp" becomes
// "~~x.cd~70", since "p" is 0x70.
bool escapes_unit(std::u16string_view name, std::size_t i) {
    const char16_t c = name[i];
    if (c == escape) return true;
    if (c == u'F' && i > 0 && name[i - 1] == u'-' && i + 1 < name.size() && name[i + 1] == u'P') {
        return true;
    }
    return i + 1 == name.size() &&
           (name.ends_with(deleted_ending) || name.ends_with(cdp_extension));
}

// Only upper-case digits count, so "~7e" is no escape and makes the whole name malformed.
int hex_value(char16_t c) {
    const std::size_t at = upper_hex.find(c);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

// The stored group key of a remote entry, not decoded.
std::u16string remote_stored_key(const bf::parameters_file& entry) {
    // A deletion record is cut at its first "-FP". That is always its own marker, because every
    // "-FP" in a client name is escaped.
    if (is_deletion_record(entry.filename)) return cut_version_marker(entry.filename);
    return strip_version_suffix(entry.filename, entry.mtime);
}

}  // namespace

std::u16string encode_stored_name(std::u16string_view name) {
    // A name starting with ".fpsrv-" gets the "~~" prefix even when no unit in it needs escaping.
    const bool escaped = name.find(version_marker) != std::u16string_view::npos ||
                         name.ends_with(deleted_ending) || name.ends_with(cdp_extension) ||
                         name.starts_with(u".fpsrv-") || name.starts_with(escape);
    if (!escaped) return std::u16string(name);
    std::u16string stored(escaped_prefix);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!escapes_unit(name, i)) {
            stored += name[i];
            continue;
        }
        // Only ASCII characters are escaped: one byte, the same two digits as the engine's.
        stored += escape;
        stored += upper_hex[(name[i] >> 4) & 0xf];
        stored += upper_hex[name[i] & 0xf];
    }
    return stored;
}

std::u16string decode_stored_name(std::u16string_view stored) {
    if (!stored.starts_with(escaped_prefix)) return std::u16string(stored);
    // Example: "~~abc" decodes to "abc", but "abc" encodes to itself and not to "~~abc", so
    // "~~abc" is returned as it is. Likewise "~~~41" decodes to "A" and is kept unchanged.
    std::u16string name;
    for (std::size_t i = escaped_prefix.size(); i < stored.size(); ++i) {
        if (stored[i] != escape) {
            name += stored[i];
            continue;
        }
        // An escape needs two more units after it. "~~x~" ends on a bare "~", so the stored name
        // is returned unchanged.
        const int high = i + 2 < stored.size() ? hex_value(stored[i + 1]) : -1;
        const int low = high >= 0 ? hex_value(stored[i + 2]) : -1;
        if (low < 0) return std::u16string(stored);
        name += static_cast<char16_t>(high * 16 + low);
        i += 2;
    }
    // Only the one form the encoder makes stands for another name.
    return encode_stored_name(name) == stored ? name : std::u16string(stored);
}

std::u16string encode_client_path(std::u16string_view path) {
    std::u16string stored;
    std::size_t start = 0;
    for (;;) {
        // Once no "/" remains, slash is npos and substr takes the rest. Empty components, such as
        // the one before a leading "/", stay empty, so "/" stays "/".
        const std::size_t slash = path.find(u'/', start);
        stored += encode_stored_name(path.substr(start, slash - start));
        if (slash == std::u16string_view::npos) break;
        stored += u'/';
        start = slash + 1;
    }
    return stored;
}

std::u16string strip_version_suffix(std::u16string_view name, std::int64_t mtime) {
    // 24 chars hold any 64-bit decimal, sign included. A negative mtime gives a pattern such as
    // "-FP-5".
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, mtime).ptr;
    std::u16string pattern(version_marker);
    for (const char* d = digits; d != end; ++d) pattern += static_cast<char16_t>(*d);
    // The first occurrence of the whole pattern is cut, and the digits need not end there:
    // "a-FP2000" with mtime 200 gives "a".
    const std::size_t at = name.find(pattern);
    return std::u16string(at == std::u16string_view::npos ? name : name.substr(0, at));
}

std::u16string cut_version_marker(std::u16string_view name) {
    const std::size_t at = name.find(version_marker);
    return std::u16string(at == std::u16string_view::npos ? name : name.substr(0, at));
}

std::u16string strip_cdp_extension(std::u16string_view name) {
    const std::size_t at = name.find(cdp_extension);
    // Only a first ".cdp" that is also the ending counts, so "x.cdp.cdp" is kept whole.
    if (at != std::u16string_view::npos && at + cdp_extension.size() == name.size()) {
        return std::u16string(name.substr(0, at));
    }
    return std::u16string(name);
}

std::u16string decode_name(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "caf" followed by U+00C3 U+00A9 gives "café", since 0xA9 + 0x40 is 0xE9.
        if (text[i] == u'\u00C3' && i + 1 < text.size()) {
            out += static_cast<char16_t>(text[i + 1] + 0x40);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_deletion_record(std::u16string_view name) {
    return name.find(version_marker) != std::u16string_view::npos && name.ends_with(deleted_ending);
}

std::u16string cut_cdp_version(std::u16string_view name) {
    // "y.cdp-FP4" loses "-FP4" first and then ".cdp", giving "y".
    return strip_cdp_extension(cut_version_marker(name));
}

std::u16string local_group_key(const bf::parameters_file& entry) {
    return decode_stored_name(strip_version_suffix(entry.filename, entry.mtime));
}

std::u16string remote_group_key(const bf::parameters_file& entry) {
    return decode_stored_name(remote_stored_key(entry));
}

std::u16string remote_client_name(const bf::parameters_file& entry) {
    // A stored name that ends in a literal ".cdp" cannot be an encoded client name, because the
    // encoder escapes that final "p". So the ending is removed before decoding: "x.cdp" gives "x",
    // while "~~x.cd~70" gives "x.cdp".
    return decode_stored_name(strip_cdp_extension(remote_stored_key(entry)));
}

bool is_remote_entry_of(const bf::parameters_file& entry, std::u16string_view name) {
    return remote_client_name(entry) == name || remote_group_key(entry) == name;
}

std::u16string restored_name(std::u16string_view stored_name) {
    return decode_stored_name(cut_cdp_version(stored_name));
}
