#pragma once
// What a link followed in the view asks of the host: a pure function of the URL text.
#include <string>
#include <string_view>

namespace host {

struct LinkAction {
    enum class Kind {
        browse,    // not a host link: the browser navigates
        app,       // show the product `product`
        checkbox,  // OnCheckbox(id, checked)
        click,     // OnClick(rest)
    };
    Kind kind = Kind::browse;
    std::u16string rest;     // the text after the scheme, as the browser gave it
    std::u16string product;  // app: the rest, percent-decoded
    std::u16string id;       // checkbox: the identifier
    bool checked = false;    // checkbox: the state word was exactly "true"
};

// The scheme is the text up to and including the first colon, compared with case.
LinkAction dispatch_link(std::u16string_view url);

// %XX sequences decoded as UTF-8 bytes; anything else kept. Malformed escapes stay as
// they are; undecodable bytes become U+FFFD.
std::u16string percent_decode(std::u16string_view text);

}  // namespace host
