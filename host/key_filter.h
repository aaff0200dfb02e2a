#pragma once
// Keys the view holds back: printing, reloading, saving, selecting all and opening.

namespace host {

// `keyval` is the toolkit's key symbol; `control` says Ctrl is down; `in_document`
// says the web page itself has the keyboard focus.
bool is_held_back(unsigned keyval, bool control, bool in_document);

}  // namespace host
