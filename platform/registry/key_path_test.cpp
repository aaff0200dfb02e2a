/*
 * Table-driven checks of split_key_path, the value name limit, the byte encoding of names (round
 * trip and order), and case folding.
 */
#include "platform/registry/key_path.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::registry::detail {
namespace {

struct SplitCase {
    std::u16string path;
    std::optional<std::vector<std::u16string>> components;  // nullopt: rejected
};

TEST(KeyPath, SplitsAndRejects) {
    // A component of exactly 255 units is accepted. One unit more is rejected both as the first
    // component and after "A\\".
    const std::u16string longest(max_key_name_length, u'k');
    const SplitCase cases[] = {
        {u"", std::vector<std::u16string>{}},
        {u"Software", std::vector<std::u16string>{u"Software"}},
        {u"Software\\Backup\\User", std::vector<std::u16string>{u"Software", u"Backup", u"User"}},
        {u"Software\\Backup\\", std::vector<std::u16string>{u"Software", u"Backup"}},
        {u"CLSID\\{1B2D3CAB-65A7}\\InprocServer32",
         std::vector<std::u16string>{u"CLSID", u"{1B2D3CAB-65A7}", u"InprocServer32"}},
        {u"a b.c", std::vector<std::u16string>{u"a b.c"}},
        {longest, std::vector<std::u16string>{longest}},
        {u"\\Software", std::nullopt},
        {u"\\", std::nullopt},
        {u"Software\\\\Backup", std::nullopt},
        {u"Software\\\\", std::nullopt},
        {longest + u"k", std::nullopt},
        {u"A\\" + longest + u"k", std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string_view> parts;
        const bool ok = split_key_path(c.path, parts);
        // The trace narrows each unit to char, which is readable for the ASCII paths used here.
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        ASSERT_EQ(ok, c.components.has_value());
        if (ok) {
            EXPECT_EQ(std::vector<std::u16string>(parts.begin(), parts.end()), *c.components);
        }
    }
}

TEST(KeyPath, ValueNameLengthLimit) {
    EXPECT_TRUE(is_valid_value_name(u""));
    EXPECT_TRUE(is_valid_value_name(std::u16string(max_value_name_length, u'v')));
    EXPECT_FALSE(is_valid_value_name(std::u16string(max_value_name_length + 1, u'v')));
}

// Includes a lone surrogate, units past the surrogate range, and a surrogate pair. Every ordered
// pair of the six names, 36 comparisons, must order the same as units and as bytes.
TEST(KeyPath, NameBytesKeepEveryUnitAndSortLikeUnits) {
    // A lone surrogate and a unit above the surrogates: byte order must match unit order.
    const std::u16string names[] = {u"", u"a", u"Gr\u00FC\u00DFe \u2713 \U0001D11E", u"\xD800",
                                    u"\xE000", u"\xFFFF"};
    for (const auto& name : names) {
        const auto bytes = name_to_bytes(name);
        EXPECT_EQ(name_from_bytes(bytes.data(), bytes.size()), name);
    }
    for (const auto& a : names) {
        for (const auto& b : names) {
            EXPECT_EQ(a < b, name_to_bytes(a) < name_to_bytes(b));
        }
    }
}

TEST(KeyPath, FoldingIgnoresCaseOnly) {
    EXPECT_EQ(fold_name(u"TokenNumber"), fold_name(u"TOKENNUMBER"));
    // Also covers a non-ASCII letter in both cases.
    EXPECT_EQ(fold_name(u"GR\u00DCSSE"), fold_name(u"gr\u00FCsse"));
    // Folding must not make a prefix equal to the longer name.
    EXPECT_NE(fold_name(u"Foo"), fold_name(u"FooBar"));
}

}  // namespace
}  // namespace platform::registry::detail
