/*
 * Declares the record kinds as plain structs whose members start at undefined_text or the
 * undefined number values. A record_traits specialisation pairs each kind with an element tag and
 * a constant table that maps attribute keys to member pointers. The generic functions below never
 * name a member; they take the table from fields_of and hand it to read_fields, write_fields,
 * append_fields and the other field helpers, so a member without a row in its table is never read
 * or written. read_list reads a whole list through one scratch record, emptying it with
 * clear_record and normalising its texts with normalise_record around each element.
 */
#pragma once
// The record kinds of the engine's texts. Every field starts undefined; its key (the
// attribute name) and place are given by the kind's table in record_traits, which drives
// both the read pass and the write pass.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/engine/field.h"
#include "agent/engine/parsers.h"
#include "agent/engine/record_pass.h"

namespace bf {

// The table of fields of a record kind, and the tag of its elements (empty where the kind
// has no single tag: the status reply, and the chains read from two tags).
template <class Record>
struct record_traits;

// A file entry: four texts and two signed 64-bit numbers.
struct parameters_file {
    record_text filename{undefined_text};
    record_text kind{undefined_text};
    record_text owner{undefined_text};
    record_text date{undefined_text};
    std::int64_t mtime{undefined_int64};
    std::int64_t size{undefined_int64};
};

// The keys here match the member names; for_each_field visits the rows in this order.
template <>
struct record_traits<parameters_file> {
    static constexpr std::u16string_view tag = u"file";
    static constexpr field<parameters_file> fields[] = {
        {u"filename", &parameters_file::filename}, {u"kind", &parameters_file::kind},
        {u"owner", &parameters_file::owner},       {u"date", &parameters_file::date},
        {u"mtime", &parameters_file::mtime},       {u"size", &parameters_file::size},
    };
};

// id is the only std::uint64_t member in this header, so it is the only field that takes the last
// branch of clear_record.
struct parameters_replication_status {
    record_text when{undefined_text};
    record_text lastStatus{undefined_text};
    record_text action{undefined_text};
    record_text src{undefined_text};
    record_text dst{undefined_text};
    record_text retain{undefined_text};
    std::int64_t size{undefined_int64};
    std::int64_t time{undefined_int64};
    std::uint64_t id{undefined_uint64};
    std::int32_t priority{undefined_int};
};

template <>
struct record_traits<parameters_replication_status> {
    static constexpr std::u16string_view tag = u"replication-status";
    static constexpr field<parameters_replication_status> fields[] = {
        {u"when", &parameters_replication_status::when},
        {u"lastStatus", &parameters_replication_status::lastStatus},
        {u"action", &parameters_replication_status::action},
        {u"src", &parameters_replication_status::src},
        {u"dst", &parameters_replication_status::dst},
        {u"retain", &parameters_replication_status::retain},
        {u"size", &parameters_replication_status::size},
        {u"time", &parameters_replication_status::time},
        {u"id", &parameters_replication_status::id},
        {u"priority", &parameters_replication_status::priority},
    };
};

// size is a text here, unlike the 64-bit size of replication status, so it is kept as a
// record_text.
struct parameters_thread_status {
    record_text name{undefined_text};
    record_text status{undefined_text};
    record_text src{undefined_text};
    record_text size{undefined_text};
    record_text action{undefined_text};
    std::int32_t priority{undefined_int};
    std::int32_t nprotected{undefined_int};
    std::int32_t npending{undefined_int};
    std::int32_t percent{undefined_int};
};

template <>
struct record_traits<parameters_thread_status> {
    static constexpr std::u16string_view tag = u"thread-status";
    static constexpr field<parameters_thread_status> fields[] = {
        {u"name", &parameters_thread_status::name},
        {u"status", &parameters_thread_status::status},
        {u"src", &parameters_thread_status::src},
        {u"size", &parameters_thread_status::size},
        {u"action", &parameters_thread_status::action},
        {u"priority", &parameters_thread_status::priority},
        {u"nprotected", &parameters_thread_status::nprotected},
        {u"npending", &parameters_thread_status::npending},
        {u"percent", &parameters_thread_status::percent},
    };
};

// A status record: ten texts, two 64-bit numbers and seven 32-bit numbers, read without a tag.
struct parameters_status {
    record_text LocalStatus{undefined_text};
    record_text RemoteStatus{undefined_text};
    record_text VaultStatus{undefined_text};
    record_text BackupStatus{undefined_text};
    record_text BackupLast{undefined_text};
    record_text BackupSchedule{undefined_text};
    record_text LocalPool{undefined_text};
    record_text ServerPool{undefined_text};
    record_text ServerPoolActive{undefined_text};
    record_text ServerPoolVersions{undefined_text};
    std::int64_t BackupBytesInUse{undefined_int64};
    std::int64_t BackupBytesPending{undefined_int64};
    std::int32_t BackupPercent{undefined_int};
    std::int32_t LocalProtected{undefined_int};
    std::int32_t LocalPending{undefined_int};
    std::int32_t RemoteProtected{undefined_int};
    std::int32_t RemotePending{undefined_int};
    std::int32_t VaultProtected{undefined_int};
    std::int32_t VaultPending{undefined_int};
};

template <>
struct record_traits<parameters_status> {
    // An empty tag: this kind is read from a whole reply, through read_pass, not through the
    // tag-taking read_list.
    static constexpr std::u16string_view tag = u"";
    static constexpr field<parameters_status> fields[] = {
        {u"LocalStatus", &parameters_status::LocalStatus},
        {u"RemoteStatus", &parameters_status::RemoteStatus},
        {u"VaultStatus", &parameters_status::VaultStatus},
        {u"BackupStatus", &parameters_status::BackupStatus},
        {u"BackupLast", &parameters_status::BackupLast},
        {u"BackupSchedule", &parameters_status::BackupSchedule},
        {u"LocalPool", &parameters_status::LocalPool},
        {u"ServerPool", &parameters_status::ServerPool},
        {u"ServerPoolActive", &parameters_status::ServerPoolActive},
        {u"ServerPoolVersions", &parameters_status::ServerPoolVersions},
        {u"BackupBytesInUse", &parameters_status::BackupBytesInUse},
        {u"BackupBytesPending", &parameters_status::BackupBytesPending},
        {u"BackupPercent", &parameters_status::BackupPercent},
        {u"LocalProtected", &parameters_status::LocalProtected},
        {u"LocalPending", &parameters_status::LocalPending},
        {u"RemoteProtected", &parameters_status::RemoteProtected},
        {u"RemotePending", &parameters_status::RemotePending},
        {u"VaultProtected", &parameters_status::VaultProtected},
        {u"VaultPending", &parameters_status::VaultPending},
    };
};

// Member names replace the '-' in keys such as "AUDIT-SIZE0" and "SUB-PRODUCT" with '_'; the key
// in the table row, not the member name, is the attribute that is read and written.
struct parameters_config {
    std::int32_t AUDIT_SIZE0{undefined_int};
    std::int32_t AUDIT_SIZE1{undefined_int};
    std::int32_t AUDIT_SIZE2{undefined_int};
    std::int32_t targetBackupTime{undefined_int};
    std::int32_t ExternalCopyMinimum{undefined_int};
    std::int32_t SubFileMinimum{undefined_int};
    record_text SUB_PRODUCT{undefined_text};
    record_text KVERSION{undefined_text};
    record_text sysprotect_remote_schedule{undefined_text};
    record_text sysprotect_target1{undefined_text};
    record_text sysprotect_target2{undefined_text};
    std::int32_t CopyFileSecurityInfo{undefined_int};
    std::int32_t isDatabaseConfigured{undefined_int};
    std::int32_t RemoteWaitIfFull{undefined_int};
    std::int32_t StealthMode{undefined_int};
    std::int32_t CompressionMethod{undefined_int};
    std::int32_t DataBaseLevel{undefined_int};
    std::int32_t EncryptionMethod{undefined_int};
};

template <>
struct record_traits<parameters_config> {
    static constexpr std::u16string_view tag = u"config-set";
    static constexpr field<parameters_config> fields[] = {
        {u"AUDIT-SIZE0", &parameters_config::AUDIT_SIZE0},
        {u"AUDIT-SIZE1", &parameters_config::AUDIT_SIZE1},
        {u"AUDIT-SIZE2", &parameters_config::AUDIT_SIZE2},
        {u"targetBackupTime", &parameters_config::targetBackupTime},
        {u"ExternalCopyMinimum", &parameters_config::ExternalCopyMinimum},
        {u"SubFileMinimum", &parameters_config::SubFileMinimum},
        {u"SUB-PRODUCT", &parameters_config::SUB_PRODUCT},
        {u"KVERSION", &parameters_config::KVERSION},
        {u"sysprotect-remote-schedule", &parameters_config::sysprotect_remote_schedule},
        {u"sysprotect-target1", &parameters_config::sysprotect_target1},
        {u"sysprotect-target2", &parameters_config::sysprotect_target2},
        {u"CopyFileSecurityInfo", &parameters_config::CopyFileSecurityInfo},
        {u"isDatabaseConfigured", &parameters_config::isDatabaseConfigured},
        {u"RemoteWaitIfFull", &parameters_config::RemoteWaitIfFull},
        {u"StealthMode", &parameters_config::StealthMode},
        {u"CompressionMethod", &parameters_config::CompressionMethod},
        {u"DataBaseLevel", &parameters_config::DataBaseLevel},
        {u"EncryptionMethod", &parameters_config::EncryptionMethod},
    };
};

// Dotted keys such as "replicate.src" and "log.pool" become underscores in the member names.
struct parameters_action {
    record_text name{undefined_text};
    record_text type{undefined_text};
    record_text when{undefined_text};
    std::int32_t onlyIfDirty{undefined_int};
    std::int32_t disabled{undefined_int};
    record_text replicate_src{undefined_text};
    record_text replicate_dst{undefined_text};
    record_text replicate_retain{undefined_text};
    std::int32_t replicate_priority{undefined_int};
    std::int32_t replicate_gen{undefined_int};
    std::int64_t replicate_RAMBufferSize{undefined_int64};
    std::int64_t replicate_DiskBufferSize{undefined_int64};
    record_text exec_exec{undefined_text};
    record_text exec_param{undefined_text};
    record_text log_filename{undefined_text};
    record_text log_param{undefined_text};
    std::int32_t log_pool{undefined_int};
    std::int32_t log_waitIfFull{undefined_int};
    std::int32_t tabulation_maxEntries{undefined_int};
    std::int32_t worm_mask{undefined_int};
    std::int32_t enabled{undefined_int};
};

template <>
struct record_traits<parameters_action> {
    static constexpr std::u16string_view tag = u"action";
    // 21 rows, the largest table in this header and well below the 64 that read_list allows.
    static constexpr field<parameters_action> fields[] = {
        {u"name", &parameters_action::name},
        {u"type", &parameters_action::type},
        {u"when", &parameters_action::when},
        {u"onlyIfDirty", &parameters_action::onlyIfDirty},
        {u"disabled", &parameters_action::disabled},
        {u"replicate.src", &parameters_action::replicate_src},
        {u"replicate.dst", &parameters_action::replicate_dst},
        {u"replicate.retain", &parameters_action::replicate_retain},
        {u"replicate.priority", &parameters_action::replicate_priority},
        {u"replicate.gen", &parameters_action::replicate_gen},
        {u"replicate.RAMBufferSize", &parameters_action::replicate_RAMBufferSize},
        {u"replicate.DiskBufferSize", &parameters_action::replicate_DiskBufferSize},
        {u"exec.exec", &parameters_action::exec_exec},
        {u"exec.param", &parameters_action::exec_param},
        {u"log.filename", &parameters_action::log_filename},
        {u"log.param", &parameters_action::log_param},
        {u"log.pool", &parameters_action::log_pool},
        {u"log.waitIfFull", &parameters_action::log_waitIfFull},
        {u"tabulation.maxEntries", &parameters_action::tabulation_maxEntries},
        {u"worm.mask", &parameters_action::worm_mask},
        {u"enabled", &parameters_action::enabled},
    };
};

// Both fields are texts, so normalise_record may empty either one and clear_record only clears
// texts for this kind.
struct parameters_chain {
    record_text name{undefined_text};
    record_text chain{undefined_text};
};

template <>
struct record_traits<parameters_chain> {
    static constexpr std::u16string_view tag = u"";
    static constexpr field<parameters_chain> fields[] = {
        {u"name", &parameters_chain::name},
        {u"chain", &parameters_chain::chain},
    };
};

// category1duration is stored as a text, while the two counts are 32-bit numbers.
struct parameters_retain {
    record_text name{undefined_text};
    record_text category1duration{undefined_text};
    std::int32_t category1files{undefined_int};
    std::int32_t category1gap{undefined_int};
};

template <>
struct record_traits<parameters_retain> {
    static constexpr std::u16string_view tag = u"retain";
    static constexpr field<parameters_retain> fields[] = {
        {u"name", &parameters_retain::name},
        {u"category1duration", &parameters_retain::category1duration},
        {u"category1files", &parameters_retain::category1files},
        {u"category1gap", &parameters_retain::category1gap},
    };
};

// quota_limit and data_sizeOver are 64-bit; Stop is a 32-bit number whose key starts with a
// capital letter.
struct parameters_rule {
    record_text name{undefined_text};
    record_text meta_data{undefined_text};
    record_text selBy{undefined_text};
    record_text meta_when{undefined_text};
    record_text meta_part{undefined_text};
    record_text meta_select{undefined_text};
    record_text quota_name{undefined_text};
    record_text quota_condition{undefined_text};
    std::int64_t quota_limit{undefined_int64};
    std::int64_t data_sizeOver{undefined_int64};
    std::int32_t Stop{undefined_int};
};

template <>
struct record_traits<parameters_rule> {
    static constexpr std::u16string_view tag = u"rule";
    static constexpr field<parameters_rule> fields[] = {
        {u"name", &parameters_rule::name},
        {u"meta.data", &parameters_rule::meta_data},
        {u"selBy", &parameters_rule::selBy},
        {u"meta.when", &parameters_rule::meta_when},
        {u"meta.part", &parameters_rule::meta_part},
        {u"meta.select", &parameters_rule::meta_select},
        {u"quota.name", &parameters_rule::quota_name},
        {u"quota.condition", &parameters_rule::quota_condition},
        {u"quota.limit", &parameters_rule::quota_limit},
        {u"data.sizeOver", &parameters_rule::data_sizeOver},
        {u"Stop", &parameters_rule::Stop},
    };
};

// Two texts, keyed "name" and "action".
struct parameters_rule_bind {
    record_text name{undefined_text};
    record_text action{undefined_text};
};

template <>
struct record_traits<parameters_rule_bind> {
    static constexpr std::u16string_view tag = u"rule-bind";
    static constexpr field<parameters_rule_bind> fields[] = {
        {u"name", &parameters_rule_bind::name},
        {u"action", &parameters_rule_bind::action},
    };
};

// Numbers only: for this kind normalise_record changes nothing, and clear_record only sets each
// field back to undefined_int.
struct parameters_replication_thread {
    std::int32_t priority{undefined_int};
    std::int32_t throttle_nsecs{undefined_int};
    std::int32_t throttle_kbs{undefined_int};
    std::int32_t skipFilesLargerThan{undefined_int};
    std::int32_t preemptLowerPriorityThreads{undefined_int};
};

template <>
struct record_traits<parameters_replication_thread> {
    static constexpr std::u16string_view tag = u"ReplicationThread";
    static constexpr field<parameters_replication_thread> fields[] = {
        {u"priority", &parameters_replication_thread::priority},
        {u"throttle.nsecs", &parameters_replication_thread::throttle_nsecs},
        {u"throttle.kbs", &parameters_replication_thread::throttle_kbs},
        {u"skipFilesLargerThan", &parameters_replication_thread::skipFilesLargerThan},
        {u"preemptLowerPriorityThreads",
         &parameters_replication_thread::preemptLowerPriorityThreads},
    };
};

// One text and three signed 64-bit numbers.
struct parameters_metric {
    record_text name{undefined_text};
    std::int64_t startTime{undefined_int64};
    std::int64_t curBytes{undefined_int64};
    std::int64_t prevBytes{undefined_int64};
};

template <>
struct record_traits<parameters_metric> {
    static constexpr std::u16string_view tag = u"metric";
    static constexpr field<parameters_metric> fields[] = {
        {u"name", &parameters_metric::name},
        {u"startTime", &parameters_metric::startTime},
        {u"curBytes", &parameters_metric::curBytes},
        {u"prevBytes", &parameters_metric::prevBytes},
    };
};

// Texts only: three fields, all of which clear_record empties.
struct parameters_quicksets {
    record_text CDP{undefined_text};
    record_text scheduled{undefined_text};
    record_text exclusions{undefined_text};
};

template <>
struct record_traits<parameters_quicksets> {
    static constexpr std::u16string_view tag = u"quicksets";
    static constexpr field<parameters_quicksets> fields[] = {
        {u"CDP", &parameters_quicksets::CDP},
        {u"scheduled", &parameters_quicksets::scheduled},
        {u"exclusions", &parameters_quicksets::exclusions},
    };
};

// The number comes before the text, here and in the table.
struct parameters_error {
    std::int32_t result{undefined_int};
    record_text msg{undefined_text};
};

template <>
struct record_traits<parameters_error> {
    static constexpr std::u16string_view tag = u"error";
    static constexpr field<parameters_error> fields[] = {
        {u"result", &parameters_error::result},
        {u"msg", &parameters_error::msg},
    };
};

// Texts and 32-bit numbers mixed, with the text `object` after the numbers.
struct parameters_prompt {
    record_text banner{undefined_text};
    record_text msg{undefined_text};
    std::int32_t NeedsUserName{undefined_int};
    std::int32_t forceAsk{undefined_int};
    std::int32_t readResult{undefined_int};
    record_text object{undefined_text};
};

template <>
struct record_traits<parameters_prompt> {
    static constexpr std::u16string_view tag = u"prompt";
    static constexpr field<parameters_prompt> fields[] = {
        {u"banner", &parameters_prompt::banner},
        {u"msg", &parameters_prompt::msg},
        {u"NeedsUserName", &parameters_prompt::NeedsUserName},
        {u"forceAsk", &parameters_prompt::forceAsk},
        {u"readResult", &parameters_prompt::readResult},
        {u"object", &parameters_prompt::object},
    };
};

template <class Record>
constexpr field_table<Record> fields_of() {
    // The primary record_traits is only declared, so using a kind that has no specialisation fails
    // to compile here, in every function below.
    return record_traits<Record>::fields;
}

// Read pass: fields from the attributes of `source` (an element or a whole reply).
template <class Record>
void read_pass(Record& record, std::u16string_view source) {
    read_fields(record, fields_of<Record>(), source);
}

// Write pass: appends the defined fields to `attribute_text`, then undefined texts become
// empty.
template <class Record>
void write_pass(Record& record, std::u16string& attribute_text) {
    // The record is taken non-const because this pass turns undefined texts into empty ones.
    write_fields(record, fields_of<Record>(), attribute_text);
}

// The attribute text of a record (` key="value"` for each defined field, values escaped),
// for writing an element "<tag" + attribute_text_of(r) + "/>". Throws invalid_command for a
// value holding a NUL.
template <class Record>
std::u16string attribute_text_of(const Record& record) {
    // The check runs before any text is built, so a value holding a NUL throws before anything is
    // appended.
    check_writable(record, fields_of<Record>());
    std::u16string text;
    append_fields(record, fields_of<Record>(), text);
    return text;
}

// A fresh record read from one element text and normalised (read pass, then write pass),
// without the reply check.
template <class Record>
Record read_record(std::u16string_view element_text) {
    // A fresh record, so every field the element does not give is still undefined when
    // normalise_fields sees it.
    Record record;
    read_pass(record, element_text);
    normalise_fields(record, fields_of<Record>());
    return record;
}

// Calls visit(std::integral_constant<std::size_t, i>) for every field i of the kind's
// table, unrolled, so that each call can take its field's type and member as constants.
template <class Record, class Visit>
void for_each_field(Visit&& visit) {
    // The lambda template is called at once with an index sequence the size of the table; the
    // comma fold then calls visit for indices 0, 1, … in order. For parameters_chain, with two
    // rows, it expands to visit(<0>) then visit(<1>).
    [&visit]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<std::size(record_traits<Record>::fields)>{});
}

