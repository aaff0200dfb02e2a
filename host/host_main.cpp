// The host's GUI: the toolkit, the apartment, the window and its view, the main loop.
#include "host/host_main.h"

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
#include "host/stop_on_request.h"
#include "platform/com/activation.h"
#include "platform/ipc/forward_receiver.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr char string_100[] =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

host::CProductApp theApp;
std::unique_ptr<host::CProductView> theView;
int theListenFd = -1;
std::string theProgramFolder;
std::unique_ptr<platform::ipc::ForwardReceiver> theReceiver;

// Second launches of this installation hand their command lines over here: read on the
// receiver's thread, acted on in the GUI thread.
void on_forwarded(std::u16string line) {
    // Always queued: invoking on the default context from here would run the handler on
    // this thread whenever the GUI thread is not iterating its loop at that moment.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            if (theView) {
                theView->bring_to_front();
                theApp.OnForwardedCommandLine(theView.get(), *static_cast<std::u16string*>(data));
            }
            return G_SOURCE_REMOVE;
        },
        new std::u16string(std::move(line)),
        +[](gpointer data) { delete static_cast<std::u16string*>(data); });
}

void on_refused(const std::string& why) {
    std::fprintf(stderr, "product: refused a forwarded command line: %s\n", why.c_str());
}

// The session is ending: leave through the normal exit, outside the signal handler.
gboolean on_end_signal(gpointer) {
    std::exit(0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ProductHostMain(int argc, char** argv,
                                                                      int listen_fd) {
    theProgramFolder = platform::process::program_folder();
    theApp.set_program_folder(theProgramFolder);
    theApp.set_command_line(platform::shell::own_command_line());
    theListenFd = listen_fd;

    // The session's end, in the place of the Windows message, ends through the normal
    // exit from the main loop. The launcher held these signals back until now.
    g_unix_signal_add(SIGTERM, on_end_signal, nullptr);
    g_unix_signal_add(SIGINT, on_end_signal, nullptr);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);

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
    // 6: the update hand-over, once per process.
    host::stop_on_request().start(platform::text::utf8_to_utf16(theProgramFolder));
    if (options.ends_start) return 1;

    // 7-8: the hidden frame and its view, then the first page.
    theView = std::make_unique<host::CProductView>(theApp);
    theView->create();
    if (theListenFd >= 0)
        theReceiver = std::make_unique<platform::ipc::ForwardReceiver>(
            theListenFd, theProgramFolder, on_forwarded, on_refused);
    theView->first_update();

    gtk_main();
    theReceiver.reset();
    theApp.m_ProductMngr.UnloadProducts();
    return 0;
}
