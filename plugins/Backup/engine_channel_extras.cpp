/*
 * Sends the plug-in's own engine commands through the agent's engine channel and turns every
 * std::exception into a failed Outcome. Each request wraps its fixed text in a TextCommand, hands
 * it to bf::run_attempts and converts the stored UTF-16 reply to UTF-8 for the parsers in
 * engine_extras. The reachability probe swaps in ImpatientTransport. That transport wraps each
 * session and connection the curl transport opens, so no receive time-out can exceed the probe's
 * patience.
 */
#include "plugins/Backup/engine_channel_extras.h"

#include <algorithm>

#include "agent/engine/exceptions.h"
#include "agent/engine/executor_loop.h"
#include "agent/engine/parsers.h"
#include "platform/http/http.h"
#include "platform/text/text.h"

namespace backup {

namespace {

// One command given as its finished text; its reply is checked for an error element.
class TextCommand {
  public:
    explicit TextCommand(std::u16string text) : text_(std::move(text)) {}
    std::u16string build_text() const { return text_; }
    // Nothing to clear here: the text is fixed when the command is made.
    void clear_attribute_text() {}
    // check_reply runs before the reply is stored, so if it throws, the reply is not kept and send
    // reports the exception's text.
    void accept_reply(const std::u16string& reply) {
        bf::check_reply(reply);
        reply_ = reply;
    }
    const std::u16string& reply() const { return reply_; }

  private:
    std::u16string text_;
    std::u16string reply_;
};

// The real transport, with every receive time-out cut to at most `limit`: a probe
// must not wait the channel's half hour for a hung engine.
class ImpatientTransport final : public platform::http::Transport {
  public:
    explicit ImpatientTransport(std::chrono::milliseconds limit)
        : inner_(platform::http::curl_transport()), limit_(limit) {}
    // Only a successful open is wrapped; on failure `out` is left untouched and the inner status
    // comes back as it is.
    platform::http::Status open(std::string_view agent,
                                std::unique_ptr<platform::http::Session>& out) override {
        std::unique_ptr<platform::http::Session> session;
        const auto status = inner_->open(agent, session);
        if (status) out = std::make_unique<Session>(std::move(session), limit_);
        return status;
    }

  private:
    class Connection final : public platform::http::Connection {
      public:
        Connection(std::unique_ptr<platform::http::Connection> inner,
                   std::chrono::milliseconds limit)
            : inner_(std::move(inner)), limit_(limit) {
            // Set at once, so the limit holds even when the caller never sets a receive time-out
            // itself.
            inner_->set_receive_timeout(limit_);
        }
        platform::http::Status set_receive_timeout(std::chrono::milliseconds timeout) override {
            // Clamps rather than replaces: with a 2000 ms limit, a request for 30 minutes becomes
            // 2000 ms, while one for 500 ms stays 500 ms.
            return inner_->set_receive_timeout(std::min(timeout, limit_));
        }
        platform::http::Status open_request(
            std::string_view verb, std::string_view path, unsigned flags,
            std::unique_ptr<platform::http::Request>& out) override {
            return inner_->open_request(verb, path, flags, out);
        }

      private:
        std::unique_ptr<platform::http::Connection> inner_;
        std::chrono::milliseconds limit_;
    };
    class Session final : public platform::http::Session {
      public:
        Session(std::unique_ptr<platform::http::Session> inner, std::chrono::milliseconds limit)
            : inner_(std::move(inner)), limit_(limit) {}
        platform::http::Status connect(std::string_view host, std::uint16_t port,
                                       std::unique_ptr<platform::http::Connection>& out) override {
            std::unique_ptr<platform::http::Connection> connection;
            const auto status = inner_->connect(host, port, connection);
            // Every connection this session opens is wrapped, so each one carries the same limit.
            if (status) out = std::make_unique<Connection>(std::move(connection), limit_);
            return status;
        }

      private:
        std::unique_ptr<platform::http::Session> inner_;
        std::chrono::milliseconds limit_;
    };

    std::shared_ptr<platform::http::Transport> inner_;
    std::chrono::milliseconds limit_;
};

class ChannelExtras final : public EngineExtras {
  public:
    // value is set only when the command succeeded, so callers check ok() before reading it.
    Result<std::vector<FailedItem>> failed_items() override {
        Result<std::vector<FailedItem>> r;
        std::string reply;
        r.outcome = send(u"<failed-items/>", {}, reply);
        if (r.ok()) r.value = parse_failed_items(reply);
        return r;
    }
    Result<std::string> remote_problem() override {
        Result<std::string> r;
        std::string reply;
        r.outcome = send(u"<status/>", {}, reply);
        if (r.ok()) r.value = parse_remote_problem(reply);
        return r;
    }
    Outcome resume_local() override {
        std::string reply;
        // An empty throttle lifts the limit that pausing set.
        return send(u"<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>", {}, reply);
    }
    bool answers_within(std::chrono::milliseconds patience) override {
        bf::engine_link_seams seams;
        // A fresh transport per probe carries this call's patience; the other commands pass
        // default seams and keep the channel's own time-outs.
        seams.transport = std::make_shared<ImpatientTransport>(patience);
        std::string reply;
        return send(u"<status/>", seams, reply).ok;
    }

  private:
    // Any std::exception from building, sending or checking the command becomes a failure carrying
    // its what() text; reply is written only on success.
    static Outcome send(const std::u16string& text, const bf::engine_link_seams& seams,
                        std::string& reply) {
        try {
            TextCommand command(text);
            bf::run_attempts(command, true, seams);
            reply = platform::text::utf16_to_utf8(command.reply());
            return Outcome::success();
        } catch (const std::exception& e) {
            return Outcome::failure(e.what());
        }
    }
};

}  // namespace

std::shared_ptr<EngineExtras> make_engine_channel_extras() {
    return std::make_shared<ChannelExtras>();
}

}  // namespace backup
