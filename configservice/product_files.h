#pragma once
// The files the service keeps for each product, in a folder per product. Names are
// plain file names: nothing can reach outside the product's folder.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace configservice {

// Not empty, not "." or "..", no '/' and no NUL, and the same after a trip through
// UTF-8 (so two names never share one file).
bool is_plain_name(std::u16string_view name);

class product_files {
public:
    explicit product_files(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The file's path; nothing when a name is not plain.
    std::optional<std::filesystem::path> path_of(std::u16string_view product, std::u16string_view file) const;
    // The file's bytes; nothing when it does not exist or cannot be read.
    std::optional<std::vector<char>> read(const std::filesystem::path& path, std::size_t limit) const;
    // Replaces the file as a whole: written beside it, flushed, then renamed over it,
    // so a crash leaves the old or the new content, never a mix. An empty string on
    // success, else why not.
    std::string write(const std::filesystem::path& path, const char* data, std::size_t size) const;

private:
    std::filesystem::path folder_;
};

}  // namespace configservice
