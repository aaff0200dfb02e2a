/*
 * Opens the remote pool through an rclone daemon and keeps the opened pool for later callers. open
 * lists the location and sorts it into one of three states: empty, a plain pool (mark file), or an
 * encrypted pool (salt file). It then creates, reuses, or rebuilds the pool, and refuses foreign
 * files and a wrong pass phrase. pool caches the result under the mutex. It reopens when the
 * settings change, or after failed has dropped the pool, at most every two seconds, and restarts
 * the daemon first after a failure. test and pass_phrase_refusal run open directly for checks that
 * the user asks for.
 */
#include "backupengine/server_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "backupengine/pool_naming.h"
#include "backupengine/rclone_remote_store.h"

namespace backupengine {

namespace {
constexpr const char* mark_name = ".fpsrv-pool";
constexpr const char* salt_name = ".fpsrv-salt";
// Written through the crypt layer for encrypted pools, so reading it back intact through crypt
// shows that the pass phrase and salt are the ones the pool was made with.
constexpr const char* mark_text = "Quorvex remote pool\n";

// A missing or unreadable file yields empty text rather than an error.
std::string read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_small_file(const std::string& path, const std::string& text) {
    // Mode 0600 keeps the file private to the user. O_NOFOLLOW refuses a symbolic link at this
    // path instead of writing through it. A short write or a failed close reports false.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Each random_device draw supplies only its low 8 bits, which become two lowercase hex digits, so
// random_hex(16) returns 32 characters.
std::string random_hex(std::size_t bytes) {
    std::random_device source;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = source() & 0xff;
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

struct step_failure {
    std::string step, text;
};

// Puts the server name shown to the user before the failure's own text, and adds a cause only for
// refused credentials and for an unreachable server.
std::string plain_words(const remote_failure& failure, const std::string& shown) {
    switch (failure.problem()) {
        case remote_problem::credentials:
            return "the server refused the user name or password for " + shown + ": " +
                   failure.what();
        case remote_problem::unreachable:
            return "cannot reach " + shown + ": " + failure.what();
        default:
            return shown + ": " + failure.what();
    }
}
}  // namespace

server_connection::server_connection(std::string work_folder)
    : work_folder_(std::move(work_folder)) {
    ::mkdir(work_folder_.c_str(), 0700);
    // The empty file is the local source that server_pool uploads for deletion records. The mkdir
    // result is not checked, so an existing folder is simply reused.
    write_small_file(work_file("empty"), "");
}

std::string server_connection::work_file(const std::string& name) const {
    return work_folder_ + "/" + name;
}

// The daemon's core/obscure call returns the obscured form rclone expects. A reply without that
// field yields empty text.
std::string server_connection::obscured(const std::string& clear) {
    return daemon_->call("core/obscure", {{"clear", clear}}).value("obscured", std::string());
}

server_connection::opened server_connection::open(const server_settings& s) {
    std::string error;
    auto location = parse_remote_location(s.destination, error);
    // A plain folder is not a server location. A parse failure comes back with step "location" and
    // the parser's error.
    if (!location || location->kind == remote_kind::folder) return {nullptr, error, "location"};
    // The daemon is made on the first open and kept across opens; pool restarts it after a
    // failure.
    if (!daemon_) daemon_ = std::make_unique<rclone_daemon>();
    std::string shown = location->text;
    // Collects every clear and obscured secret, and hands the list to each store built below.
    std::vector<std::string> secrets = {s.password, s.pass_phrase};
    try {
        // A user named in the location takes precedence over the user in the settings.
        std::string user = location->user.empty() ? s.user : location->user;
        // The password is obscured only when it is not empty and the location kind's backend
        // expects it obscured.
        std::string hidden_password = s.password.empty() || !rclone_password_is_obscured(location->kind)
                                          ? s.password
                                          : obscured(s.password);
        secrets.push_back(hidden_password);
        std::string fs = rclone_fs_of(*location, user, hidden_password);
        // An S3 object appears only once its upload is complete, also through crypt.
        bool whole_uploads = location->kind == remote_kind::s3;
        auto plain = std::make_unique<rclone_remote_store>(*daemon_, fs, shown, secrets, whole_uploads);
        std::vector<remote_entry> top;
        try {
            // The first listing doubles as the reachability and credentials check. A refusal is
            // reported with step "credentials"; any other failure is reported as "reach".
            top = plain->list("");
        } catch (const remote_failure& failure) {
            return {nullptr, plain_words(failure, shown),
                    failure.problem() == remote_problem::credentials ? "credentials" : "reach"};
        }
        auto has = [&](const char* name) {
            for (const auto& entry : top)
                if (entry.name == name) return true;
            return false;
        };
        // Every file of the pool, listed once and only when a question below needs it.
        std::optional<std::vector<remote_entry>> everything;
        // The recursive listing is made at most once per open, and only if some check below asks
        // for it.
        auto all_files = [&]() -> const std::vector<remote_entry>& {
            if (!everything) everything = plain->list_all("");
            return *everything;
        };
        bool marked = has(mark_name), salted = has(salt_name);
        // (Folders only below the top may not show in the top's listing either.)
        bool empty = top.empty() && all_files().empty();
        // A pool with nothing in it but its mark (and salt) holds no copy: it may be
        // made again, encrypted or not, with another pass phrase. The location and the
        // encryption are set one after the other, so the first open may come between.
        // Asked of a listing of everything, and only then: a listing of the top alone
        // does not show folders on every server, and a wrong "no copy" would make the
        // pool again, its salt and so every encrypted copy lost.
        std::size_t own_files = (marked ? 1 : 0) + (salted ? 2 : 0);
        // Any entry with a slash lies below the top and counts as a stored copy. Otherwise the
        // top-level files beyond the pool's own are copies. The salt counts as two own files:
        // itself, and the mark written through crypt, which the plain listing does not show under
        // the mark's name. For example, salted and not marked gives 2, so two top-level files and
        // no subfolder mean "no copy".
        auto holds_copies = [&] {
            std::size_t at_top = 0;
            for (const auto& entry : all_files()) {
                if (entry.name.find('/') != std::string::npos) return true;
                ++at_top;
            }
            return at_top > own_files;
        };
        // Removes only top-level entries, which holds_copies has just shown to be the pool's own
        // files. It then resets the flags so the code below treats the location as empty and makes
        // a new pool.
        auto make_again = [&] {
            for (const auto& entry : top) plain->remove(entry.name);
            marked = salted = false;
            empty = true;
        };
        // Runs one upload and turns a remote failure into a refusal with step "write". nullopt
        // means the upload succeeded.
        auto write_step = [&](auto&& action) -> std::optional<opened> {
            try {
                action();
            } catch (const remote_failure& failure) {
                return opened{nullptr,
                              "the remote folder cannot be written: " + plain_words(failure, shown),
                              "write"};
            }
            return std::nullopt;
        };
        std::unique_ptr<remote_store> store;
        if (s.encrypted) {
            // Without a pass phrase, nothing can be checked or made, so encrypted settings stop
            // here.
            if (s.pass_phrase.empty())
                return {nullptr, "the remote pool waits for the encryption pass phrase",
                        "pass phrase"};
            // A plain mark with no salt and no copies is an empty plain pool. It is cleared so
            // that it can become an encrypted pool.
            if (marked && !salted && !holds_copies()) make_again();
            // Still marked here means the plain pool holds copies.
            if (marked)
                return {nullptr,
                        "The remote pool at " + shown +
                            " holds unencrypted copies; encryption needs an empty location",
                        "pass phrase"};
            // The location is neither empty nor salted, so its files belong to something else and
            // are left alone.
            if (!empty && !salted)
                return {nullptr,
                        "The remote location holds files that are not the engine's pool: " + shown,
                        "pool"};
            std::string salt;
            if (salted) {
                try {
                    // The existing salt must be reused, because copies already stored were
                    // encrypted with it. Its local copy is removed once read.
                    plain->fetch(salt_name, work_file("salt"), 64);
                } catch (const remote_failure& failure) {
                    return {nullptr, plain_words(failure, shown), "reach"};
                }
                salt = read_small_file(work_file("salt"));
                ::unlink(work_file("salt").c_str());
            } else {
                // A new pool: the salt is uploaded before anything is encrypted with it. The local
                // copy is removed whether the upload succeeded or not.
                salt = random_hex(16);
                write_small_file(work_file("salt"), salt);
                auto refusal = write_step([&] { plain->put(work_file("salt"), salt_name); });
                ::unlink(work_file("salt").c_str());
                if (refusal) return *refusal;
            }
            std::string hidden_phrase = obscured(s.pass_phrase), hidden_salt = obscured(salt);
            secrets.push_back(hidden_phrase);
            secrets.push_back(hidden_salt);
            // The crypt store wraps the same fs, so the plain store and the crypt store see the
            // same location.
            auto crypt = std::make_unique<rclone_remote_store>(
                *daemon_, rclone_crypt_fs_of(fs, hidden_phrase, hidden_salt), shown, secrets, whole_uploads);
            // matches is true only if the mark read through crypt equals mark_text.
            if (salted) {
                std::string check = work_file("check");
                bool matches = false;
                try {
                    crypt->fetch(mark_name, check, 64);
                    matches = read_small_file(check) == mark_text;
                } catch (const remote_failure& failure) {
                    // Only reach and credential failures end the open here. Any other fetch
                    // failure leaves matches false and counts as a mismatch.
                    if (failure.problem() == remote_problem::unreachable ||
                        failure.problem() == remote_problem::credentials)
                        return {nullptr, plain_words(failure, shown), "reach"};
                }
                ::unlink(check.c_str());
                // A mismatch with no stored copies: the pool is rebuilt with a fresh salt and this
                // pass phrase. The crypt store is rebuilt on the new salt before the mark is
                // written through it.
                if (!matches && !holds_copies()) {
                    // Nothing made with the other pass phrase: made again with this one.
                    make_again();
                    salt = random_hex(16);
                    write_small_file(work_file("salt"), salt);
                    auto refusal = write_step([&] { plain->put(work_file("salt"), salt_name); });
                    ::unlink(work_file("salt").c_str());
                    if (refusal) return *refusal;
                    hidden_salt = obscured(salt);
                    // The new obscured salt is added to secrets; the old one stays there as well.
                    secrets.push_back(hidden_salt);
                    crypt = std::make_unique<rclone_remote_store>(
                        *daemon_, rclone_crypt_fs_of(fs, hidden_phrase, hidden_salt), shown,
                        secrets, whole_uploads);
                    write_small_file(work_file("mark"), mark_text);
                    refusal = write_step([&] { crypt->put(work_file("mark"), mark_name); });
                    if (refusal) return *refusal;
                    matches = true;
                }
                if (!matches)
                    return {nullptr,
                            "The remote pool is encrypted with another pass phrase; enter the pass "
                            "phrase it was made with, or choose an empty location for a new pool",
                            "pass phrase"};
            } else {
                // A pool that had no salt gets its mark written through crypt right after the
                // salt, which completes the new encrypted pool.
                write_small_file(work_file("mark"), mark_text);
                auto refusal = write_step([&] { crypt->put(work_file("mark"), mark_name); });
                if (refusal) return *refusal;
            }
            store = std::move(crypt);
        } else {
            // Plain settings facing a salted location: if no copy is stored, the location is
            // emptied and made into a plain pool.
            if (salted && !holds_copies()) make_again();
            if (salted)
                return {nullptr,
                        "The remote pool at " + shown +
                            " is encrypted; turn encryption on and enter its pass phrase",
                        "pass phrase"};
            // Not marked and not empty means foreign files, which are refused rather than mixed
            // in.
            if (!marked && !empty)
                return {nullptr,
                        "The remote location holds files that are not the engine's pool: " + shown,
                        "pool"};
            // An empty location becomes a plain pool once the mark is written.
            if (!marked) {
                write_small_file(work_file("mark"), mark_text);
                auto refusal = write_step([&] { plain->put(work_file("mark"), mark_name); });
                if (refusal) return *refusal;
            }
            store = std::move(plain);
        }
        // Temporaries of an interrupted upload never hold a stored name; they go.
        for (const auto& entry : store->list_all("")) {
            // rfind returns npos for a top-level name, and npos + 1 wraps to 0, so leaf is then
            // the whole name. For "a/b/x", leaf is "x".
            std::string leaf = entry.name.substr(entry.name.rfind('/') + 1);
            // Listed and removed through the chosen store, so for an encrypted pool the names
            // tested are those the crypt layer shows.
            if (is_temporary_name(leaf)) store->remove(entry.name);
        }
        // The pool receives the empty file to use as the source for deletion records.
        return {std::make_shared<server_pool>(std::move(store), work_file("empty")), "", ""};
    } catch (const remote_failure& failure) {
        return {nullptr, plain_words(failure, shown), "reach"};
    } catch (const rclone_error& failure) {
        return {nullptr, std::string("rclone: ") + failure.what(), "reach"};
    }
}

// Serialized by mutex_ with failed, test and the other members, so only one open runs at a time.
std::shared_ptr<server_pool> server_connection::pool(const server_settings& settings,
                                                     std::string& problem) {
    std::lock_guard lock(mutex_);
    // Changed settings drop the open pool and the retry wait, so the new settings are tried at
    // once.
    if (!(settings == settings_)) {
        settings_ = settings;
        pool_.reset();
        next_try_ = {};
    }
    if (!pool_) {
        auto now = std::chrono::steady_clock::now();
        // Within the wait after a failed open or a failed transfer, the last problem is returned
        // without trying again.
        if (now < next_try_) {
            problem = problem_;
            return nullptr;
        }
        if (after_failure_ && daemon_) {
            // rclone keeps the connections of a server that went away, and calls on
            // them can hang: the reopened pool gets a fresh daemon.
            daemon_->restart();
            // -2 makes the current limit, -1 included, count as not yet sent to the fresh daemon.
            rate_sent_ = -2;
        }
        after_failure_ = false;
        auto result = open(settings);
        // The wait is set after every open, successful or not; it only has an effect while pool_
        // is empty.
        next_try_ = now + std::chrono::seconds(2);
        pool_ = result.pool;
        problem_ = result.problem;
        // Sends a limit that the daemon has not yet received. For example, -1 is sent as "off" and
        // 512 as "512k". A failure leaves rate_sent_ unchanged, so a later open tries again.
        if (pool_ && daemon_ && rate_ != rate_sent_) {
            try {
                daemon_->call("core/bwlimit", {{"rate", rate_ < 0 ? std::string("off")
                                                                  : std::to_string(rate_) + "k"}});
                rate_sent_ = rate_;
            } catch (const rclone_error&) {
            }
        }
    }
    problem = problem_;
    return pool_;
}

void server_connection::failed(const std::string& problem) {
    std::lock_guard lock(mutex_);
    // Transfers under way when the first one failed end too (the daemon is started
    // afresh for the next open); the first failure tells why.
    if (!after_failure_) problem_ = problem;
    pool_.reset();
    after_failure_ = true;
    // Together with after_failure_, this makes the next pool call wait at least one second and
    // then restart the daemon before opening.
    next_try_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

std::string server_connection::problem() {
    std::lock_guard lock(mutex_);
    return problem_;
}

// The rate is always stored. It is sent at once only when a daemon exists and the rate differs
// from the last one sent; otherwise pool sends it after the next successful open.
void server_connection::limit_rate(long kbs) {
    std::lock_guard lock(mutex_);
    rate_ = kbs;
    if (!daemon_ || rate_ == rate_sent_) return;
    try {
        daemon_->call("core/bwlimit",
                      {{"rate", kbs < 0 ? std::string("off") : std::to_string(kbs) + "k"}});
        rate_sent_ = kbs;
    } catch (const rclone_error&) {
        // Sent when the pool is next opened.
    }
}

// Opens afresh, ignoring the cached pool and its wait, then writes and removes a probe under a
// temporary name. Only settings equal to the current ones replace the cached pool and clear its
// problem.
std::string server_connection::test(const server_settings& settings) {
    std::lock_guard lock(mutex_);
    auto result = open(settings);
    // The failing step comes first, for example "credentials: the server refused the user name or
    // password for …".
    if (!result.pool) return result.step + ": " + result.problem;
    write_small_file(work_file("probe"), "probe\n");
    std::string probe = temporary_name();
    try {
        result.pool->store().put(work_file("probe"), probe);
        result.pool->store().remove(probe);
    } catch (const remote_failure& failure) {
        return "write: the remote folder cannot be written: " + std::string(failure.what());
    }
    if (settings == settings_) {
        pool_ = result.pool;
        problem_.clear();
    }
    return {};
}

// Runs a full open only to tell a wrong pass phrase apart from other failures. Every other outcome
// gives empty text, and a pool that opens is not kept. Because this is open, a location with no
// copies may be made into a pool along the way.
std::string server_connection::pass_phrase_refusal(const server_settings& settings) {
    std::lock_guard lock(mutex_);
    auto result = open(settings);
    if (!result.pool && result.step == "pass phrase" &&
        result.problem.find("another pass phrase") != std::string::npos)
        return result.problem;
    return {};
}

}  // namespace backupengine
