#pragma once
// Which documents are the product's own pages: files of the installation's own page
// folder, named by a file:// URL, and nothing else that merely looks like one.
#include <optional>
#include <string>
#include <string_view>

namespace backup {

// The file name of a page directly in `program_folder` + "html/Backup/" (the program
// folder ends with '/'), from a document URL as the view reports it ("file://" and an
// absolute, percent-encoded path; query and fragment ignored). Nothing for any other
// URL: another scheme or host, another folder, a path that climbs out or hides '/'.
std::optional<std::string> own_page_file(std::string_view url, std::string_view program_folder);

}  // namespace backup
