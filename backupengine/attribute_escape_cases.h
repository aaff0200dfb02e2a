#pragma once
// Attribute values and the escaped form each takes on the wire, for the engine's and the
// agent's tests alike: both sides must write and read back exactly these.
#include <string>
#include <vector>

namespace backupengine::testing {

struct attribute_escape_case {
    std::string value;
    std::string escaped;
};

inline std::vector<attribute_escape_case> attribute_escape_cases() {
    return {
        {"plain name.txt", "plain name.txt"},
        {"eq=dir", "eq%3Ddir"},
        {"a<b>c", "a%3Cb%3Ec"},
        {"q\"uote", "q%22uote"},
        {"x\" <error result=\"7\"/>", "x%22 %3Cerror result%3D%227%22/%3E"},
        {"tab\there", "tab%09here"},
        {"new\nline\r", "new%0Aline%0D"},
        {"del\x7f", "del%7F"},
        {"\x01\x1f", "%01%1F"},
        // A "%" is escaped only where it would read as one of the escapes.
        {"100%", "100%"},
        {"pct%3D", "pct%253D"},
        {"100%25", "100%2525"},
        {"%%3C", "%%253C"},
        {"%<", "%%3C"},
        {"%41 %3d %zz %2", "%41 %3d %zz %2"},
        {"%7F%0a", "%257F%0a"},
        {"~~x", "~~x"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xc3\x83\xc2\xa9", "\xc3\x83\xc2\xa9"},
        {"amp&hash#", "amp&hash#"},
        {"a|b", "a|b"},
        {"", ""},
    };
}

}  // namespace backupengine::testing
