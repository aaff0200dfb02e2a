#pragma once
// A message for the page's banner, named by its identifier in the product's
// Language configuration; the text is made on the GUI thread. The text is a sentence
// for the user; what the agent or engine said goes into `detail`, shown only on request.
#include <string>
#include <vector>

namespace backup {

struct Notice {
    enum class Kind { error, info };
    Kind kind = Kind::error;
    std::string id;                 // key in Language.conf
    std::vector<std::string> args;  // fill the %s of the text in order
    std::string detail;             // technical detail (method, engine code), may be empty
    std::string link;               // a page of the product that helps, e.g. "settings.html"

    static Notice error(std::string id, std::vector<std::string> args = {}) {
        return {Kind::error, std::move(id), std::move(args), {}, {}};
    }
    static Notice info(std::string id, std::vector<std::string> args = {}) {
        return {Kind::info, std::move(id), std::move(args), {}, {}};
    }
    Notice&& with_detail(std::string text) && {
        detail = std::move(text);
        return std::move(*this);
    }
    Notice&& with_link(std::string page) && {
        link = std::move(page);
        return std::move(*this);
    }
    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace backup
