/*
 * Table-driven checks of parse_start and parse_forwarded: each case gives the arguments or command
 * line together with the product name and the flag expected from them.
 */
#include "host/start_options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(StartOptions, ProductSwitchAndFrameworkQuirks) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string product;
        bool ends;
    };
    // A bare lower-case switch ends the start, and so does "/p" "/p", because the first pass sees
    // two print switches and no file while the second pass takes the second "/p" as the product.
    const Case cases[] = {
        {{u"product"}, u"", false},
        {{u"product", u"/p", u"Backup"}, u"Backup", false},
        {{u"product", u"/P", u"backup"}, u"backup", false},
        {{u"product", u"/p"}, u"", true},   // a print request without a file
        {{u"product", u"-p"}, u"", true},
        {{u"product", u"/P"}, u"", false},  // upper case is no framework switch
        {{u"product", u"Backup"}, u"", false},
        {{u"product", u"/p", u"A", u"/P", u"B"}, u"B", false},
        {{u"product", u"x", u"/p"}, u"", false},  // the framework has its file
        {{u"product", u"/p", u"/p"}, u"/p", true},
    };
    for (const auto& c : cases) {
        const StartOptions options = parse_start(c.args);
        // The argument count is the only marker a failing case prints, and several cases share a
        // count.
        EXPECT_EQ(options.start_product, c.product) << c.args.size();
        EXPECT_EQ(options.ends_start, c.ends) << c.args.size();
    }
}

TEST(StartOptions, ForwardedLines) {
    struct Case {
        std::u16string line;
        std::u16string name;
        bool to_handler;
    };
    // The last case relies on split_command_line grouping double-quoted text, so the path and the
    // name with spaces each stay one argument.
    const Case cases[] = {
        {u"product", u"", false},
        {u"product Backup", u"Backup", false},
        {u"product /p", u"/p", false},
        {u"product /p Backup", u"Backup", true},
        {u"product /P Backup extra", u"Backup", true},
        {u"product Backup extra", u"Backup", true},
        {u"\"/opt/my app/product\" /p \"My Product\"", u"My Product", true},
    };
    for (const auto& c : cases) {
        const ForwardedRequest r = parse_forwarded(c.line);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.to_page_handler, c.to_handler);
    }
}

}  // namespace
}  // namespace host
