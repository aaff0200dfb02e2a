/*
 * Turns grouped pool entries into listing text: each row is a quoted name, kind order, version,
 * size and mtime, ended by ":". Local rows put "L" before each number. The first row of a group
 * shows the escaped name and later ones "*". A remote group led by a deletion record first gets an
 * extra named row with version 1 and zero size and time.
 */
#include "agent/listing_rows.h"

#include <charconv>
#include <cstdint>

#include "agent/stored_names.h"

namespace {

// Escapes "%" first in turn with the others, so an existing "%22" in a name becomes "%2522" and
// cannot be read as a quote.
void append_name(std::u16string& out, std::u16string_view name) {
    for (char16_t c : name) {
        switch (c) {
            case u'%':
                out += u"%25";
                break;
            case u'"':
                out += u"%22";
                break;
            case u':':
                out += u"%3A";
                break;
            default:
                out += c;
        }
    }
}

void append_number(std::u16string& out, std::int64_t value) {
    // 24 chars hold any int64 in decimal, whose longest form is 20 chars with the sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (const char* d = digits; d != end; ++d) out += static_cast<char16_t>(*d);
}

// Between the fields: "," locally with an "L" before each number, "," remotely.
struct row_style {
    std::u16string_view separator;
};

constexpr row_style local_style{u",L"};
constexpr row_style remote_style{u","};

// star replaces the name for every row after a group's first, so a name is written once per group.
void append_row(std::u16string& out, row_style style, std::u16string_view name, bool star, int k,
                std::int64_t version, std::int64_t size, std::int64_t mtime) {
    out += u'"';
    if (star) {
        out += u'*';
    } else {
        append_name(out, name);
    }
    out += u'"';
    out += style.separator;
    append_number(out, k);
    out += style.separator;
    append_number(out, version);
    out += style.separator;
    append_number(out, size);
    out += style.separator;
    append_number(out, mtime);
    out += u':';
}

// Only sizes the reserve; a low guess costs a reallocation, not a wrong text.
std::size_t row_estimate(const version_groups& groups) {
    std::size_t n = 0;
    for (const auto& [key, group] : groups) n += key.size() + group.size() * 48 + 24;
    return n;
}

}  // namespace

// Three-way comparison with "dir": "dir" gives 0, "file" gives 1 because "f" sorts after "d".
int kind_order(std::u16string_view kind) {
    const int c = kind.compare(u"dir");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool is_deleted_group(const version_group& group) {
    return !group.empty() && is_deletion_record(group.front().filename);
}

std::u16string local_listing_text(const version_groups& groups) {
    std::u16string out;
    out.reserve(row_estimate(groups));
    for (const auto& [key, group] : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const bf::parameters_file& e = group[i];
            // Versions count down from the newest: 0, -1, -2 in group order.
            append_row(out, local_style, key, i > 0, kind_order(e.kind), -std::int64_t(i), e.size,
                       e.mtime);
        }
    }
    return out;
}

std::u16string remote_listing_text(const version_groups& groups) {
    std::u16string out;
    out.reserve(row_estimate(groups));
    for (const auto& [key, group] : groups) {
        if (group.empty()) continue;
        const bool deleted = is_deleted_group(group);
        // The named row for a deleted file, version 1, size and mtime 0, takes its kind from the
        // record.
        if (deleted) append_row(out, remote_style, key, false, kind_order(group[0].kind), 1, 0, 0);
        for (std::size_t i = 0; i < group.size(); ++i) {
            const bf::parameters_file& e = group[i];
            // In a deleted group the record itself is -1.
            const std::int64_t version = deleted ? -std::int64_t(i + 1) : -std::int64_t(i);
            append_row(out, remote_style, key, deleted || i > 0, kind_order(e.kind), version,
                       e.size, e.mtime);
        }
    }
    return out;
}
