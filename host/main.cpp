// The host program: one instance per installation folder. A second launch hands its
// command line to the running instance and ends without loading the toolkit; the
// instance loads the GUI library and runs.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include "host/host_main.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "productmanager/prefix_hash.h"

int main(int argc, char** argv) {
    // A session end that comes while the host is still loading waits until the GUI can
    // end it through the normal exit (the GUI unblocks these once it handles them).
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    const std::string folder = platform::process::program_folder();
    // The window class of this installation names its instance socket.
    const std::string class_name =
        "ZEWUI-" + std::to_string(kelbrin::prefixes_of(platform::text::utf8_to_utf16(folder)).root);
    std::unique_ptr<platform::ipc::SingleInstance> instance;
    try {
        instance = std::make_unique<platform::ipc::SingleInstance>(
            platform::ipc::user_runtime_folder(), class_name, folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "product: %s; running as a separate instance\n", error.what());
    }
    if (instance) {
        std::string message;
        using Outcome = platform::ipc::SingleInstance::Outcome;
        const auto line = platform::ipc::make_forward_buffer(platform::shell::own_command_line());
        switch (instance->claim_or_forward(line, message)) {
            case Outcome::forwarded:
                return 0;  // (a blocked signal that came meanwhile is dropped with us)
            case Outcome::failed:
                std::fprintf(stderr, "product: cannot hand the command line to the running host: %s\n",
                             message.c_str());
                return 1;
            case Outcome::standalone:
                std::fprintf(stderr, "product: %s\n", message.c_str());
                instance.reset();
                break;
            case Outcome::primary:
                break;
        }
    }

    // Global, so that plug-ins find the host's message functions.
    const std::string library = folder + kProductHostLibrary;
    void* gui = ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    const auto host_main =
        gui ? reinterpret_cast<ProductHostMainFunc>(::dlsym(gui, kProductHostMain)) : nullptr;
    if (!host_main) {
        std::fprintf(stderr, "product: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 1;
    }
    return host_main(argc, argv, instance ? instance->listening_fd() : -1);
}
