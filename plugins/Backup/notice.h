#pragma once
// A message for the page's banner, named by its identifier in the product's
// Language configuration; the text is made on the GUI thread.
#include <string>
#include <vector>

namespace backup {

struct Notice {
    enum class Kind { error, info };
    Kind kind = Kind::error;
    std::string id;                 // key in Language.conf
    std::vector<std::string> args;  // fill the %s of the text in order

    static Notice error(std::string id, std::vector<std::string> args = {}) {
        return {Kind::error, std::move(id), std::move(args)};
    }
    static Notice info(std::string id, std::vector<std::string> args = {}) {
        return {Kind::info, std::move(id), std::move(args)};
    }
    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace backup
