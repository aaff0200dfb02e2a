#include "backupengine/configuration_kinds.h"

namespace backupengine {

namespace {
const std::vector<configuration_kind>& all_kinds() {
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

const configuration_kind* find_configuration_kind(std::string_view element) {
    for (const auto& kind : all_kinds())
        if (kind.element == element) return &kind;
    return nullptr;
}

const std::vector<std::string_view>& database_kinds() {
    static const std::vector<std::string_view> kinds = {
        "config-set", "action",    "action-chain",      "retain", "rule",
        "rule-chain", "rule-bind", "ReplicationThread", "metric", "quicksets"};
    return kinds;
}

}  // namespace backupengine
