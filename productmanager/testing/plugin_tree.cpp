/*
 * Builds a throwaway installation for the tests: a unique temporary folder with a "home" and a
 * "root" subfolder, into which prebuilt test plug-ins or plain text files are copied at given
 * relative paths. The destructor removes the whole temporary folder again.
 */
#include "productmanager/testing/plugin_tree.h"

#include <stdlib.h>

#include <fstream>

#include "platform/text/text.h"

namespace kelbrin::testing {
namespace fs = std::filesystem;

fs::path test_plugin_file(PluginKind kind) {
    // The folder of the built test plug-ins comes from a build-time definition.
    const fs::path folder = KELBRIN_TEST_PLUGIN_DIR;
    switch (kind) {
        case PluginKind::pages: return folder / "pages.so";
        case PluginKind::nopages: return folder / "nopages.so";
        case PluginKind::nullfactory: return folder / "nullfactory.so";
        case PluginKind::nofactory: return folder / "nofactory.so";
    }
    return {};
}

PluginTree::PluginTree() {
    std::string pattern = (fs::temp_directory_path() / "kelbrin_XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the pattern is a writable string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "home");
    ::setenv("QUORVEX_HOME", (root_ / "home").c_str(), 1);
    fs::create_directories(root_ / "root");
    // root_ now names the "root" subfolder, so the destructor removes its parent to take "home"
    // with it.
    root_ /= "root";
}

PluginTree::~PluginTree() {
    std::error_code ignored;
    // Errors are swallowed so that the destructor never throws.
    fs::remove_all(root_.parent_path(), ignored);
}

std::u16string PluginTree::root16() const { return platform::text::utf8_to_utf16(root_.string()); }

fs::path PluginTree::add(const std::string& relative, PluginKind kind) const {
    const fs::path target = root_ / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(test_plugin_file(kind), target, fs::copy_options::overwrite_existing);
    return target;
}

fs::path PluginTree::add_text(const std::string& relative, const std::string& text) const {
    const fs::path target = root_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
    return target;
}

}  // namespace kelbrin::testing
