/*
 * Table-driven checks of parse_click: which link texts decode to which action and arguments, and
 * which are refused outright.
 */
#include "plugins/Backup/page_link.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(ParseClick, DecodesActionAndArguments) {
    const struct {
        std::string rest;
        std::string action;
        std::map<std::string, std::string> args;
    } cases[] = {
        {"initial", "initial", {}},
        {"add?list=backup&path=%2Fhome%2Fa%20b", "add", {{"list", "backup"}, {"path", "/home/a b"}}},
        {"add?path=/home/a b", "add", {{"path", "/home/a b"}}},  // the view may hand spaces unencoded
        {"x?a=1+2&b=%26%3D%3F", "x", {{"a", "1+2"}, {"b", "&=?"}}},
        {"x?a=%22q%22", "x", {{"a", "\"q\""}}},
        {"x?a=caf%C3%A9", "x", {{"a", "caf\xC3\xA9"}}},
        {"x?a=1&a=2&&b", "x", {{"a", "2"}, {"b", ""}}},
        {"x?", "x", {}},
    };
    // In the "x?a=1&a=2&&b" case the empty pair between "&&" adds nothing, a name with no "=" gets
    // an empty value, and the repeated "a" keeps its last value "2".
    for (const auto& c : cases) {
        const auto link = parse_click(c.rest);
        ASSERT_TRUE(link) << c.rest;
        EXPECT_EQ(link->action, c.action) << c.rest;
        EXPECT_EQ(link->args, c.args) << c.rest;
    }
}

TEST(ParseClick, RefusesBrokenLinks) {
    // Refused here: an empty action with or without a query, a short or non-hex escape, an escape
    // that decodes to NUL, and a broken escape in a name rather than a value.
    for (const char* rest : {"", "?a=1", "x?a=%2", "x?a=%zz", "x?a=%00", "x?%=1", "%"})
        EXPECT_FALSE(parse_click(rest)) << rest;
}

}  // namespace
}  // namespace backup