// normalise_fields of the kind's table, unrolled, and the emptying of a record (texts
// empty, numbers undefined): the reading of list records does both for every element.
template <class Record>
void normalise_record(Record& record) {
    for_each_field<Record>([&record]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        // The row is a constant expression, so `if constexpr` picks the branch at compile time and
        // the member pointer is a constant in each call.
        constexpr const field<Record>& f = record_traits<Record>::fields[I];
        if constexpr (f.type == field_type::text) {
            // A text equal to undefined_text is emptied with clear(), which keeps its room;
            // numbers are left as they are, even when undefined.
            if (record.*f.text == undefined_text) (record.*f.text).clear();
        }
    });
}

template <class Record>
void clear_record(Record& record) {
    // Texts are emptied, not set to undefined_text: in read_list, a text the element lacks must
    // end up empty.
    for_each_field<Record>([&record]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        constexpr const field<Record>& f = record_traits<Record>::fields[I];
        if constexpr (f.type == field_type::text) {
            (record.*f.text).clear();
        } else if constexpr (f.type == field_type::int32) {
            record.*f.int32 = undefined_int;
        } else if constexpr (f.type == field_type::int64) {
            record.*f.int64 = undefined_int64;
        } else {
            // Every field type other than text, int32 and int64 reaches this branch; in this
            // header that is only parameters_replication_status::id.
            record.*f.uint64 = undefined_uint64;
        }
    });
}

