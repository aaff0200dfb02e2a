#pragma once
// A host installation for tests and benchmarks: the host and its libraries copied from
// the build, the test plug-in as TestProduct and Other, the test pages and an icon.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace host::testing {

// Creates `install` (a folder path ending with '/') and fills it.
void make_installation(const std::filesystem::path& install);

// Points the variables the host, the toolkit and the plug-in read at folders below
// `root`; the plug-in records its calls in `record`.
void use_private_environment(const std::filesystem::path& root, const std::filesystem::path& record);

// Starts argv[0] with standard output and error appended to `out`; -1 on failure.
pid_t spawn_program(const std::vector<std::string>& argv, const std::filesystem::path& out);

}  // namespace host::testing
