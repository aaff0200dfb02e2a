// Test installations of the host.
#include "host/testing/installation.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>

extern char** environ;

namespace host::testing {
namespace fs = std::filesystem;

namespace {
// The folder of the running test program, read through /proc/self/exe; the build places the host,
// its libraries and the updater beside it.
fs::path bin_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }
}  // namespace

// The copies use default options, so each throws if its target already exists; the installation is
// expected to be new.
void make_installation(const fs::path& install) {
    const fs::path bin = bin_folder();
    fs::create_directories(install);
    fs::copy_file(bin / "product", install / "product");
    for (const auto& entry : fs::directory_iterator(bin)) {
        const std::string file = entry.path().filename().string();
        // Only names ending exactly in ".so" are copied; a versioned name such as "libx.so.1" is
        // skipped.
        if (file.starts_with("lib") && file.ends_with(".so"))
            fs::copy_file(entry.path(), install / file);
    }
    for (const char* product : {"TestProduct", "Other"}) {
        fs::create_directories(install / product);
        // One plug-in serves both products, each in a folder named after it as "<product>.so".
        fs::copy_file(HOST_TEST_PLUGIN, install / product / (std::string(product) + ".so"));
    }
    fs::copy(HOST_TEST_PAGES "/html", install / "html", fs::copy_options::recursive);
    fs::copy(HOST_TEST_PAGES "/outside", install / "outside", fs::copy_options::recursive);
    // The product's icon: a small red square.
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    // The pixel is RGBA: the same red as the page's banner, fully opaque.
    gdk_pixbuf_fill(icon, 0xc03020ff);
    gdk_pixbuf_save(icon, (install / "TestProduct" / "TestProduct.ico").c_str(), "ico", nullptr,
                    nullptr);
    g_object_unref(icon);
}

// The variables are set in this process, so every program spawned afterwards inherits them;
// clearing the refusal variable keeps one test's refusal from reaching the next.
void use_private_environment(const fs::path& root, const fs::path& record) {
    for (const char* sub : {"home", "cache", "run"}) fs::create_directories(root / sub);
    ::chmod((root / "run").c_str(), 0700);
    ::setenv("QUORVEX_HOME", (root / "home").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("QUORVEX_TEST_RECORD", record.c_str(), 1);
    ::unsetenv("QUORVEX_TEST_REFUSE");
}

pid_t spawn_program(const std::vector<std::string>& argv, const fs::path& out) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in order: stdin reads /dev/null, stdout is opened on `out`, then stderr
    // is made a copy of that stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace host::testing