// Asks the processor to start loading a text that will be read soon.
inline void prefetch_text(std::u16string_view text) {
    // Only the address is read for prefetching; no unit is loaded here.
    const char* const first = reinterpret_cast<const char*>(text.data());
    const std::size_t bytes = text.size() * sizeof(char16_t);
    // One prefetch every 64 bytes, up to the first 1024: a 100-unit element is 200 bytes and gets
    // four prefetches (offsets 0, 64, 128 and 192). An empty view makes none.
    for (std::size_t at = 0; at < bytes && at < 1024; at += 64) __builtin_prefetch(first + at);
}

// Empties `list`, then appends one record per element text, in order. Every element is
// checked first (check_reply): an error element or the re-login page stops the reading
// with that exception, and the records read before it stay in the list. `text_checked`:
// the elements were cut from a text that passed check_reply as a whole, so no element can
// hold what the check looks for and the per-element check is left out.
template <class Record>
void read_list(std::vector<Record>& list, std::span<const std::u16string_view> elements,
               bool text_checked = false) {
    // Emptied first, so if check_reply throws at element k the list holds exactly the records of
    // elements 0 to k-1.
    list.clear();
    // One reservation for all the elements, so push_back below does not reallocate during the
    // loop.
    list.reserve(elements.size());
    constexpr field_table<Record> fields = fields_of<Record>();
    // The key index is built for at most 64 fields; a larger table fails to compile here.
    static_assert(fields.size() <= 64);
    // Built once per call and shared by every element.
    const key_index index = make_key_index(fields);
    // Each element is read into a scratch record whose texts are empty, then moved into
    // the list, which leaves its texts empty again without allocating. A text the element
    // does not give stays empty, as the write pass would leave an undefined one, and a
    // given one that reads "<<undefined>>" is emptied by the normalising, as it would be
    // after a read into a fresh record.
    Record scratch;
    // A fresh record's texts hold undefined_text; clearing makes them empty before the first
    // element, as the move leaves them for the later ones.
    clear_record(scratch);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::u16string_view element = elements[k];
        // A list's elements lie apart in a long reply: ask for the one after next early.
        if (k + 2 < elements.size()) prefetch_text(elements[k + 2]);
        // Runs before read_fields, so an element that fails the check adds nothing to the list.
        if (!text_checked) check_reply(element);
        read_fields(scratch, fields, index, element);
        normalise_record(scratch);
        // The move empties the scratch texts without allocating, but the numbers are only copied.
        list.push_back(std::move(scratch));
        // Without this reset, an element lacking a number field such as "size" would take the
        // previous element's value.
        clear_record(scratch);
    }
}

// The same for the elements of `tag` in `source`.
template <class Record>
void read_list(std::vector<Record>& list, std::u16string_view source, std::u16string_view tag) {
    // text_checked stays false here, so every element found for `tag` is checked on its own.
    read_list(list, std::span<const std::u16string_view>(find_element_views(source, tag)));
}

}  // namespace bf
