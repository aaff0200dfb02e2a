/*
 * Builds an HTTP transport for tests that forwards to the curl transport but fails one chosen step
 * with a chosen error code. Each layer wraps what its inner layer returns: the transport wraps
 * sessions, sessions wrap connections, and connections wrap requests, all carrying a copy of the
 * same plan. The plan never changes, so the chosen step fails on every call, not just once. With
 * failing_step::none no method matches, and every call passes through.
 */
#include "agent/engine/testing/failing_transport.h"

namespace bf::testing {
namespace {

using platform::http::Connection;
using platform::http::Request;
using platform::http::Session;
using platform::http::Status;
using platform::http::Transport;

struct failure_plan {
    failing_step step;
    unsigned error;
    // True only for the one step chosen when the transport was made.
    bool fails(failing_step at) const { return step == at; }
};

class failing_request : public Request {
  public:
    failing_request(std::unique_ptr<Request> inner, failure_plan plan)
        : inner_(std::move(inner)), plan_(plan) {}
    Status add_headers(std::string_view headers) override {
        // On failure the inner request is not called at all.
        if (plan_.fails(failing_step::add_headers)) return Status::failure(plan_.error);
        return inner_->add_headers(headers);
    }
    Status send(std::string_view body) override {
        if (plan_.fails(failing_step::send)) return Status::failure(plan_.error);
        return inner_->send(body);
    }
    Status query_data_available(std::size_t& available) override {
        if (plan_.fails(failing_step::query_data_available)) {
            available = 0;
            return Status::failure(plan_.error);
        }
        return inner_->query_data_available(available);
    }
    Status read(char* buffer, std::size_t size, std::size_t& read) override {
        // The inner read still runs and consumes its bytes, but its result and status are dropped.
        // The caller sees zero bytes and the planned error, and that data is gone for later reads.
        if (plan_.fails(failing_step::read)) {
            read = 0;
            inner_->read(buffer, size, read);  // the data is used up all the same
            read = 0;
            return Status::failure(plan_.error);
        }
        // The inner request is never touched, so its data stays unread and every retry fails the
        // same way.
        if (plan_.fails(failing_step::read_stuck)) {
            read = 0;
            return Status::failure(plan_.error);
        }
        return inner_->read(buffer, size, read);
    }

  private:
    std::unique_ptr<Request> inner_;
    failure_plan plan_;
};

class failing_connection : public Connection {
  public:
    failing_connection(std::unique_ptr<Connection> inner, failure_plan plan)
        : inner_(std::move(inner)), plan_(plan) {}
    Status set_receive_timeout(std::chrono::milliseconds timeout) override {
        if (plan_.fails(failing_step::set_receive_timeout)) return Status::failure(plan_.error);
        return inner_->set_receive_timeout(timeout);
    }
    Status open_request(std::string_view verb, std::string_view path, unsigned flags,
                        std::unique_ptr<Request>& out) override {
        if (plan_.fails(failing_step::open_request)) return Status::failure(plan_.error);
        std::unique_ptr<Request> inner;
        const Status status = inner_->open_request(verb, path, flags, inner);
        // The wrapper is made only when the inner call succeeds; on failure out stays as it was.
        if (status) out = std::make_unique<failing_request>(std::move(inner), plan_);
        return status;
    }

  private:
    std::unique_ptr<Connection> inner_;
    failure_plan plan_;
};

class failing_session : public Session {
  public:
    failing_session(std::unique_ptr<Session> inner, failure_plan plan)
        : inner_(std::move(inner)), plan_(plan) {}
    Status connect(std::string_view host, std::uint16_t port,
                   std::unique_ptr<Connection>& out) override {
        if (plan_.fails(failing_step::connect)) return Status::failure(plan_.error);
        std::unique_ptr<Connection> inner;
        const Status status = inner_->connect(host, port, inner);
        if (status) out = std::make_unique<failing_connection>(std::move(inner), plan_);
        return status;
    }

  private:
    std::unique_ptr<Session> inner_;
    failure_plan plan_;
};

class failing : public Transport {
  public:
    explicit failing(failure_plan plan) : plan_(plan) {}
    Status open(std::string_view agent, std::unique_ptr<Session>& out) override {
        if (plan_.fails(failing_step::open)) return Status::failure(plan_.error);
        std::unique_ptr<Session> inner;
        // The real work always goes to the curl transport, so only the planned step differs from
        // normal behaviour.
        const Status status = platform::http::curl_transport()->open(agent, inner);
        if (status) out = std::make_unique<failing_session>(std::move(inner), plan_);
        return status;
    }

  private:
    failure_plan plan_;
};

}  // namespace

std::shared_ptr<Transport> failing_transport(failing_step step, unsigned error) {
    return std::make_shared<failing>(failure_plan{step, error});
}

}  // namespace bf::testing
