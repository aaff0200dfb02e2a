/*
 * Carries out each remote_store operation as one or two calls to the rclone daemon's JSON API
 * against a single connection string, fs_. Every call passes through the private call(), which
 * rewrites a failure's text so it shows neither fs_ nor any secret, sorts it with
 * classify_rclone_error and throws remote_failure. put copies under a temporary name and then
 * moves the file into place, unless whole_uploads_ lets it copy straight to the final name.
 * listing serves both list and list_all, and probe reuses it. A missing folder lists as empty, and
 * a failed space query leaves the result as constructed.
 */
#include "backupengine/rclone_remote_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "backupengine/pool_naming.h"

namespace backupengine {

namespace {
// Case-insensitive substring test on lowercased copies, e.g. "HTTP 403 Forbidden" holds
// "forbidden".
bool holds(const std::string& text, std::string_view part) {
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    std::string a = text, b(part);
    std::transform(a.begin(), a.end(), a.begin(), lower);
    std::transform(b.begin(), b.end(), b.begin(), lower);
    return a.find(b) != std::string::npos;
}

// Everything before the last '/': "a/b/c" gives "a/b"; "c" and "/c" both give "".
std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole text is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }
}  // namespace

// The groups are tried in order, and the first hit wins, so a text holding both "403" and
// "timeout" counts as credentials. A part matches anywhere in the text, in any case.
remote_problem classify_rclone_error(const std::string& text) {
    for (auto part :
         {"unable to authenticate", "401", "403", "unauthorized", "forbidden", "invalidaccesskeyid",
          "signaturedoesnotmatch", "permission denied", "auth fail", "access denied"})
        if (holds(text, part)) return remote_problem::credentials;
    for (auto part :
         {"connection refused", "no route to host", "i/o timeout", "dial tcp", "no such host",
          "connection reset", "broken pipe", "eof", "couldn't connect", "network is unreachable",
          "timeout", "connection lost", "use of closed network connection", "rclone did not answer",
          "rclone is not", "rclone rcd"})
        if (holds(text, part)) return remote_problem::unreachable;
    for (auto part : {"not found", "404", "no such file", "doesn't exist", "does not exist"})
        if (holds(text, part)) return remote_problem::not_found;
    return remote_problem::other;
}

rclone_remote_store::rclone_remote_store(rclone_daemon& daemon, std::string fs, std::string shown,
                                         std::vector<std::string> secrets, bool whole_uploads)
    : daemon_(daemon),
      fs_(std::move(fs)),
      shown_(std::move(shown)),
      secrets_(std::move(secrets)),
      whole_uploads_(whole_uploads) {
    // Empty secrets are dropped because find("") matches at every position, so the replace loop in
    // call() would never end.
    secrets_.erase(std::remove(secrets_.begin(), secrets_.end(), std::string()), secrets_.end());
}

nlohmann::json rclone_remote_store::call(const std::string& method, const nlohmann::json& input,
                                         std::chrono::seconds limit) {
    try {
        return daemon_.call(method, input, limit);
    } catch (const rclone_error& error) {
        // The connection string is replaced as a whole first, then any secret still left;
        // classification runs on the rewritten text.
        std::string text = error.what();
        // rclone names the file system it was given: it holds the obscured passwords.
        for (std::size_t at; (at = text.find(fs_)) != std::string::npos;)
            text.replace(at, fs_.size(), shown_);
        for (const auto& secret : secrets_)
            for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
                text.replace(at, secret.size(), "***");
        throw remote_failure(classify_rclone_error(text), text);
    }
}

