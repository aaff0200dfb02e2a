/*
 * Holds two static tables about configuration objects. The first lists each kind with its
 * identifying attribute and the order in which its attributes are written back; the second marks
 * which attributes are numbers and of what range. find_configuration_kind and database_kinds read
 * the first table, and number_refusal reads the second to explain why a value is refused, or
 * returns an empty string to accept it.
 */
#include "backupengine/configuration_kinds.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace backupengine {

namespace {
const std::vector<configuration_kind>& all_kinds() {
    // Built once on first call, since a function-local static is initialised thread-safely. The
    // kinds with an empty identity, config-set, quicksets, tray-config and pause, hold a single
    // object each.
    static const std::vector<configuration_kind> kinds = {
        {"config-set",
         "",
         {"AUDIT-SIZE0", "AUDIT-SIZE1", "AUDIT-SIZE2", "targetBackupTime", "ExternalCopyMinimum",
          "SubFileMinimum", "SUB-PRODUCT", "KVERSION", "sysprotect-remote-schedule",
          "sysprotect-target1", "sysprotect-target2", "CopyFileSecurityInfo",
          "isDatabaseConfigured", "RemoteWaitIfFull", "StealthMode", "CompressionMethod",
          "DataBaseLevel", "EncryptionMethod"}},
        {"action",
         "name",
         {"name",
          "type",
          "when",
          "onlyIfDirty",
          "disabled",
          "replicate.src",
          "replicate.dst",
          "replicate.retain",
          "replicate.priority",
          "replicate.gen",
          "replicate.RAMBufferSize",
          "replicate.DiskBufferSize",
          "exec.exec",
          "exec.param",
          "log.filename",
          "log.param",
          "log.pool",
          "log.waitIfFull",
          "tabulation.maxEntries",
          "worm.mask",
          "enabled"}},
        {"action-chain", "name", {"name", "chain"}},
        {"retain", "name", {"name", "category1duration", "category1files", "category1gap"}},
        {"rule",
         "name",
         {"name", "meta.data", "selBy", "meta.when", "meta.part", "meta.select", "quota.name",
          "quota.condition", "quota.limit", "data.sizeOver", "Stop"}},
        {"rule-chain", "name", {"name", "chain"}},
        {"rule-bind", "name", {"name", "action"}},
        {"ReplicationThread",
         "priority",
         {"priority", "throttle.nsecs", "throttle.kbs", "skipFilesLargerThan",
          "preemptLowerPriorityThreads"}},
        {"metric", "name", {"name", "startTime", "curBytes", "prevBytes"}},
        {"quicksets", "", {"CDP", "scheduled", "exclusions"}},
        {"tray-config", "", {"disable-launch", "hide-menu", "hide-icon"}},
        {"pause", "", {"activate"}},
    };
    return kinds;
}
}  // namespace

// Linear, case-sensitive search over the twelve kinds; the pointer refers into the static table
// and stays valid for the whole run.
const configuration_kind* find_configuration_kind(std::string_view element) {
    for (const auto& kind : all_kinds())
        if (kind.element == element) return &kind;
    return nullptr;
}

const std::vector<std::string_view>& database_kinds() {
    // Ten of the twelve kinds: tray-config and pause are left out, and the rest follow the same
    // order as all_kinds.
    static const std::vector<std::string_view> kinds = {
        "config-set", "action",    "action-chain",      "retain", "rule",
        "rule-chain", "rule-bind", "ReplicationThread", "metric", "quicksets"};
    return kinds;
}

}  // namespace backupengine

