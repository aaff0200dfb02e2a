#pragma once
// Client paths (native, "/"-separated) and where they live inside a pool.
#include <string>
#include <string_view>

struct path_parts {
    std::u16string folder;  // up to and including the last "/", or empty
    std::u16string name;    // the rest
};

// At the last "/": the folder keeps it, the name is the rest (empty for a path ending in
// "/"); without "/" the whole path is the name.
path_parts split_file_path(std::u16string_view path);
// One trailing "/" is dropped first, so a folder path splits into its parent and its name.
path_parts split_directory_path(std::u16string_view path);

// The pool root and the client path joined with exactly one "/", every component of the
// client path in its stored form (agent/stored_names.h). Throws bf::cdp_error
// when the root is empty (the client path alone would name the live file itself) or the
// client path climbs with a ".." component (it would leave the pool).
std::u16string pool_path(std::u16string_view root, std::u16string_view client_path);

// `folder` and `name` with exactly one "/" between them.
std::u16string join_path(std::u16string_view folder, std::u16string_view name);
