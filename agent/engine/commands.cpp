/*
 * Maps each command kind to a compile-time table (element name, whether its reply is read, fields
 * in writing order, reply lists) and runs the command base's passes over that table. The
 * constructor hands the element and the reply flag to command. Before a reply is stored,
 * check_reply_to_read checks it, and for kinds with lists it also cuts the list elements in the
 * same walk. The read pass that follows takes that cut if it still views the stored reply text,
 * and cuts again otherwise. Write, build and normalise hand the record and its field table to the
 * field helpers.
 */
#include "agent/engine/commands.h"

#include <array>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace bf {
namespace {

// A reply list of a kind: the member that holds it and the tag of its elements.
template <class Kind, class Record>
struct list_of {
    // Pointer to the vector member of Kind that receives this list; read_lists applies it to the
    // command itself.
    std::vector<Record> Kind::*member;
    // Element name of the list's entries. Tags go to cut_elements in table order, so a list's
    // position in `lists` is also its index in the cut.
    std::u16string_view tag;
};

// What every table has unless it says otherwise: the kind's own fields, no lists.
template <class Kind, class Record = Kind>
struct table_defaults {
    using record_type = Record;
    // An empty tuple gives a list count of zero. check_reply_to_read then uses the plain
    // check_reply, and the read pass skips lists.
    static constexpr std::tuple<> lists{};
};

// Kinds that carry a record's fields use that record's table.
template <class Kind, class Record>
struct record_table : table_defaults<Kind, Record> {
    // Kinds that inherit a record use that record's own field table, and record_type makes
    // exchange bind that record base of the command.
    static constexpr field_table<Record> fields = fields_of<Record>();
};

// The tags of a kind's lists, in table order.
template <class Lists, std::size_t... I>
std::array<std::u16string_view, sizeof...(I)> tags_of(const Lists& lists,
                                                      std::index_sequence<I...>) {
    return {std::get<I>(lists).tag...};
}

// Reads every list of a kind from its cut elements (one entry per list), in table order.
template <class Kind, class Lists, std::size_t... I>
void read_lists(Kind& self, const Lists& lists,
                std::span<const std::vector<std::u16string_view>> elements, bool text_checked,
                std::index_sequence<I...>) {
    (read_list(self.*std::get<I>(lists).member, std::span<const std::u16string_view>(elements[I]),
               text_checked),
     ...);
}

}  // namespace

// One table per kind: element name, whether the reply is read, fields in writing order,
// reply lists.
template <class Kind>
struct command_table;

// Reads its reply: the two attributes, and each "file" element into `files`.
template <>
struct command_table<command_dir> : table_defaults<command_dir> {
    static constexpr const char16_t* element = u"dir";
    // True makes accept_reply store and read the reply; false makes it only check the reply.
    static constexpr bool reads_reply = true;
    // This order is the order build_text writes the attributes in; the catalogue test's key string
    // for dir must follow it.
    static constexpr field<command_dir> own[] = {
        {u"directory", &command_dir::directory},
        {u"restartAfter", &command_dir::restartAfter},
    };
    static constexpr field_table<command_dir> fields = own;
    static constexpr std::tuple lists{
        list_of<command_dir, parameters_file>{&command_dir::files, u"file"}};
};

template <>
struct command_table<command_replicate> : table_defaults<command_replicate> {
    static constexpr const char16_t* element = u"replicate";
    static constexpr bool reads_reply = false;
    static constexpr field<command_replicate> own[] = {
        {u"vfs", &command_replicate::vfs},
        {u"src", &command_replicate::src},
        {u"dst", &command_replicate::dst},
        {u"priority", &command_replicate::priority},
        {u"restoring", &command_replicate::restoring},
    };
    static constexpr field_table<command_replicate> fields = own;
};

// Shares its element with command_synchronize_list and differs only in its field table, so the
// kind class alone decides what is written.
template <>
struct command_table<command_synchronize> : table_defaults<command_synchronize> {
    static constexpr const char16_t* element = u"synchronize";
    static constexpr bool reads_reply = false;
    static constexpr field<command_synchronize> own[] = {
        {u"wait", &command_synchronize::wait},
    };
    static constexpr field_table<command_synchronize> fields = own;
};

