// The host program: one instance per installation folder, showing product pages.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "host/product_app.h"
#include "host/product_view.h"
#include "host/start_options.h"
#include "platform/com/activation.h"
#include "productmanager/prefix_hash.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr char string_100[] =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

host::CProductApp theApp;
std::unique_ptr<host::CProductView> theView;
std::unique_ptr<platform::ipc::SingleInstance> theInstance;

// Second launches of this installation hand their command lines over here.
gboolean on_forwarded(gint, GIOCondition, gpointer) {
    std::string refusal;
    if (auto line = theInstance->receive(&refusal)) {
        theView->bring_to_front();
        theApp.OnForwardedCommandLine(theView.get(), *line);
    } else {
        std::fprintf(stderr, "product: refused a forwarded command line: %s\n", refusal.c_str());
    }
    return G_SOURCE_CONTINUE;
}

// The session is ending: leave through the normal exit, outside the signal handler.
gboolean on_end_signal(gpointer) {
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = platform::process::program_folder();
    theApp.set_program_folder(folder);
    const std::u16string command_line = platform::shell::own_command_line();
    theApp.set_command_line(command_line);

    // 1-2: another host of this folder takes our command line and we are done.
    const std::string class_name =
        "ZEWUI-" + std::to_string(kelbrin::prefixes_of(platform::text::utf8_to_utf16(folder)).root);
    try {
        theInstance = std::make_unique<platform::ipc::SingleInstance>(
            platform::ipc::user_runtime_folder(), class_name, folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "product: %s; running as a separate instance\n", error.what());
    }
    if (theInstance) {
        std::string message;
        using Outcome = platform::ipc::SingleInstance::Outcome;
        switch (theInstance->claim_or_forward(platform::ipc::make_forward_buffer(command_line),
                                              message)) {
            case Outcome::forwarded:
                return 0;
            case Outcome::failed:
                std::fprintf(stderr, "product: cannot hand the command line to the running host: %s\n",
                             message.c_str());
                return 1;
            case Outcome::standalone:
                std::fprintf(stderr, "product: %s\n", message.c_str());
                theInstance.reset();
                break;
            case Outcome::primary:
                break;
        }
    }

    // 3: toolkit and the GUI thread's apartment.
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) args.push_back(platform::text::utf8_to_utf16(argv[i]));
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "product: cannot open the display\n");
        return 1;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                GTK_BUTTONS_OK, "%s", string_100);
        gtk_dialog_run(GTK_DIALOG(box));
        return 1;
    }

    // 5: the product to start with; the framework's print request without a file ends
    // the start.
    const host::StartOptions options = host::parse_start(args);
    theApp.m_strStartProduct = options.start_product;
    if (options.ends_start) return 1;

    // 7-8: the hidden frame and its view, then the first page.
    theView = std::make_unique<host::CProductView>(theApp);
    theView->create();
    if (theInstance) g_unix_fd_add(theInstance->listening_fd(), G_IO_IN, on_forwarded, nullptr);
    g_unix_signal_add(SIGTERM, on_end_signal, nullptr);
    g_unix_signal_add(SIGINT, on_end_signal, nullptr);
    theView->first_update();

    gtk_main();
    theApp.m_ProductMngr.UnloadProducts();
    return 0;
}
