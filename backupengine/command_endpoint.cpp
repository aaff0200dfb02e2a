#include "backupengine/command_endpoint.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

#include "backupengine/command_decoding.h"
#include "backupengine/reply_element.h"
#include "backupengine/token_file.h"

namespace backupengine {

std::string relogin_page() {
    return "<html><head><title>Quorvex Engine</title></head><body>\n"
           "<p>The connection to the Quorvex Engine, gui needs to be re-established. "
           "Please start it again.</p>\n</body></html>\n";
}

command_endpoint::command_endpoint(std::string token, executor execute)
    : token_(std::move(token)),
      execute_(std::move(execute)),
      server_(std::make_unique<httplib::Server>()) {
    server_->set_tcp_nodelay(true);
    // Only one engine may own the port: no SO_REUSEPORT, which would let a second
    // engine bind beside the first.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_payload_max_length(4 * 1024 * 1024);
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        const char* type = "text/html; charset=UTF-8";
        if (request.method != "POST" || request.path != command_path(token_)) {
            response.set_content(relogin_page(), type);
            return;
        }
        auto element = command_from_body(request.body);
        std::string reply =
            element ? execute_(*element) : error_reply(5100, "request without a command");
        response.set_content(reply, type);
    };
    server_->Post(".*", handle);
    server_->Get(".*", handle);
}

command_endpoint::~command_endpoint() = default;

bool command_endpoint::bind(int port, std::string& error) {
    if (server_->bind_to_port("127.0.0.1", port)) return true;
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) +
            " (is another engine running?): " + std::strerror(errno);
    return false;
}

void command_endpoint::serve() { server_->listen_after_bind(); }

void command_endpoint::stop() { server_->stop(); }

}  // namespace backupengine
