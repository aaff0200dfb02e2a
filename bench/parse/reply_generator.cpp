/*
 * Builds engine reply texts as UTF-8 strings. dir_reply and database_reply each write an opening
 * tag, append one filled copy of a fixed element pattern per index through append_filled, and
 * close the tag. Names and sizes vary with the index, so each element's text differs while its
 * shape stays the same.
 */
#include "bench/parse/reply_generator.h"

#include <string_view>

namespace bench {
namespace {

// Appends `pattern` with every "{i}" replaced by `i` and every "{n}" by `n`.
void append_filled(std::string& out, std::string_view pattern, std::size_t i, std::size_t n) {
    // Converted once per call, not once per placeholder.
    const std::string is = std::to_string(i), ns = std::to_string(n);
    for (std::size_t p = 0; p < pattern.size();) {
        // compare clips the substring at the end of the pattern, so a trailing "{" or "{i"
        // compares unequal and is copied as plain text. For i = 4 and n = 9, "a{i}b{n}" becomes
        // "a4b9".
        if (pattern.compare(p, 3, "{i}") == 0) {
            out += is;
            p += 3;
        } else if (pattern.compare(p, 3, "{n}") == 0) {
            out += ns;
            p += 3;
        } else {
            out += pattern[p++];
        }
    }
}

}  // namespace

std::string dir_reply(std::size_t files) {
    std::string text =
        "<dir directory=\"/var/quorvex/pool/home/user/Documents\" restartAfter=\"\">\n";
    // An estimate of bytes per file element plus room for the enclosing tags, so the appends
    // seldom reallocate.
    text.reserve(files * 190 + 128);
    for (std::size_t i = 0; i < files; ++i) {
        // Indexes 0, 7, 14 and so on become folders and the rest become files. The size is 1000 +
        // 37 × i, so i = 2 gives size="1074".
        append_filled(
            text,
            i % 7 == 0 ? "<file filename=\"/var/quorvex/pool/home/user/Documents/folder-{i}\" "
                         "kind=\"dir\" owner=\"user\" date=\"2026-12-09 15:54:33\" "
                         "mtime=\"1765295673\" size=\"{n}\"/>\n"
                       : "<file filename=\"/var/quorvex/pool/home/user/Documents/report-{i}.docx\" "
                         "kind=\"file\" owner=\"user\" date=\"2026-12-09 15:54:33\" "
                         "mtime=\"1765295673\" size=\"{n}\"/>\n",
            i, 1000 + i * 37);
    }
    text += "</dir>\n";
    return text;
}

std::string database_reply(std::size_t per_list) {
    std::string text = "<get-database>\n";
    // Each round appends one element of each of the ten lists. The names carry i so they stay
    // distinct: i = 3 gives "Remote3" and chain "Remote3,Local3". curBytes takes 1000000 + i.
    for (std::size_t i = 0; i < per_list; ++i) {
        append_filled(
            text,
            "<config-set AUDIT-SIZE0=\"{i}\" AUDIT-SIZE1=\"2\" AUDIT-SIZE2=\"3\" "
            "targetBackupTime=\"60\" SUB-PRODUCT=\"desktop\" KVERSION=\"3.1.{i}\" "
            "sysprotect-remote-schedule=\"daily 02:00\" CopyFileSecurityInfo=\"1\" "
            "EncryptionMethod=\"2\"/>\n"
            "<action name=\"Remote{i}\" type=\"replicate\" when=\"continuous\" onlyIfDirty=\"1\" "
            "disabled=\"0\" replicate.src=\"/home/user\" replicate.dst=\"server:/pool/{i}\" "
            "replicate.priority=\"2\" replicate.RAMBufferSize=\"1048576\" log.filename=\"r.log\" "
            "enabled=\"1\"/>\n"
            "<action-chain name=\"chain{i}\" chain=\"Remote{i},Local{i}\"/>\n"
            "<retain name=\"keep{i}\" category1duration=\"30d\" category1files=\"5\" "
            "category1gap=\"1\"/>\n"
            "<rule name=\"Group{i}\" meta.data=\"/home/user/Documents|/home/user/Pictures\" "
            "selBy=\"path\" meta.when=\"always\" quota.name=\"q{i}\" quota.limit=\"1073741824\" "
            "Stop=\"0\"/>\n"
            "<rule-chain name=\"rules{i}\" chain=\"Group{i}\"/>\n"
            "<rule-bind name=\"Group{i}\" action=\"Remote{i}\"/>\n"
            "<ReplicationThread priority=\"{i}\" throttle.nsecs=\"10\" throttle.kbs=\"512\" "
            "skipFilesLargerThan=\"0\" preemptLowerPriorityThreads=\"1\"/>\n"
            "<metric name=\"ServerPool{i}\" startTime=\"1765295673\" curBytes=\"{n}\" "
            "prevBytes=\"0\"/>\n"
            "<quicksets CDP=\"on\" scheduled=\"off\" exclusions=\"*.tmp|*.bak\"/>\n",
            i, 1000000 + i);
    }
    text += "</get-database>\n";
    return text;
}

}  // namespace bench
