#include "agent/engine/command.h"

#include <utility>

#include "agent/engine/exceptions.h"
#include "agent/engine/parsers.h"

namespace bf {

command::command(const char16_t* element_name, bool reads_reply)
    : element_name_(element_name ? element_name : u""), reads_reply_(reads_reply) {}

command::~command() = default;

const char16_t* command::element_name() const { return element_name_; }

std::u16string command::build_text() {
    const std::u16string_view name = element_name_;
    if (name.empty()) throw invalid_command("command without element name");
    // Built from scratch every time and without touching the fields, so a retry sends
    // exactly the same text (unset texts are not turned into empty attributes).
    attribute_text_.clear();
    exchange(pass_direction::build);
    std::u16string text;
    text.reserve(name.size() + attribute_text_.size() + 3);
    text += u'<';
    text += name;
    text += attribute_text_;
    text += u"/>";
    return text;
}

void command::clear_attribute_text() { attribute_text_.clear(); }

const std::u16string& command::attribute_text() const { return attribute_text_; }

bool command::reads_reply() const { return reads_reply_; }

void command::accept_reply(const std::u16string& reply) {
    if (!reads_reply_) {
        check_reply(reply);
        return;
    }
    accept_reply(std::u16string(reply));
}

void command::accept_reply(std::u16string&& reply) {
    if (!reads_reply_) {
        check_reply(reply);
        return;
    }
    // Checked before anything is stored: a refused reply leaves the command as it was.
    check_reply_to_read(reply);
    reply_text_ = std::move(reply);
    reply_checked_ = true;
    read_stored_reply();
}

void command::check_reply_to_read(std::u16string_view reply) { check_reply(reply); }

void command::read_text(const std::u16string& text) {
    reply_text_ = text;
    reply_checked_ = false;
    read_stored_reply();
}

void command::read_text(std::u16string&& text) {
    reply_text_ = std::move(text);
    reply_checked_ = false;
    read_stored_reply();
}

const std::u16string& command::reply_text() const { return reply_text_; }

void command::normalise_fields() { exchange(pass_direction::normalise); }

void command::read_stored_reply() {
    exchange(pass_direction::read);
    exchange(pass_direction::write);
}

}  // namespace bf
