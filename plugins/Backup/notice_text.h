#pragma once
// The text of a notice, made on the GUI thread: through the product exception of the
// product manager (the product's Language configuration held by the configuration
// service) where that is available, else from the Language.conf installed with the
// plug-in; an unknown identifier still shows itself and its first argument.
#include <chrono>
#include <map>
#include <string>

#include "plugins/Backup/notice.h"

namespace backup {

class NoticeText {
public:
    // `language_file`: the plug-in's own config/Language.conf.
    explicit NoticeText(std::string language_file);
    std::string operator()(const Notice& notice);

private:
    std::string describe(const Notice& notice);

    std::map<std::string, std::string> cache_;
    std::string language_file_;
    bool loaded_ = false;
    // After the service failed to answer, our own texts serve for a while.
    std::chrono::steady_clock::time_point service_retry_{};
};

}  // namespace backup
