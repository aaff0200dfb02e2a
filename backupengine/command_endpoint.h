#pragma once
// The engine's HTTP interface on the loopback address: commands posted to the
// token's path, the re-login page for every other request.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace backupengine {

// Equal texts, compared in a time that does not tell where they differ.
bool same_text(std::string_view given, std::string_view expected);

// The page an outdated or missing token gets; the agent recognises its sentence.
std::string relogin_page();

class command_endpoint {
  public:
    using executor = std::function<std::string(const std::string& element_text)>;

    command_endpoint(std::string token, executor execute);
    ~command_endpoint();

    // Binds 127.0.0.1:port; false (with `error`) when it cannot, e.g. in use.
    bool bind(int port, std::string& error);
    // Serves until stop(); returns at once when not bound.
    void serve();
    void stop();

  private:
    std::string token_;
    executor execute_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace backupengine
