/*
 * Tests run CProductMngr on temporary plug-in trees built by PluginTree and check which files a
 * scan registers, that failed loads are unloaded again, how links are handled, the working
 * directory during factories, duplicate names across scans, the array-filling getters, shared
 * copies and the bounds of the config path. registered() turns the manager's map into comparable
 * lines. Several tests look up a loaded test plug-in and call its exported counters to see how
 * often its factory or Unload ran.
 */
#include "productmanager/product_mngr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/text/text.h"
#include "productmanager/testing/plugin_tree.h"

namespace {

namespace fs = std::filesystem;
using kelbrin::testing::PluginKind;
using kelbrin::testing::PluginTree;
using platform::process::Library;
using platform::text::utf16_to_utf8;

struct Plugin {
    std::string path;
    PluginKind kind;
};

// What the manager registered: name, the product's own GetName, whether it has pages.
std::vector<std::string> registered(CProductMngr& manager) {
    // One line per map entry, e.g. "back back none": the key, the name the test plug-in takes from
    // its own file name, and whether it answers "html".
    std::vector<std::string> lines;
    for (const auto& name : manager.GetProductNames()) {
        // Every listed name is a key, so the lookup is expected to find a product here.
        IKelbrin* product = manager.GetProductPtr(name.c_str());
        lines.push_back(utf16_to_utf8(name) + " " + utf16_to_utf8(product->GetName()) +
                        (product->GetInterface(u"html") != nullptr ? " pages" : " none"));
    }
    return lines;
}

struct ScanCase {
    const char* what;
    std::vector<Plugin> plugins;
    std::vector<std::string> expected;
};

TEST(ProductScan, FindsExactlyThePluginsTheNamingRuleAccepts) {
    // With the temporary root in front, 240 units plus "/Backup/Backup.so" (17) already pass the
    // 260 units of a path, so the last case must find nothing.
    const std::string deep(240, 'x');
    // In the first case, back.so and Backup.so match because their base names begin "Backup";
    // Tools.so does not, and Backup.so in "Back" has a base longer than its folder. The expected
    // order puts "back" before "Backup", the order of a comparison that ignores case. ".so" alone
    // has an empty base name and is refused.
    const std::vector<ScanCase> cases = {
        {"base names that begin the folder's name",
         {{"Backup/Backup.so", PluginKind::pages},
          {"Backup/back.so", PluginKind::nopages},
          {"Backup/Tools.so", PluginKind::pages},
          {"Back/Backup.so", PluginKind::pages}},
         {"back back none", "Backup Backup pages"}},
        {"the ending ignores case", {{"Backup/BACKUP.SO", PluginKind::pages}}, {"BACKUP BACKUP pages"}},
        {"nothing directly in the root", {{"Backup.so", PluginKind::pages}}, {}},
        {"hidden folders and files",
         {{".svn/Backup/Backup.so", PluginKind::pages}, {"x/.x.so", PluginKind::pages},
          {"Backup/.so", PluginKind::pages}},
         {}},
        {"any depth", {{"Suite/Backup/Backup.so", PluginKind::pages}}, {"Backup Backup pages"}},
        {"the first of two names that differ in case wins",
         {{"A/Backup/Backup.so", PluginKind::pages}, {"B/BACKUP/BACKUP.so", PluginKind::nopages}},
         {"Backup Backup pages"}},
        {"a path that does not fit is skipped", {{deep + "/Backup/Backup.so", PluginKind::pages}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and manager, so no registration carries over to the next
        // case.
        const PluginTree tree;
        for (const auto& plugin : c.plugins) tree.add(plugin.path, plugin.kind);
        CProductMngr manager;
        manager.LoadProducts(tree.root16().c_str());
        EXPECT_EQ(registered(manager), c.expected);
    }
}

// The library whose factory returns null and the one without a factory must be registered nowhere
// and be unloaded again; the text file is no library at all.
TEST(ProductScan, SkipsWhatIsNoProductAndUnloadsItAgain) {
    const PluginTree tree;
    const auto good = tree.add("Good/Good.so", PluginKind::nopages);
    const auto null_product = tree.add("Null/Null.so", PluginKind::nullfactory);
    const auto no_factory = tree.add("None/None.so", PluginKind::nofactory);
    tree.add_text("Text/Text.so", "not a library");
    CProductMngr manager;
    manager.LoadProducts(tree.root16().c_str());

    EXPECT_EQ(registered(manager), std::vector<std::string>{"Good Good none"});
    EXPECT_TRUE(Library::find_loaded(good.string()).loaded());
    EXPECT_FALSE(Library::find_loaded(null_product.string()).loaded());
    EXPECT_FALSE(Library::find_loaded(no_factory.string()).loaded());
}

TEST(ProductScan, DoesNotFollowLinkedFoldersButLoadsLinkedFiles) {
    const PluginTree tree;
    const auto plugin = tree.add("Backup/Backup.so", PluginKind::pages);
    // The link at Backup/Backup leads back to the root, so a scan that followed it would reach
    // Backup/Backup.so again and again.
    fs::create_directory_symlink("..", tree.root() / "Backup" / "Backup");
    tree.add("Store/x.so", PluginKind::nopages);
    fs::create_directories(tree.root() / "Other");
    // A linked file is loaded, and it counts under the link's own name "Other"; Store/x.so itself
    // is refused, since "x" does not begin "Store".
    fs::create_symlink("../Store/x.so", tree.root() / "Other" / "Other.so");
    CProductMngr manager;
    manager.LoadProducts(tree.root16().c_str());
    const auto names = manager.GetProductNames();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Backup", u"Other"}));

    // Following the link would have reached Backup.so again on every round.
    const auto library = Library::find_loaded(plugin.string());
    using Count = int (*)();
    // The counter lives in the loaded library, so it counts the factory calls for this one file.
    const auto factory_calls = reinterpret_cast<Count>(library.symbol("TestPluginFactoryCalls"));
    ASSERT_NE(factory_calls, nullptr);
    EXPECT_EQ(factory_calls(), 1);
}

// The factory records the current directory when it runs; the test expects the plug-in's folder
// there and the caller's directory back afterwards.
TEST(ProductScan, RunsFactoriesInTheirFolderAndRestoresTheCurrentDirectory) {
    const PluginTree tree;
    const auto plugin = tree.add("Backup/Backup.so", PluginKind::pages);
    const fs::path before = fs::current_path();
    CProductMngr manager;
    manager.LoadProducts(tree.root16().c_str());
    EXPECT_EQ(fs::current_path(), before);

    const auto library = Library::find_loaded(plugin.string());
    using Text = const char* (*)();
    const auto directory = reinterpret_cast<Text>(library.symbol("TestPluginDirectoryAtLoad"));
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(fs::equivalent(directory(), plugin.parent_path()));
}

TEST(ProductManager, KeepsTheFirstProductAcrossScansAndTellsEveryProductOfTheEnd) {
    const PluginTree tree;
    const auto plugin = tree.add("Backup/Backup.so", PluginKind::pages);
    tree.add("Backup/back.so", PluginKind::nopages);
    CProductMngr manager;
    manager.LoadProducts(tree.root16().c_str());
    IKelbrin* first = manager.GetProductPtr(u"backup");
    ASSERT_NE(first, nullptr);
    // A second scan of the same tree runs the factory again (two calls below), but the key already
    // present keeps its product.
    manager.LoadProducts(tree.root16().c_str());
    EXPECT_EQ(manager.GetProductPtr(u"BACKUP"), first);
    EXPECT_EQ(manager.GetProductPtr(u"Backups"), nullptr);
    EXPECT_EQ(manager.GetProductPtr(nullptr), nullptr);

    const auto library = Library::find_loaded(plugin.string());
    using Count = int (*)();
    const auto factory_calls = reinterpret_cast<Count>(library.symbol("TestPluginFactoryCalls"));
    const auto unloads = reinterpret_cast<Count>(library.symbol("TestPluginUnloads"));
    ASSERT_NE(factory_calls, nullptr);
    ASSERT_NE(unloads, nullptr);
    EXPECT_EQ(factory_calls(), 2);
    manager.UnloadProducts();
    // back.so is a separate library with its own counter, so 1 here counts only the Backup
    // product's Unload.
    EXPECT_EQ(unloads(), 1);
    EXPECT_EQ(manager.GetProductNames().size(), 2u);  // the map stays as it was
}

TEST(ProductManager, ListsProductsWithinTheCallersArray) {
    const PluginTree tree;
    tree.add("Backup/Backup.so", PluginKind::pages);
    tree.add("Backup/back.so", PluginKind::nopages);
    CProductMngr manager;
    manager.LoadProducts(tree.root16().c_str());
    IKelbrin* const back = manager.GetProductPtr(u"back");
    IKelbrin* const backup = manager.GetProductPtr(u"Backup");

    // One slot more than there are products, so nothing is written past the two expected.
    IKelbrin* all[3] = {nullptr, nullptr, nullptr};
    int count = -1;
    manager.GetProducts(all, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(all[0], back);
    EXPECT_EQ(all[1], backup);

    IKelbrin* one[2] = {nullptr, nullptr};
    manager.GetProducts(one, count, 1);
    EXPECT_EQ(count, 2);  // the full count, so the caller can size its array
    EXPECT_EQ(one[0], back);
    // With capacity 1 only the first slot is written; the second stays null.
    EXPECT_EQ(one[1], nullptr);

    IKelbrin* paged[2] = {nullptr, nullptr};
    manager.GetProductsWithInterface(u"html", paged, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(paged[0], backup);
    // A null array with capacity 0 only counts the matches.
    manager.GetProductsWithInterface(u"html", nullptr, count, 0);
    EXPECT_EQ(count, 1);
    manager.GetProductsWithInterface(u"other", paged, count);
    EXPECT_EQ(count, 0);
}

TEST(ProductManager, CopiesShareOneMapThatTheLastOwnerFrees) {
    const PluginTree tree;
    tree.add("Backup/Backup.so", PluginKind::pages);
    CProductMngr assigned;
    {
        CProductMngr original;
        // The copy is made before the scan yet sees its products, so copies share one map rather
        // than a snapshot.
        CProductMngr copy(original);
        original.LoadProducts(tree.root16().c_str());
        EXPECT_NE(copy.GetProductPtr(u"Backup"), nullptr);  // made before the scan
        assigned = original;
        // Assigning to itself must not free the shared map.
        assigned = assigned;
    }  // two owners gone: the map must live on for the third
    EXPECT_NE(assigned.GetProductPtr(u"Backup"), nullptr);
    char16_t path[CProductMngr::kConfigPathUnits];
    assigned.GetConfigPath(path);
    EXPECT_EQ(std::u16string(path), tree.root16() + u"/main.config");
}

TEST(ProductManager, ConfigPathNeverOverrunsTheBuffer) {
    CProductMngr manager;
    char16_t path[CProductMngr::kConfigPathUnits];
    // The root is kept as given, so the trailing slash doubles before "main.config".
    manager.LoadProducts(u"/A/");
    manager.GetConfigPath(path);
    EXPECT_EQ(std::u16string(path), u"/A//main.config");

    char16_t small[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    // "/A//main.config" needs 16 units with its terminator, more than 7, so only an empty text is
    // written and small[7] stays untouched.
    manager.GetConfigPath(small, 7);
    EXPECT_EQ(small[0], u'\0');  // no cut path that could name another file
    EXPECT_EQ(small[7], u'x');

    // A root longer than the member is refused whole, never cut.
    const std::u16string long_root = u"/" + std::u16string(300, u'r');
    // The 301-unit root does not fit the 260-unit member, so the previous root "/A/" stays.
    manager.LoadProducts(long_root.c_str());
    manager.GetConfigPath(path);
    EXPECT_EQ(std::u16string(path), u"/A//main.config");
}

}  // namespace
