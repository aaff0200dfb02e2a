#pragma once
// A temporary installation folder for the tests, with test plug-ins copied in.
#include <filesystem>
#include <string>

namespace kelbrin::testing {

// The kinds of test plug-in the build makes.
enum class PluginKind { pages, nopages, nullfactory, nofactory };

class PluginTree {
public:
    // Also points QUORVEX_HOME into the folder, so nothing reaches the user's data.
    PluginTree();
    ~PluginTree();
    PluginTree(const PluginTree&) = delete;
    PluginTree& operator=(const PluginTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::u16string root16() const;
    // Copies a test plug-in to root/relative (folders made as needed).
    std::filesystem::path add(const std::string& relative, PluginKind kind) const;
    // Writes a small text file to root/relative.
    std::filesystem::path add_text(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path root_;
};

std::filesystem::path test_plugin_file(PluginKind kind);

}  // namespace kelbrin::testing
