// Checks a description for what would make its type information or dispatch wrong.
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/com/typelib/description.h"
#include "platform/text/text.h"

namespace com {

namespace {

// Null names come out as a fixed placeholder, so every message can still be built; other names are
// converted from UTF-16.
std::string utf8(const char16_t* text) {
    return text ? platform::text::utf16_to_utf8(text) : std::string("(unnamed)");
}

// Linear search for the first type whose name matches under equals_no_case. Unnamed types are
// skipped, and a null name or no match gives nullptr.
const type_description* find_by_name(const typelib_description& library, const char16_t* name) {
    if (!name) return nullptr;
    for (const type_description& t : library.types)
        if (t.name && platform::text::equals_no_case(t.name, name)) return &t;
    return nullptr;
}

// The virtual table slot a member's C++ function is called through, read from the
// pointer to member kept in the description; nothing for a function that is not virtual.
std::optional<std::size_t> virtual_slot(const member_description& m) {
    // Both words of the stored pointer to member are copied out byte by byte, so m.target needs no
    // particular alignment. On a 64-bit Itanium target, a pointer word of 57 is odd, so the
    // function is virtual, and it gives (57 - 1) / 8 = slot 7. On ARM, an adjustment of 1 with a
    // pointer word of 56 gives 56 / 8 = slot 7.
    std::uintptr_t pointer = 0;
    std::ptrdiff_t adjustment = 0;
    std::memcpy(&pointer, m.target, sizeof pointer);
    std::memcpy(&adjustment, m.target + sizeof pointer, sizeof adjustment);
#if defined(__arm__) || defined(__aarch64__)
    // ARM's form of the C++ ABI: the virtual bit is the adjustment's lowest bit.
    if (!(adjustment & 1)) return std::nullopt;
    return pointer / sizeof(void*);
#else
    // Itanium C++ ABI: a virtual function is 1 + its byte offset in the virtual table.
    (void)adjustment;
    if (!(pointer & 1)) return std::nullopt;
    return (pointer - 1) / sizeof(void*);
#endif
}

}  // namespace

// Works in two passes. The first gathers every described C++ type and every name, so the second
// can resolve a user-defined type wherever in the list it is described. An empty result means no
// problem was found.
std::vector<std::string> validate(const typelib_description& library) {
    std::vector<std::string> problems;
    std::set<const void*> described;
    std::set<std::u16string> names;
    for (const type_description& t : library.types) {
        // Recorded before the name check, so an unnamed type still counts as described for the
        // type checks below.
        if (t.cpp_type) described.insert(t.cpp_type);
        if (!t.name) {
            problems.push_back("a type without a name");
            continue;
        }
        // Names are folded to lower case, so "Item" and "item" count as the same name.
        if (!names.insert(platform::text::to_lower(t.name)).second)
            problems.push_back(utf8(t.name) + ": the name is used twice");
    }
    // Only VT_USERDEFINED types are checked: their user_type must be the cpp_type of some type in
    // the library.
    auto check_type = [&](const std::string& where, const type_spec& type) {
        if (type.vt == VT_USERDEFINED && !described.count(type.user_type))
            problems.push_back(where + ": its type is not described in the library");
    };

    for (const type_description& t : library.types) {
        const std::string type_name = utf8(t.name);
        // Keyed by DISPID and kind, so a property's get and put may share one DISPID, while two
        // gets with the same DISPID are reported.
        std::map<std::pair<DISPID, member_kind>, const char16_t*> seen;
        for (std::size_t row = 0; row < t.members.size(); ++row) {
            const member_description& m = t.members[row];
            const std::string where = type_name + "." + utf8(m.name);
            if (!m.problem.empty()) problems.push_back(where + ": " + m.problem);
            if (m.call) {
                // Rows stand in virtual table order after IUnknown's 3 and IDispatch's 4
                // slots; a client calling through the table must reach the same function.
                const std::size_t expected = 7 + row;
                const std::optional<std::size_t> slot = virtual_slot(m);
                // For row 2 the expected slot is 9. A function found in slot 8 is reported with
                // both numbers; one that is not virtual gets its own message.
                if (!slot) {
                    problems.push_back(where + ": its function is not virtual");
                } else if (*slot != expected) {
                    problems.push_back(where + ": its function sits in slot " +
                                       std::to_string(*slot) + " of the virtual table, its row in slot " +
                                       std::to_string(expected));
                }
            }
            if (!seen.emplace(std::make_pair(m.dispid, m.kind), m.name).second)
                problems.push_back(where + ": DISPID " + std::to_string(m.dispid) +
                                   " is used twice for the same kind");
            // Each retval before the end is reported on its own, and more than one retval adds one
            // further message after the loop.
            int retvals = 0;
            for (std::size_t i = 0; i < m.params.size(); ++i) {
                const param_description& p = m.params[i];
                check_type(where + " parameter " + std::to_string(i + 1), p.type);
                if (p.flags & PARAMFLAG_FRETVAL) {
                    ++retvals;
                    if (i + 1 != m.params.size())
                        problems.push_back(where + ": the retval parameter must be the last");
                }
                if ((p.flags & PARAMFLAG_FOUT) && p.type.indirections == 0)
                    problems.push_back(where + ": an out parameter must be a pointer");
            }
            if (retvals > 1) problems.push_back(where + ": more than one retval parameter");
            // A put must have at least one parameter, and its last must not be out; (index, value)
            // with both in passes.
            if (m.kind == member_kind::propput &&
                (m.params.empty() || (m.params.back().flags & PARAMFLAG_FOUT)))
                problems.push_back(where + ": a put takes its value as the last in parameter");
        }
        for (const field_description& f : t.fields) {
            const std::string where = type_name + "." + utf8(f.name);
            check_type(where, f.type);
            // Only the start of the field is tested. With size 8, offset 8 is reported and offset
            // 4 passes, whatever the field's width.
            if (f.offset >= t.size) problems.push_back(where + ": offset outside the record");
        }
        for (const implemented_interface& i : t.interfaces) {
            // The implemented name must resolve to a type of kind TKIND_DISPATCH. An unknown name
            // and a type of another kind get the same message.
            const type_description* target = find_by_name(library, i.name);
            if (!target || target->kind != TKIND_DISPATCH)
                problems.push_back(type_name + ": implements " + utf8(i.name) +
                                   ", which is no interface of the library");
        }
    }
    return problems;
}

}  // namespace com
