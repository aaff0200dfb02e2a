/*
 * Runs the built products program as a child process on folders made with PluginTree, and checks
 * its output, error text and exit code for a root with plugins, an empty root and a missing
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/testing/run_program.h"
#include "productmanager/testing/plugin_tree.h"

namespace {

using kelbrin::testing::PluginKind;
using kelbrin::testing::PluginTree;
using platform::process::testing::run_program;

TEST(ProductsTool, ListsTheProductsOfARootInMapOrder) {
    const PluginTree tree;
    tree.add("Backup/Backup.so", PluginKind::pages);
    tree.add("Backup/back.so", PluginKind::nopages);
    tree.add("Backup/Tools.so", PluginKind::pages);
    // The trailing slash is passed through, so the expected configuration path has a doubled slash
    // before main.config.
    const auto outcome = run_program(PRODUCTS_PROGRAM, {tree.root().string() + "/"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string lines = outcome.out;
    // The root ends in '/', so the last part of the prefix text is empty.
    EXPECT_EQ(lines.find("root prefix: "), 0u) << lines;
    EXPECT_NE(lines.find("\nproduct prefix: -"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\nconfiguration: " + tree.root().string() + "//main.config\n"),
              std::string::npos)
        << lines;
    // The last two lines must be back, then Backup, each as name, product name and pages flag
    // separated by tabs.
    EXPECT_TRUE(lines.ends_with("\nback\tback\tno pages\nBackup\tBackup\tpages\n")) << lines;
}

TEST(ProductsTool, WithoutProductsPrintsOnlyThePrefixes) {
    const PluginTree tree;
    const auto outcome = run_program(PRODUCTS_PROGRAM, {tree.root().string()});
    EXPECT_EQ(outcome.exit_code, 0);
    const std::string first = outcome.out.substr(0, outcome.out.find('\n'));
    ASSERT_EQ(first.rfind("root prefix: ", 0), 0u) << outcome.out;
    // 13 is the length of "root prefix: ", so number is the text after it.
    const std::string number = first.substr(13);
    EXPECT_GT(std::stol(number), 0);
    // With no products the output is exactly three lines, and the product prefix is ROOT- followed
    // by the root prefix number.
    EXPECT_EQ(outcome.out, first + "\nproduct prefix: ROOT-" + number + "\nconfiguration: " +
                               tree.root().string() + "/main.config\n");
}

TEST(ProductsTool, RefusesARootThatIsNoFolder) {
    const PluginTree tree;
    // The path lies under the tree but was never created, so the program refuses it before loading
    // anything.
    const auto missing = (tree.root() / "missing").string();
    const auto outcome = run_program(PRODUCTS_PROGRAM, {missing});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "products: " + missing + ": no such folder\n");
}

}  // namespace