template <>
struct command_table<command_synchronize_list> : table_defaults<command_synchronize_list> {
    static constexpr const char16_t* element = u"synchronize";
    static constexpr bool reads_reply = false;
    static constexpr field<command_synchronize_list> own[] = {
        {u"list", &command_synchronize_list::list},
        {u"wait", &command_synchronize_list::wait},
    };
    static constexpr field_table<command_synchronize_list> fields = own;
};

// metric_set and metric_get share element and record fields; only metric_get reads the reply back
// into those fields.
template <>
struct command_table<command_metric_set> : record_table<command_metric_set, parameters_metric> {
    static constexpr const char16_t* element = u"metric";
    static constexpr bool reads_reply = false;
};

template <>
struct command_table<command_metric_get> : record_table<command_metric_get, parameters_metric> {
    static constexpr const char16_t* element = u"metric";
    static constexpr bool reads_reply = true;
};

template <>
struct command_table<command_rule> : record_table<command_rule, parameters_rule> {
    static constexpr const char16_t* element = u"rule";
    static constexpr bool reads_reply = false;
};

template <>
struct command_table<command_status> : record_table<command_status, parameters_status> {
    static constexpr const char16_t* element = u"status";
    static constexpr bool reads_reply = true;
};

template <>
struct command_table<command_tailfile> : table_defaults<command_tailfile> {
    static constexpr const char16_t* element = u"tailfile";
    static constexpr bool reads_reply = true;
    static constexpr field<command_tailfile> own[] = {
        {u"path", &command_tailfile::path},
    };
    static constexpr field_table<command_tailfile> fields = own;
    static constexpr std::tuple lists{list_of<command_tailfile, parameters_replication_status>{
        &command_tailfile::replication_statuses, u"replication-status"}};
};

template <>
struct command_table<command_tray_config> : table_defaults<command_tray_config> {
    static constexpr const char16_t* element = u"tray-config";
    static constexpr bool reads_reply = false;
    static constexpr field<command_tray_config> own[] = {
        {u"disable-launch", &command_tray_config::disable_launch},
        {u"hide-menu", &command_tray_config::hide_menu},
        {u"hide-icon", &command_tray_config::hide_icon},
    };
    static constexpr field_table<command_tray_config> fields = own;
};

template <>
struct command_table<command_retain> : record_table<command_retain, parameters_retain> {
    static constexpr const char16_t* element = u"retain";
    static constexpr bool reads_reply = false;
};

// Uses the same element as command_thread_status but writes command and priority, while that kind
// sends no attributes and reads a list.
template <>
struct command_table<command_thread_control> : table_defaults<command_thread_control> {
    static constexpr const char16_t* element = u"thread-status";
    static constexpr bool reads_reply = false;
    static constexpr field<command_thread_control> own[] = {
        {u"command", &command_thread_control::command},
        {u"priority", &command_thread_control::priority},
    };
    static constexpr field_table<command_thread_control> fields = own;
};

template <>
struct command_table<command_replication_thread>
    : record_table<command_replication_thread, parameters_replication_thread> {
    static constexpr const char16_t* element = u"ReplicationThread";
    static constexpr bool reads_reply = false;
};

template <>
struct command_table<command_encryption_method> : table_defaults<command_encryption_method> {
    static constexpr const char16_t* element = u"config-set";
    static constexpr bool reads_reply = false;
    static constexpr field<command_encryption_method> own[] = {
        {u"EncryptionMethod", &command_encryption_method::EncryptionMethod},
    };
    static constexpr field_table<command_encryption_method> fields = own;
};

template <>
struct command_table<command_pause> : table_defaults<command_pause> {
    static constexpr const char16_t* element = u"pause";
    static constexpr bool reads_reply = false;
    static constexpr field<command_pause> own[] = {
        {u"activate", &command_pause::activate},
    };
    static constexpr field_table<command_pause> fields = own;
};

template <>
struct command_table<command_purge_file> : table_defaults<command_purge_file> {
    static constexpr const char16_t* element = u"purge-file";
    static constexpr bool reads_reply = false;
    static constexpr field<command_purge_file> own[] = {
        {u"filename", &command_purge_file::filename},
    };
    static constexpr field_table<command_purge_file> fields = own;
};

template <>
struct command_table<command_thread_status> : table_defaults<command_thread_status> {
    static constexpr const char16_t* element = u"thread-status";
    static constexpr bool reads_reply = true;
    // No fields, so the command builds as the bare <thread-status/>, and the reply's
    // "thread-status" children fill thread_statuses.
    static constexpr field_table<command_thread_status> fields{};
    static constexpr std::tuple lists{list_of<command_thread_status, parameters_thread_status>{
        &command_thread_status::thread_statuses, u"thread-status"}};
};

