/*
 * Checks the prefix cache through the exported GetRootPrefix and GetProductPrefix. Loading
 * products from a root replaces this binary's cache, and the tests then read it back. Copies of
 * the library loaded from a test folder begin with an empty cache, so they exercise both ways of
 * filling it: local resolution from the library's own path, and asking the copy the process
 * loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/text/text.h"
#include "productmanager/product_mngr.h"
#include "productmanager/testing/plugin_tree.h"

namespace {

namespace fs = std::filesystem;
using platform::process::Library;
using platform::text::utf8_to_utf16;

struct PrefixCase {
    std::u16string root;
    std::int32_t root_prefix;
    std::u16string product_prefix;
};

TEST(Prefixes, HashTheFullUpperCasedPathUnitByUnit) {
    const std::vector<PrefixCase> cases = {
        {u"/A", 65, u"A-65"},
        {u"/A/", 65, u"-65"},  // separators do not count, but the last part is empty
        {u"/a", 65, u"A-65"},
        {u"/A/B/..", 65, u"A-65"},
        {u"/A/./", 65, u"-65"},
        {u"//A", 65, u"A-65"},
        {u"/\u00e4", 0xC4, u"\u00c4-196"},
        {u"/\U0001D400", (0xD835 << 1) ^ 0xDC00, u"\U0001D400-93290"},
        // 0xD8000036 is negative; its negation is taken.
        {u"/" + std::u16string(26, u'z'), 671088586, std::u16string(26, u'Z') + u"-671088586"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.root));
        // LoadProducts sets the root before it scans, so each pass replaces the cache even when no
        // plug-in exists. Once the cache is non-zero, the name and the local flag given to the
        // getters change nothing.
        CProductMngr manager;
        manager.LoadProducts(c.root.c_str());
        EXPECT_EQ(GetRootPrefix(u"Backup", true), c.root_prefix);
        EXPECT_EQ(std::u16string(GetProductPrefix(u"Backup", false)), c.product_prefix);
    }
}

TEST(Prefixes, RelativeRootsResolveAgainstTheCurrentDirectory) {
    CProductMngr manager;
    manager.LoadProducts(utf8_to_utf16((fs::current_path() / "rel").string()).c_str());
    const std::int32_t absolute = GetRootPrefix(nullptr, true);
    const std::u16string product = GetProductPrefix(nullptr, true);
    // The relative root is made absolute against the current directory, so it must give the same
    // prefixes as the absolute form above.
    manager.LoadProducts(u"rel");
    EXPECT_EQ(GetRootPrefix(nullptr, true), absolute);
    EXPECT_EQ(GetProductPrefix(nullptr, true), product);
    EXPECT_EQ(product.substr(0, 4), u"REL-");
}

// A second copy of the library, loaded from another place, starts with an empty cache.
class LibraryCopy {
public:
    LibraryCopy(const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(KELBRIN_LIBRARY, target);
        library_ = Library::load(target);
    }
    std::int32_t root(const char16_t* name, bool local) const {
        using Fn = std::int32_t (*)(const char16_t*, bool);
        return reinterpret_cast<Fn>(library_.symbol("GetRootPrefix"))(name, local);
    }
    std::u16string product(const char16_t* name, bool local) const {
        using Fn = const char16_t* (*)(const char16_t*, bool);
        return reinterpret_cast<Fn>(library_.symbol("GetProductPrefix"))(name, local);
    }
    bool loaded() const { return library_.loaded(); }

private:
    Library library_;
};

// Fills this binary's cache from `folder` to give expected values for a copy. A trailing ""
// appends a '/', which full_path keeps.
std::pair<std::int32_t, std::u16string> prefixes_of(const fs::path& folder) {
    CProductMngr manager;
    manager.LoadProducts(utf8_to_utf16(folder.string()).c_str());
    return {GetRootPrefix(nullptr, true), GetProductPrefix(nullptr, true)};
}

TEST(Prefixes, LocalResolutionFindsTheInstallationAboveTheProductFolder) {
    const kelbrin::testing::PluginTree tree;
    const LibraryCopy inside(tree.root() / "Inst" / "Backup" / "libIKelbrin.so");
    ASSERT_TRUE(inside.loaded());
    const auto expected = prefixes_of(tree.root() / "Inst" / "");
    // Upper-cased, the copy's path contains "BACKUP/LIBIKELBRIN", so it is cut just after "Inst/",
    // and the case of the name does not matter.
    EXPECT_EQ(inside.root(u"backup", true), expected.first);
    EXPECT_EQ(inside.product(u"Other", true), expected.second);  // the cache stands

    // Not below a folder of that name: the library's own folder is the installation.
    const LibraryCopy elsewhere(tree.root() / "Lib" / "libIKelbrin.so");
    ASSERT_TRUE(elsewhere.loaded());
    // No "BACKUP/LIBIKELBRIN" occurs in this path, so the copy takes its parent folder with a '/'
    // appended.
    EXPECT_EQ(elsewhere.product(u"Backup", true), prefixes_of(tree.root() / "Lib" / "").second);
}

TEST(Prefixes, OtherCopiesAskTheLibraryTheProcessLoaded) {
    const kelbrin::testing::PluginTree tree;
    CProductMngr manager;
    // Sets the cache of the library the process loaded to "/A". The copy, asked with local false,
    // finds that library by file name and stores its values.
    manager.LoadProducts(u"/A");
    const LibraryCopy copy(tree.root() / "Inst" / "Backup" / "libIKelbrin.so");
    ASSERT_TRUE(copy.loaded());
    EXPECT_EQ(copy.root(u"Backup", false), 65);
    EXPECT_EQ(copy.product(u"Backup", false), u"A-65");
}

}  // namespace
