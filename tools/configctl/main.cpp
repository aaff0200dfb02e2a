// configctl: reads and writes the shared configuration of this program's installation
// through its configuration service. Everything after the subcommand is a value.
//   get|get-number PRODUCT CONFIG SECTION KEY
//   set|set-number PRODUCT CONFIG SECTION KEY VALUE
//   path|read|write PRODUCT FILE          (read: bytes to stdout; write: bytes from stdin)
//   reload PRODUCT
// Exit codes: 0 done, 1 the service could not be reached, 2 usage, 3 the service
// found or wrote nothing.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "configaccess/shared_access.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"
#include "productmanager/product_mngr.h"

namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

// Exit status for when the service cannot be reached, output fails, or standard input cannot be
// read.
constexpr int kFailed = 1;
// Exit status for a wrong command, a wrong argument count, or a bad number.
constexpr int kUsage = 2;
// Exit status for when the service reports it found or stored nothing.
constexpr int kNothing = 3;

const char* const kUsageText =
    "usage: configctl get|get-number PRODUCT CONFIG SECTION KEY\n"
    "       configctl set|set-number PRODUCT CONFIG SECTION KEY VALUE\n"
    "       configctl path|read|write PRODUCT FILE\n"
    "       configctl reload PRODUCT\n";

// Deleter for unique_ptr, so buffers returned by SharedAccess are released through FreeMemory on
// every return path. unique_ptr skips the deleter when the pointer is null.
struct free_memory {
    void operator()(void* memory) const { SharedAccess::FreeMemory(memory); }
};

int usage() {
    std::fputs(kUsageText, stderr);
    return kUsage;
}

int nothing(const std::string& what) {
    std::fprintf(stderr, "configctl: %s\n", what.c_str());
    return kNothing;
}

// Success needs both the whole write and the flush, so an error that appears only when flushing,
// such as a closed pipe, still exits 1.
bool write_all(const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

// Reads a[0] to a[3], so it is called only from branches that checked for 4 or 5 values.
std::string describe(const std::vector<std::u16string>& a) {
    return utf16_to_utf8(a[0]) + " " + utf16_to_utf8(a[1]) + " [" + utf16_to_utf8(a[2]) + "] " + utf16_to_utf8(a[3]);
}

// Each command requires an exact value count. A known command with the wrong count falls through
// to usage and exit 2.
int run(const std::string& command, const std::vector<std::u16string>& a) {
    const auto wants = [&](std::size_t count) { return a.size() == count; };
    if ((command == "get" || command == "get-number") && wants(4)) {
        if (command == "get") {
            char16_t* value = nullptr;
            const auto found = SharedAccess::GetProductValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), &value);
            const std::unique_ptr<char16_t, free_memory> text(value);
            if (found == 0) return nothing("no value for " + describe(a));
            // A found value returned as a null pointer still prints as an empty line.
            const std::string line = (text ? utf16_to_utf8(text.get()) : std::string()) + "\n";
            return write_all(line.data(), line.size()) ? 0 : kFailed;
        }
        std::int32_t number = 0;
        // This is the int32 overload of GetProductValue, so the result prints in decimal, for
        // example "-5".
        if (SharedAccess::GetProductValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), number) == 0)
            return nothing("no value for " + describe(a));
        const std::string line = std::to_string(number) + "\n";
        return write_all(line.data(), line.size()) ? 0 : kFailed;
    }
    if (command == "set" && wants(5)) {
        if (SharedAccess::SetProductValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str()) == 0)
            return nothing("the service did not store " + describe(a));
        return 0;
    }
    if (command == "set-number" && wants(5)) {
        const std::string text = utf16_to_utf8(a[4]);
        std::int32_t number = 0;
        // from_chars takes an optional "-" but not "+" or spaces. A value out of int32 range sets
        // result_out_of_range, and the end check rejects trailing text: "12abc" stops at 'a', so
        // end falls short of the end of the text.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            std::fprintf(stderr, "configctl: %s is not a 32-bit decimal number\n", text.c_str());
            return kUsage;
        }
        if (SharedAccess::SetProductValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), number) == 0)
            return nothing("the service did not store " + describe(a));
        return 0;
    }
    if (command == "path" && wants(2)) {
        char16_t* path = nullptr;
        const auto found = SharedAccess::GetFilePath(a[0].c_str(), a[1].c_str(), &path);
        const std::unique_ptr<char16_t, free_memory> text(path);
        if (found == 0) return nothing(utf16_to_utf8(a[0]) + " has no file " + utf16_to_utf8(a[1]));
        const std::string line = (text ? utf16_to_utf8(text.get()) : std::string()) + "\n";
        return write_all(line.data(), line.size()) ? 0 : kFailed;
    }
    if (command == "read" && wants(2)) {
        std::int32_t size = 0;
        unsigned char* data = nullptr;
        const auto found = SharedAccess::ReadProductFileInternal(a[0].c_str(), a[1].c_str(), size, &data);
        const std::unique_ptr<unsigned char, free_memory> bytes(data);
        if (found == 0) return nothing(utf16_to_utf8(a[0]) + " has no file " + utf16_to_utf8(a[1]));
        // A zero-size file succeeds without writing anything.
        return size == 0 || write_all(bytes.get(), static_cast<std::size_t>(size)) ? 0 : kFailed;
    }
    if (command == "write" && wants(2)) {
        std::vector<unsigned char> bytes;
        unsigned char buffer[65536];
        for (;;) {
            // Reads standard input in 64 KiB chunks until end of file.
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // A read interrupted by a signal is retried rather than treated as an error.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                std::perror("configctl: standard input");
                return kFailed;
            }
            if (got == 0) break;
            // The size is passed to WriteProductFile as int32, so input larger than INT32_MAX is
            // refused before the vector grows past it.
            if (bytes.size() + static_cast<std::size_t>(got) > INT32_MAX) {
                std::fputs("configctl: standard input is larger than a product file may be\n", stderr);
                return kFailed;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        if (SharedAccess::WriteProductFile(a[0].c_str(), a[1].c_str(), static_cast<std::int32_t>(bytes.size()),
                                           bytes.data()) == 0)
            return nothing("the service did not write " + utf16_to_utf8(a[0]) + " file " + utf16_to_utf8(a[1]));
        return 0;
    }
    if (command == "reload" && wants(1)) {
        // The result of ReloadConfiguration is not checked, so this exits 0 unless an rpc_error is
        // thrown.
        SharedAccess::ReloadConfiguration(a[0].c_str());
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::vector<std::u16string> values;
    // Only the arguments after the subcommand become values, converted to UTF-16.
    for (int i = 2; i < argc; ++i) values.push_back(utf8_to_utf16(argv[i]));
    // The installation of this program decides which service answers.
    CProductMngr manager;
    // Products are loaded once, before any command runs.
    manager.LoadProducts(nullptr);
    try {
        return run(argv[1], values);
    } catch (const platform::rpc::rpc_error& failure) {
        std::fprintf(stderr, "configctl: %s\n", failure.what());
        return kFailed;
    }
}
