#include "backupengine/command_endpoint.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

#include "backupengine/command_decoding.h"
#include "backupengine/command_request.h"
#include "backupengine/reply_element.h"
#include "backupengine/token_file.h"

namespace backupengine {

bool same_text(std::string_view given, std::string_view expected) {
    // Time depends on the length only, not on where the texts differ.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i]) ^
                      static_cast<unsigned char>(expected.empty() ? 0 : expected[i % expected.size()]);
    return difference == 0;
}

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
    // Idle or slow connections are dropped soon, and there are threads enough that a
    // handful of them cannot hold up the agent's commands.
    server_->set_read_timeout(2, 0);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout(1);
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    const char* type = "text/html; charset=UTF-8";
    // Every request that is not a POST to the token's path gets the re-login page,
    // whatever its method, and so does one the server cannot even read.
    server_->set_pre_routing_handler([this, type](const httplib::Request& request,
                                                  httplib::Response& response) {
        if (request.method == "POST" && same_text(request.path, command_path(token_)))
            return httplib::Server::HandlerResponse::Unhandled;
        response.set_content(relogin_page(), type);
        return httplib::Server::HandlerResponse::Handled;
    });
    server_->set_error_handler([type](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content(relogin_page(), type);
    });
    server_->Post(".*", [this, type](const httplib::Request& request, httplib::Response& response) {
        response.set_content(reply_to_request_body(request.body, execute_), type);
    });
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
