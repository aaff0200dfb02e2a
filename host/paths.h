#pragma once
// Paths the host builds below its program folder, and the folder's identity.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// A product name that may take part in a path: not empty, no '/', not "." or "..", no NUL.
bool is_safe_product_name(std::u16string_view name);

// `base` joined with each component, where a component missing in that exact case is
// replaced by the first entry of the folder that equals it ignoring case (a component
// with no such entry is kept as given).
std::filesystem::path resolve_no_case(const std::filesystem::path& base,
                                      std::initializer_list<std::u16string_view> components);

// Whether `uri` is a file: URI naming a document inside `folder` (an absolute path
// ending with '/'), after decoding and lexical normalisation.
bool is_document_below(std::string_view uri, const std::filesystem::path& folder);

// "file://" URI of an absolute path, percent-encoding what a URI cannot hold.
std::string file_uri(const std::filesystem::path& path);

}  // namespace host
