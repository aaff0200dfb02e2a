#include "plugins/Backup/notice_text.h"

#include "platform/text/text.h"
#include "plugins/Backup/language_text.h"

#ifdef BACKUP_PRODUCT_EXCEPTION_HEADER
#include BACKUP_PRODUCT_EXCEPTION_HEADER
#endif

namespace backup {

namespace {

LanguageText& own_texts() {
    static LanguageText texts;
    return texts;
}

}  // namespace

NoticeText::NoticeText(std::string language_file) : language_file_(std::move(language_file)) {}

std::string NoticeText::operator()(const Notice& notice) {
    // The texts do not change while the product runs; a repeated notice costs nothing.
    std::string key = notice.id;
    for (const std::string& a : notice.args) key += '\0' + a;
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::string text = describe(notice);
    if (cache_.size() > 256) cache_.clear();
    cache_.emplace(std::move(key), text);
    return text;
}

std::string NoticeText::describe(const Notice& notice) {
    const std::string a1 = notice.args.size() > 0 ? notice.args[0] : std::string();
    const std::string a2 = notice.args.size() > 1 ? notice.args[1] : std::string();
#ifdef BACKUP_PRODUCT_EXCEPTION_HEADER
    if (std::chrono::steady_clock::now() >= service_retry_) {
        try {
            const std::u16string id = platform::text::utf8_to_utf16(notice.id);
            const std::u16string w1 = platform::text::utf8_to_utf16(a1), w2 = platform::text::utf8_to_utf16(a2);
            CProductException e(u"Backup", id.c_str(), w1.c_str(), w2.c_str());
            const std::string text = platform::text::utf16_to_utf8(e.get_error_message());
            // The fixed fallback means the service did not know the text; ours may.
            if (text.rfind("Unknown error format.", 0) != 0 && !text.empty()) return text;
        } catch (...) {
            // The configuration service is not there: our own copy of the texts serves.
            service_retry_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        }
    }
#endif
    if (!loaded_) {
        own_texts() = LanguageText::load(language_file_);
        loaded_ = true;
    }
    if (const auto format = own_texts().find(notice.id)) return fill_format(*format, notice.args);
    return "Unknown error format. Error ID:" + notice.id + ", description: [" + a1 + "]";
}

}  // namespace backup
