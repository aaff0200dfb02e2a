#pragma once
// The base of every command kind: element name, attribute text, reply text, and the
// building of the command text and reading of the reply around the kind's field table.
#include <string>
#include <string_view>

namespace bf {

enum class pass_direction {
    read,   // fields from the reply text, then the lists
    write,  // defined fields appended to the attribute text; undefined texts become empty
    build,  // refuses unwritable values (invalid_command), then appends the defined fields;
            // the fields stay as they are
    normalise,  // undefined texts become empty, as after a write pass; nothing is appended
};

class command {
  public:
    virtual ~command();

    const char16_t* element_name() const;

    // Writes the defined fields into the (emptied) attribute text and returns
    // "<" + name + attrs + "/>", text values escaped (agent/engine/attribute_escapes.h).
    // The fields are left as they are, so building again (a retry) gives the same text.
    // Throws invalid_command (empty element name, or a value holding a NUL) before
    // anything is written.
    std::u16string build_text();
    void clear_attribute_text();
    const std::u16string& attribute_text() const;

    // Whether the kind reads its reply ("check and read") or only checks it.
    bool reads_reply() const;

    // The executor's handling of a reply: check only, or check + store as reply text +
    // read pass + write pass. Throws cdp_error / cdp_html_page_error.
    void accept_reply(const std::u16string& reply);
    void accept_reply(std::u16string&& reply);

    // Store as reply text + read pass + write pass, without the check of the whole text
    // (the local replication log). List elements are still checked.
    void read_text(const std::u16string& text);
    void read_text(std::u16string&& text);

    const std::u16string& reply_text() const;
    // Whether the stored reply text passed the reply check as a whole (accept_reply), so
    // that its elements need no check of their own.
    bool reply_checked() const { return reply_checked_; }

    // The end of an execution, however it ended: every text field nothing set is empty,
    // as the write pass leaves it, so callers can test texts for emptiness.
    void normalise_fields();

  protected:
    command(const char16_t* element_name, bool reads_reply);
    command(const command&) = default;
    command(command&&) = default;
    command& operator=(const command&) = default;
    command& operator=(command&&) = default;

    // The kind's one exchange routine over its table, in the given direction. Reading
    // takes reply_text(); writing and building append to attribute_text_.
    virtual void exchange(pass_direction direction) = 0;

    // The check of a reply about to be read, with check_reply's verdict. A kind may note
    // what its read pass needs from the same walk over the text.
    virtual void check_reply_to_read(std::u16string_view reply);

    std::u16string attribute_text_;

  private:
    void read_stored_reply();

    const char16_t* element_name_;
    bool reads_reply_;
    std::u16string reply_text_;
    bool reply_checked_ = false;
};

}  // namespace bf