// Ten lists cut from one reply, in this order. parameters_chain serves both chain lists, which
// only their tags tell apart.
template <>
struct command_table<command_get_database> : table_defaults<command_get_database> {
    using db = command_get_database;
    static constexpr const char16_t* element = u"get-database";
    static constexpr bool reads_reply = true;
    static constexpr field_table<db> fields{};
    static constexpr std::tuple lists{
        list_of<db, parameters_config>{&db::config_sets, u"config-set"},
        list_of<db, parameters_action>{&db::actions, u"action"},
        list_of<db, parameters_chain>{&db::action_chains, u"action-chain"},
        list_of<db, parameters_retain>{&db::retains, u"retain"},
        list_of<db, parameters_rule>{&db::rules, u"rule"},
        list_of<db, parameters_chain>{&db::rule_chains, u"rule-chain"},
        list_of<db, parameters_rule_bind>{&db::rule_binds, u"rule-bind"},
        list_of<db, parameters_replication_thread>{&db::replication_threads, u"ReplicationThread"},
        list_of<db, parameters_metric>{&db::metrics, u"metric"},
        list_of<db, parameters_quicksets>{&db::quicksets, u"quicksets"},
    };
};

template <>
struct command_table<command_action> : record_table<command_action, parameters_action> {
    static constexpr const char16_t* element = u"action";
    static constexpr bool reads_reply = false;
};

// Same element and fields as command_response, but this kind reads the reply and collects its
// "prompt" elements.
template <>
struct command_table<command_response_query> : table_defaults<command_response_query> {
    static constexpr const char16_t* element = u"response";
    static constexpr bool reads_reply = true;
    static constexpr field<command_response_query> own[] = {
        {u"username", &command_response_query::username},
        {u"password", &command_response_query::password},
    };
    static constexpr field_table<command_response_query> fields = own;
    static constexpr std::tuple lists{list_of<command_response_query, parameters_prompt>{
        &command_response_query::prompts, u"prompt"}};
};

template <>
struct command_table<command_response> : table_defaults<command_response> {
    static constexpr const char16_t* element = u"response";
    static constexpr bool reads_reply = false;
    static constexpr field<command_response> own[] = {
        {u"username", &command_response::username},
        {u"password", &command_response::password},
    };
    static constexpr field_table<command_response> fields = own;
};

template <>
struct command_table<command_passwordfile> : table_defaults<command_passwordfile> {
    static constexpr const char16_t* element = u"passwordfile";
    static constexpr bool reads_reply = false;
    static constexpr field<command_passwordfile> own[] = {
        {u"username", &command_passwordfile::username},
        {u"password", &command_passwordfile::password},
        {u"idstr", &command_passwordfile::idstr},
    };
    static constexpr field_table<command_passwordfile> fields = own;
};

// Reads "error" elements into `errors`.
template <>
struct command_table<command_test_target> : table_defaults<command_test_target> {
    static constexpr const char16_t* element = u"test-target";
    static constexpr bool reads_reply = true;
    static constexpr field<command_test_target> own[] = {
        {u"target", &command_test_target::target},
    };
    static constexpr field_table<command_test_target> fields = own;
    static constexpr std::tuple lists{
        list_of<command_test_target, parameters_error>{&command_test_target::errors, u"error"}};
};

template <>
struct command_table<command_rule_bind> : record_table<command_rule_bind, parameters_rule_bind> {
    static constexpr const char16_t* element = u"rule-bind";
    static constexpr bool reads_reply = false;
};

template <>
struct command_table<command_config_set> : record_table<command_config_set, parameters_config> {
    static constexpr const char16_t* element = u"config-set";
    static constexpr bool reads_reply = false;
};

// The element is a string literal with static storage, so the pointer the base keeps stays valid
// for the command's whole life.
template <class Kind>
command_kind<Kind>::command_kind()
    : command(command_table<Kind>::element, command_table<Kind>::reads_reply) {}

