#pragma once
// What the configuration service answers, apart from the transport: values with the
// installation's defaults under them, and the products' files. Results are non-zero
// when a value or file was found or written, zero when not.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configservice/default_values.h"
#include "configservice/product_files.h"
#include "configservice/value_store.h"

namespace configservice {

struct text_answer {
    std::int32_t result = 0;
    std::optional<std::u16string> text;
};

struct file_answer {
    std::int32_t result = 0;
    std::optional<std::vector<char>> data;
};

class config_service {
public:
    using logger = std::function<void(const std::string&)>;

    // `root`: the installation whose defaults count; `data`: where values and files go.
    config_service(std::filesystem::path root, const std::filesystem::path& data, std::size_t max_file_bytes,
                   logger log);

    void reload();
    text_answer get_value(std::u16string_view product, std::u16string_view config,
                          std::u16string_view section, std::u16string_view key);
    std::int32_t set_value(std::u16string_view product, std::u16string_view config,
                           std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // The path even when the file does not exist yet; the result says whether it does.
    text_answer file_path(std::u16string_view product, std::u16string_view file);
    file_answer read_file(std::u16string_view product, std::u16string_view file);
    std::int32_t write_file(std::u16string_view product, std::u16string_view file, const char* data,
                            std::size_t size);

private:
    std::optional<std::filesystem::path> checked_path(std::u16string_view product, std::u16string_view file);

    std::filesystem::path root_;
    value_store values_;
    default_values defaults_;
    product_files files_;
    std::size_t max_file_bytes_;
    logger log_;
};

}  // namespace configservice
