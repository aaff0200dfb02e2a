/*
 * Answers configuration requests from local state: stored values override the installation's
 * defaults, which are loaded at construction and again on reload, and product files are reached
 * only through paths that product_files accepts, each refusal being logged. Every answer carries a
 * result of 1 for found or written and 0 otherwise, alongside any text or bytes.
 */
#include "configservice/config_service.h"

#include "platform/text/text.h"

namespace configservice {

namespace fs = std::filesystem;
using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

config_service::config_service(fs::path root, const fs::path& data, std::size_t max_file_bytes, logger log)
    : root_(std::move(root)),
      values_(data / "values.db"),
      files_(data / "products"),
      max_file_bytes_(max_file_bytes),
      log_(std::move(log)) {
    reload();
}

void config_service::reload() { defaults_.load(root_, log_); }

text_answer config_service::get_value(std::u16string_view product, std::u16string_view config,
                                      std::u16string_view section, std::u16string_view key) {
    // set_value builds the key the same way, so a stored value and a default are found under the
    // same spelling.
    const auto where = value_key::folded(product, config, section, key);
    text_answer answer;
    answer.text = values_.get(where);
    // A stored value wins; the defaults answer only when none is stored.
    if (!answer.text) answer.text = defaults_.get(where);
    answer.result = answer.text ? 1 : 0;
    return answer;
}

std::int32_t config_service::set_value(std::u16string_view product, std::u16string_view config,
                                       std::u16string_view section, std::u16string_view key,
                                       std::u16string_view value) {
    if (values_.set(value_key::folded(product, config, section, key), value)) return 1;
    log_("could not store " + utf16_to_utf8(product) + "/" + utf16_to_utf8(config) + " [" +
         utf16_to_utf8(section) + "] " + utf16_to_utf8(key));
    return 0;
}

std::optional<fs::path> config_service::checked_path(std::u16string_view product, std::u16string_view file) {
    auto path = files_.path_of(product, file);
    if (!path) {
        log_("refused the file name \"" + utf16_to_utf8(file) + "\" of product \"" + utf16_to_utf8(product) +
             "\": not a plain name");
    }
    return path;
}

text_answer config_service::file_path(std::u16string_view product, std::u16string_view file) {
    text_answer answer;
    const auto path = checked_path(product, file);
    // A refused name gives result 0 and no text, so the client's path stays null.
    if (!path) return answer;
    std::error_code error;
    // The error_code overload reports a failed check as false instead of throwing.
    answer.result = fs::is_regular_file(*path, error) ? 1 : 0;
    answer.text = utf8_to_utf16(path->string());
    return answer;
}

file_answer config_service::read_file(std::u16string_view product, std::u16string_view file) {
    file_answer answer;
    const auto path = checked_path(product, file);
    if (!path) return answer;
    // Reading is bounded by max_file_bytes_; no data gives result 0.
    answer.data = files_.read(*path, max_file_bytes_);
    answer.result = answer.data ? 1 : 0;
    return answer;
}

std::int32_t config_service::write_file(std::u16string_view product, std::u16string_view file, const char* data,
                                        std::size_t size) {
    const auto path = checked_path(product, file);
    if (!path) return 0;
    const std::string failure = files_.write(*path, data, size);
    // An empty message from write means success; any other text is logged and answered with 0.
    if (failure.empty()) return 1;
    log_(failure);
    return 0;
}

}  // namespace configservice