namespace backupengine {

namespace {
// int32 and count32 must fit in 32 signed bits, and count32 must also be non-negative. int64 takes
// whatever from_chars can parse into int64_t, and none marks an attribute that is not a number and
// is never refused.
enum class number_kind { none, int32, int64, count32 };

struct number_field {
    std::string_view element;
    std::string_view key;
    number_kind kind;
};

number_kind kind_of(std::string_view element, std::string_view key) {
    // A pair missing from this table, such as name or meta.data, gets number_kind::none.
    static const number_field fields[] = {
        {"config-set", "AUDIT-SIZE0", number_kind::int32},
        {"config-set", "AUDIT-SIZE1", number_kind::int32},
        {"config-set", "AUDIT-SIZE2", number_kind::int32},
        {"config-set", "targetBackupTime", number_kind::int32},
        {"config-set", "ExternalCopyMinimum", number_kind::int32},
        {"config-set", "SubFileMinimum", number_kind::int32},
        {"config-set", "CopyFileSecurityInfo", number_kind::int32},
        {"config-set", "isDatabaseConfigured", number_kind::int32},
        {"config-set", "RemoteWaitIfFull", number_kind::int32},
        {"config-set", "StealthMode", number_kind::int32},
        {"config-set", "CompressionMethod", number_kind::int32},
        {"config-set", "DataBaseLevel", number_kind::int32},
        {"config-set", "EncryptionMethod", number_kind::int32},
        {"action", "onlyIfDirty", number_kind::int32},
        {"action", "disabled", number_kind::int32},
        {"action", "replicate.priority", number_kind::int32},
        {"action", "replicate.gen", number_kind::int32},
        {"action", "replicate.RAMBufferSize", number_kind::int64},
        {"action", "replicate.DiskBufferSize", number_kind::int64},
        {"action", "log.pool", number_kind::int32},
        {"action", "log.waitIfFull", number_kind::int32},
        {"action", "tabulation.maxEntries", number_kind::int32},
        {"action", "worm.mask", number_kind::int32},
        {"action", "enabled", number_kind::int32},
        {"retain", "category1files", number_kind::count32},
        {"retain", "category1gap", number_kind::count32},
        {"rule", "quota.limit", number_kind::int64},
        {"rule", "data.sizeOver", number_kind::int64},
        {"rule", "Stop", number_kind::int32},
        {"ReplicationThread", "priority", number_kind::int32},
        {"ReplicationThread", "throttle.nsecs", number_kind::count32},
        {"ReplicationThread", "throttle.kbs", number_kind::count32},
        {"ReplicationThread", "skipFilesLargerThan", number_kind::int32},
        {"ReplicationThread", "preemptLowerPriorityThreads", number_kind::int32},
        {"metric", "startTime", number_kind::int64},
        {"metric", "curBytes", number_kind::int64},
        {"metric", "prevBytes", number_kind::int64},
        {"tray-config", "disable-launch", number_kind::int32},
        {"tray-config", "hide-menu", number_kind::int32},
        {"tray-config", "hide-icon", number_kind::int32},
        {"pause", "activate", number_kind::int32},
    };
    for (const auto& field : fields)
        if (field.element == element && field.key == key) return field.kind;
    return number_kind::none;
}
}  // namespace

std::string number_refusal(std::string_view element, std::string_view key, std::string_view value) {
    number_kind kind = kind_of(element, key);
    // An empty value is accepted for every kind, since it clears the attribute instead of setting
    // a number.
    if (kind == number_kind::none || value.empty()) return {};
    std::int64_t number = 0;
    // from_chars takes an optional "-" and decimal digits only, with no "+", spaces or base
    // prefix. So "+5" fails as invalid, "12abc" stops before "a" and fails the end check, and a
    // value beyond int64_t, such as twenty nines, reports result_out_of_range.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The message starts with the key and the quoted value, e.g. category1gap "-1" may not be
    // negative.
    std::string what = std::string(key) + " \"" + std::string(value) + "\"";
    if (error == std::errc::result_out_of_range) return what + " is out of range";
    if (error != std::errc() || end != value.data() + value.size())
        return what + " is not a decimal number";
    // For example, targetBackupTime "3000000000" parses as int64_t but exceeds 2147483647, so it
    // is out of range, while quota.limit, an int64 field, accepts it.
    if (kind != number_kind::int64 && (number < std::numeric_limits<std::int32_t>::min() ||
                                       number > std::numeric_limits<std::int32_t>::max()))
        return what + " is out of range";
    if (kind == number_kind::count32 && number < 0) return what + " may not be negative";
    return {};
}

}  // namespace backupengine
