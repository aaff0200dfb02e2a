// The running program's file, shared libraries and the files they came from.
#include <dlfcn.h>
#include <link.h>

#include "platform/process/process.h"

namespace platform::process {
namespace {

// The kernel appends this to the /proc exe link target when the file was removed or replaced.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    return ignored ? path : absolute;
}

}  // namespace

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // A program whose file was replaced (an update) still knows where it came from.
    std::string text = path.string();
    // The suffix is dropped only when no file carries the full name, so a file really named "x
    // (deleted)" keeps its name; "/opt/app/svc (deleted)" becomes "/opt/app/svc".
    if (text.ends_with(kDeletedSuffix) && !std::filesystem::exists(path, error)) {
        text.resize(text.size() - kDeletedSuffix.size());
        path = text;
    }
    return path;
}

std::string program_folder() {
    const auto path = executable_path();
    if (path.empty()) return {};
    std::string folder = path.parent_path().string();
    // "/opt/app/svc" gives "/opt/app/"; a program at "/svc" gives "/", which already ends in a
    // slash.
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

Library::~Library() { unload(); }

// The moved-from object is left empty, so its destructor does not dlclose the handle now owned
// here.
Library::Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Library& Library::operator=(Library&& other) noexcept {
    // Without the self check, unload would close the handle and then copy back the pointer it had
    // just cleared.
    if (this != &other) {
        unload();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Library Library::load(const std::filesystem::path& path, std::string* error_text) {
    // dlopen("") would hand back the program itself.
    if (path.empty()) {
        if (error_text != nullptr) *error_text = "empty library path";
        return Library();
    }
    // RTLD_NOW makes an unresolved symbol fail the load here rather than at first call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of later libraries.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error_text != nullptr) {
            const char* message = ::dlerror();
            *error_text = message != nullptr ? message : path.string() + ": cannot load";
        }
        return Library();
    }
    // Clears text left from an earlier failure, so an empty string means success.
    if (error_text != nullptr) error_text->clear();
    return Library(handle);
}

Library Library::find_loaded(const std::string& name) {
    if (name.empty()) return Library();
    // RTLD_NOLOAD returns a handle, adding a reference, only for a library already in the process;
    // otherwise dlopen gives null and the Library is empty.
    return Library(::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle_, name);
}

void* Library::release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
}

void Library::unload() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

std::optional<std::filesystem::path> module_path_of(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return std::nullopt;
    }
    // The program itself is listed without a name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        auto program = executable_path();
        if (program.empty()) return std::nullopt;
        return program;
    }
    // The loader's name may be relative, so it is made absolute where possible.
    return absolute_or_same(map->l_name);
}

std::optional<std::filesystem::path> module_path_by_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // The program is checked first because dl_iterate_phdr lists it with an empty name, which the
    // callback skips.
    if (auto program = executable_path(); !program.empty() && program.filename() == name)
        return program;
    struct Search {
        std::string_view name;
        std::optional<std::filesystem::path> found;
    } search{name, std::nullopt};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            const std::filesystem::path path(info->dlpi_name);
            if (path.filename() != search.name) return 0;
            search.found = absolute_or_same(path);
            // A nonzero return ends the walk, so the first object in load order with that file
            // name wins.
            return 1;
        },
        &search);
    return search.found;
}

}  // namespace platform::process
