#pragma once
// The GUI part of the host, in a library the launcher loads only when this process is
// the installation's instance: second launches never pay for loading the toolkit.

// `listen_fd` is the instance socket (-1: none), kept open by the launcher.
extern "C" int ProductHostMain(int argc, char** argv, int listen_fd);
using ProductHostMainFunc = int (*)(int argc, char** argv, int listen_fd);
inline constexpr const char* kProductHostLibrary = "libproducthost.so";
inline constexpr const char* kProductHostMain = "ProductHostMain";