// The cut state is emptied first, so a throwing check leaves nothing a later read could take. With
// lists, cut_elements fills one vector of element views per tag and records marks, and
// throw_for_marks turns those marks into the reply check's verdict. Only after that do the cut and
// the text it views get stored.
template <class Kind>
void command_kind<Kind>::check_reply_to_read(std::u16string_view reply) {
    using table = command_table<Kind>;
    constexpr std::size_t list_count = std::tuple_size_v<decltype(table::lists)>;
    cut_.clear();
    cut_text_ = {};
    if constexpr (list_count == 0) {
        check_reply(reply);
    } else {
        // One walk both checks the reply and cuts its lists.
        const auto tags = tags_of(table::lists, std::make_index_sequence<list_count>{});
        std::vector<std::vector<std::u16string_view>> cut(list_count);
        reply_marks marks;
        cut_elements(reply, tags, cut, &marks);
        throw_for_marks(reply, marks);
        // These views are good only while they point into reply_text_. The read pass tests this by
        // address and size.
        cut_ = std::move(cut);
        cut_text_ = reply;
    }
}

template <class Kind>
void command_kind<Kind>::exchange(pass_direction direction) {
    using table = command_table<Kind>;
    using record_type = typename table::record_type;
    // Each kind derives from command_kind<Kind>, so the downcast is exact. `record` is either the
    // kind itself or its record base, as the table's record_type chooses.
    Kind& self = static_cast<Kind&>(*this);
    record_type& record = self;
    switch (direction) {
        case pass_direction::read: {
            // Taken before anything can throw, so no later read meets a stale cut.
            std::vector<std::vector<std::u16string_view>> cut = std::move(cut_);
            // Copied before cut_text_ is reset, because the fit test below still needs it.
            const std::u16string_view cut_text = cut_text_;
            cut_.clear();
            cut_text_ = {};
            const std::u16string_view source = reply_text();
            // Fields are read from the stored reply text before any list.
            read_fields(record, table::fields, source);
            constexpr std::size_t list_count = std::tuple_size_v<decltype(table::lists)>;
            if constexpr (list_count > 0) {
                constexpr auto lists = std::make_index_sequence<list_count>{};
                // The cut made by the check serves while it is of this very text (a short
                // reply is copied when moved in, so its views would point elsewhere).
                const bool cut_fits = reply_checked() && cut.size() == list_count &&
                                      cut_text.data() == source.data() &&
                                      cut_text.size() == source.size();
                if (!cut_fits) {
                    cut.assign(list_count, {});
                    cut_elements(source, tags_of(table::lists, lists), cut);
                }
                // reply_checked tells read_list whether the whole text already passed the check,
                // so list elements get a check of their own only for unchecked texts.
                read_lists(self, table::lists, cut, reply_checked(), lists);
            }
            break;
        }
        case pass_direction::write:
            // Appends the defined fields and leaves unset texts empty, which is the state
            // accept_reply and read_text end in.
            write_fields(record, table::fields, attribute_text_);
            break;
        case pass_direction::build:
            // check_writable runs first, so a refused value throws invalid_command before anything
            // is appended to the text build_text emptied.
            check_writable(record, table::fields);
            append_fields(record, table::fields, attribute_text_);
            break;
        case pass_direction::normalise:
            // Qualified, because inside this member the member command::normalise_fields would
            // hide the free function of the same name from unqualified lookup.
            bf::normalise_fields(record, table::fields);
            break;
    }
}

// Each kind is instantiated here once, matching the extern declarations in commands.h. A new kind
// needs its class, its command_table specialisation and a line here.
template class command_kind<command_dir>;
template class command_kind<command_replicate>;
template class command_kind<command_synchronize>;
template class command_kind<command_synchronize_list>;
template class command_kind<command_metric_set>;
template class command_kind<command_metric_get>;
template class command_kind<command_rule>;
template class command_kind<command_status>;
template class command_kind<command_tailfile>;
template class command_kind<command_tray_config>;
template class command_kind<command_retain>;
template class command_kind<command_thread_control>;
template class command_kind<command_replication_thread>;
template class command_kind<command_encryption_method>;
template class command_kind<command_pause>;
template class command_kind<command_purge_file>;
template class command_kind<command_thread_status>;
template class command_kind<command_get_database>;
template class command_kind<command_action>;
template class command_kind<command_response_query>;
template class command_kind<command_response>;
template class command_kind<command_passwordfile>;
template class command_kind<command_test_target>;
template class command_kind<command_rule_bind>;
template class command_kind<command_config_set>;

}  // namespace bf