void rclone_remote_store::put(const std::string& local_file, const std::string& stored) {
    std::string folder = folder_of(stored);
    // The temporary sits in the same folder as the final name, so the later movefile stays within
    // one folder.
    std::string temporary =
        whole_uploads_ ? stored : (folder.empty() ? "" : folder + "/") + temporary_name();
    struct stat source {};
    // When stat fails, bytes is 0 and the limit is whatever transfer_limit gives for no bytes.
    std::int64_t bytes = ::stat(local_file.c_str(), &source) == 0 ? source.st_size : 0;
    // The local side is split into a folder and a name, e.g. "/tmp/x.dat" gives srcFs "/tmp" and
    // srcRemote "x.dat"; "/x.dat" gives "/" and "x.dat".
    nlohmann::json copy = {{"srcFs", folder_of(local_file).empty() ? "/" : folder_of(local_file)},
                           {"srcRemote", name_of(local_file)},
                           {"dstFs", fs_},
                           {"dstRemote", temporary}};
    // A fresh temporary name is never there: no need to look for it first.
    if (!whole_uploads_) copy["_config"] = {{"NoCheckDest", true}};
    call("operations/copyfile", copy, daemon_.transfer_limit(bytes));
    // With whole uploads the copy already went to the final name.
    if (whole_uploads_) return;
    try {
        call("operations/movefile",
             {{"srcFs", fs_}, {"srcRemote", temporary}, {"dstFs", fs_}, {"dstRemote", stored}});
    } catch (const remote_failure&) {
        // The leftover temporary is removed on a best-effort basis; a failure here must not hide
        // the move's own error.
        try {
            remove(temporary);
        } catch (const remote_failure&) {
            // Swept when the pool is next opened.
        }
        // This rethrows the move's remote_failure, not the removal's.
        throw;
    }
}

void rclone_remote_store::move(const std::string& from, const std::string& to) {
    call("operations/movefile",
         {{"srcFs", fs_}, {"srcRemote", from}, {"dstFs", fs_}, {"dstRemote", to}});
}

void rclone_remote_store::remove(const std::string& stored) {
    call("operations/deletefile", {{"fs", fs_}, {"remote", stored}});
}

void rclone_remote_store::purge(const std::string& folder) {
    call("operations/purge", {{"fs", fs_}, {"remote", folder}}, std::chrono::seconds(600));
}

std::vector<remote_entry> rclone_remote_store::listing(const std::string& folder, bool recurse) {
    nlohmann::json answer;
    try {
        answer = call("operations/list",
                      {{"fs", fs_},
                       {"remote", folder},
                       {"opt", {{"recurse", recurse}, {"noModTime", true}, {"noMimeType", true}}}},
                      std::chrono::seconds(recurse ? 600 : 60));
    } catch (const remote_failure& failure) {
        // A folder that does not exist lists as empty rather than failing.
        if (failure.problem() == remote_problem::not_found) return {};
        throw;
    }
    std::vector<remote_entry> entries;
    for (const auto& item : answer.value("list", nlohmann::json::array())) {
        remote_entry entry;
        entry.name = item.value(recurse ? "Path" : "Name", std::string());
        // In a recursive answer the folder's prefix is stripped, so names are relative to the
        // folder: folder "a" with Path "a/b/c" gives "b/c".
        if (recurse && !folder.empty() && entry.name.rfind(folder + "/", 0) == 0)
            entry.name.erase(0, folder.size() + 1);
        entry.is_folder = item.value("IsDir", false);
        entry.size = item.value("Size", std::int64_t{0});
        // Recursive results hold only files; flat ones keep folders with is_folder set.
        if (recurse && entry.is_folder) continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<remote_entry> rclone_remote_store::list(const std::string& folder) {
    return listing(folder, false);
}

std::vector<remote_entry> rclone_remote_store::list_all(const std::string& folder) {
    return listing(folder, true);
}

void rclone_remote_store::fetch(const std::string& stored, const std::string& local_file,
                                std::int64_t bytes) {
    call("operations/copyfile",
         {{"srcFs", fs_},
          {"srcRemote", stored},
          {"dstFs", folder_of(local_file).empty() ? "/" : folder_of(local_file)},
          {"dstRemote", name_of(local_file)}},
         daemon_.transfer_limit(bytes));
}

remote_space rclone_remote_store::space() {
    remote_space space;
    try {
        auto answer = call("operations/about", {{"fs", fs_}});
        // A field the answer lacks becomes -1.
        space.used = answer.value("used", std::int64_t{-1});
        space.free = answer.value("free", std::int64_t{-1});
    } catch (const remote_failure&) {
        // Not every server tells; the pool's own sum stands in.
    }
    return space;
}

// Succeeds when the root lists or does not exist yet; every other failure throws remote_failure.
void rclone_remote_store::probe() { listing("", false); }

}  // namespace backupengine
