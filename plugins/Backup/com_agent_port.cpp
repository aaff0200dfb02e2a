/*
 * Implements the agent port over the agent's COM automation object, turning each port call into
 * one or more interface calls and each HRESULT into an Outcome. The constructor creates the agent
 * once and fetches its status, configuration and credential interfaces. Any of these may stay
 * null, and ready() turns a null interface into a failure carrying either the creation error kept
 * in broken_ or a generic message. Text returns as BSTRs that take_text takes ownership of, and
 * text goes out through bstr temporaries made from UTF-8. Calls that return only an HRESULT go
 * through call().
 */
#include "plugins/Backup/com_agent_port.h"

#include <array>
#include <cstdio>

#include "agent/automation/communicator_interfaces.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace backup {

namespace {

// Formats the code as eight uppercase hex digits, e.g. E_FAIL prints as 0x80004005. The 16-byte
// buffer fits the 0x prefix, the digits and the terminator.
std::string hex_code(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// What a failing call tells: the thread's error description, else the code.
Outcome outcome_of(HRESULT hr) {
    // The thread's error info is taken before the success check, so it is consumed on successful
    // calls too. A description left there is therefore not attached to a later failure.
    com::error_details details;
    const bool described = com::take_error(details);
    if (SUCCEEDED(hr)) return Outcome::success();
    Outcome out;
    out.ok = false;
    // E_NOTIMPL is flagged as not_available, which lets callers tell an operation the agent lacks
    // from one that failed.
    out.not_available = hr == E_NOTIMPL;
    if (described && !details.description.empty())
        out.error = com::bstr(details.description).utf8();
    else
        out.error = "error " + hex_code(hr);
    return out;
}

// Takes ownership of the BSTR and nulls the caller's pointer, so the field or local that held it
// cannot free or reuse it again.
std::string take_text(BSTR& text) {
    std::string out = com::bstr::attach_to(text).utf8();
    text = nullptr;
    return out;
}

com::bstr wide(const std::string& text) { return com::bstr::from_utf8(text); }

class ComAgentPort final : public AgentPort {
public:
    // On creation failure, the error gets context, not_available is cleared so the failure does
    // not read as an unsupported call, and agent_ is reset. From then on every ready() check
    // returns broken_.
    ComAgentPort() {
        const HRESULT hr = com::create_instance(u"Communicator.Agent", agent_);
        if (FAILED(hr)) {
            broken_ = outcome_of(hr);
            broken_.error = "the backup agent could not be created (" + broken_.error + ")";
            broken_.not_available = false;
            agent_.reset();
            return;
        }
        // These getters' results are not checked. An interface that comes back null is reported by
        // ready() when it is first used, and the error info they leave is taken and dropped below.
        agent_->get_Status(status_.put());
        agent_->get_Configuration(configuration_.put());
        agent_->get_CredentialSupport(credentials_.put());
        com::error_details ignored;
        com::take_error(ignored);
    }

    Result<StatusRecord> status() override {
        Result<StatusRecord> r;
        if (!ready(r.outcome, status_)) return r;
        StatusInformation info{};
        r.outcome = outcome_of(status_->GetStatusInformation(&info));
        // The fields are taken even when the call failed, so every BSTR the agent filled is freed.
        // Because info starts zeroed, fields the agent never wrote give empty text and zero
        // figures.
        StatusRecord& s = r.value;
        s.local_status = take_text(info.LocalStatus);
        s.remote_status = take_text(info.RemoteStatus);
        s.vault_status = take_text(info.VaultStatus);
        s.backup_status = take_text(info.BackupStatus);
        s.backup_last = take_text(info.BackupLast);
        s.backup_schedule = take_text(info.BackupSchedule);
        s.local_pool = take_text(info.LocalPool);
        s.server_pool = take_text(info.ServerPool);
        s.server_pool_active = take_text(info.ServerPoolActive);
        s.server_pool_versions = take_text(info.ServerPoolVersions);
        s.bytes_in_use = info.BackupBytesInUse;
        s.bytes_pending = info.BackupBytesPending;
        s.backup_percent = info.BackupPercent;
        s.local_protected = info.LocalProtected;
        s.local_pending = info.LocalPending;
        s.remote_protected = info.RemoteProtected;
        s.remote_pending = info.RemotePending;
        s.vault_protected = info.VaultProtected;
        s.vault_pending = info.VaultPending;
        return r;
    }

    Result<std::vector<ThreadRecord>> threads() override {
        Result<std::vector<ThreadRecord>> r;
        if (!ready(r.outcome, status_)) return r;
        // The agent writes one element per engine thread and is told no capacity; the
        // engine has six, so this leaves ample room.
        std::array<ThreadInformation, 64> infos{};
        ThreadInformation* first = infos.data();
        INT count = 0;
        // The agent writes into the array first points at and sets count. Count is clamped to
        // 0..64 before reading, e.g. 70 reads only the first 64 entries and -1 reads none.
        r.outcome = outcome_of(status_->GetAllThreadInformation(&first, &count));
        const int n = count < 0 ? 0 : (count > 64 ? 64 : count);
        for (int i = 0; i < n; ++i) {
            ThreadInformation& t = infos[static_cast<std::size_t>(i)];
            ThreadRecord rec;
            rec.name = take_text(t.Name);
            rec.status = take_text(t.Status);
            rec.source = take_text(t.Source);
            rec.size = take_text(t.Size);
            rec.action = take_text(t.Action);
            rec.priority = t.Priority;
            rec.protected_files = t.ProtectedFiles;
            rec.pending_files = t.PendingFiles;
            rec.percent = t.Percent;
            // On failure each entry's strings are still taken, which frees them, but no record is
            // returned.
            if (r.outcome.ok) r.value.push_back(std::move(rec));
        }
        return r;
    }

    Result<ReplicationRecord> last_replication() override {
        Result<ReplicationRecord> r;
        if (!ready(r.outcome, status_)) return r;
        ReplicationInformation info{};
        r.outcome = outcome_of(status_->GetLastLog(&info));
        ReplicationRecord& v = r.value;
        v.when = take_text(info.When);
        v.last_status = take_text(info.LastStatus);
        v.action = take_text(info.Action);
        v.source = take_text(info.Source);
        v.destination = take_text(info.Destination);
        v.retain = take_text(info.Retain);
        v.size = info.Size;
        v.time = info.Time;
        v.id = info.Id;
        v.priority = info.Priority;
        return r;
    }

    Result<SpaceFigures> space() override {
        Result<SpaceFigures> r;
        if (!ready(r.outcome, status_)) return r;
        // Figures are read in turn, and the first failure returns with those read so far. Figures
        // not reached keep SpaceFigures' own values.
        LONGLONG v = -1;
        r.outcome = outcome_of(status_->get_LocalSpaceUsed(&v));
        if (!r.ok()) return r;
        r.value.local_used = v;
        if (!(r.outcome = outcome_of(status_->get_LocalSpaceAllocated(&v))).ok) return r;
        r.value.local_allocated = v;
        if (!(r.outcome = outcome_of(status_->get_RemoteSpaceUsed(&v))).ok) return r;
        r.value.remote_used = v;
        if (!(r.outcome = outcome_of(status_->get_RemoteSpaceAllocated(&v))).ok) return r;
        r.value.remote_allocated = v;
        return r;
    }

    Result<std::string> last_events(const std::string& log_path) override {
        Result<std::string> r;
        if (!ready(r.outcome, agent_)) return r;
        BSTR text = nullptr;
        // The bstr from wide() lives until the end of the full expression, so the pointer it hands
        // the agent stays valid for the whole call.
        r.outcome = outcome_of(agent_->GetLastEventLog(wide(log_path).get(), &text));
        r.value = take_text(text);
        return r;
    }

    Outcome initial_backup() override { return call([&] { return agent_->PerformInitialBackup(); }); }
    Outcome pause_backup() override { return call([&] { return agent_->PauseBackup(); }); }
    Outcome pause_remote() override { return call([&] { return agent_->PauseRemoteBackup(); }); }
    Outcome resume_remote() override { return call([&] { return agent_->ResumeRemoteBackup(); }); }
    Outcome abort_queue(const std::string& queue) override {
        return call([&] { return agent_->AbortQueue(wide(queue).get()); });
    }

    Result<std::string> list(ProtectionList which) override {
        Result<std::string> r;
        if (!ready(r.outcome, configuration_)) return r;
        BSTR text = nullptr;
        // E_FAIL is what remains if which matches no case; text then stays null.
        HRESULT hr = E_FAIL;
        switch (which) {
            case ProtectionList::backup: hr = configuration_->get_BackupList(&text); break;
            case ProtectionList::exclusion: hr = configuration_->get_ExclusionList(&text); break;
            case ProtectionList::scheduled: hr = configuration_->get_ScheduledBackupList(&text); break;
        }
        r.outcome = outcome_of(hr);
        r.value = take_text(text);
        return r;
    }

    Outcome add(ProtectionList which, const std::string& path) override {
        return call([&] {
            const com::bstr p = wide(path);
            switch (which) {
                case ProtectionList::backup: return agent_->AddToBackupList(p.get());
                case ProtectionList::exclusion: return agent_->AddToExclusionList(p.get());
                case ProtectionList::scheduled: return agent_->AddToScheduledList(p.get());
            }
            // Reached only for a ProtectionList value outside the three named cases.
            return E_INVALIDARG;
        });
    }

    Outcome remove(ProtectionList which, const std::string& path) override {
        return call([&] {
            const com::bstr p = wide(path);
            switch (which) {
                case ProtectionList::backup: return agent_->RemoveFromBackupList(p.get());
                case ProtectionList::exclusion: return agent_->RemoveFromExclusionList(p.get());
                case ProtectionList::scheduled: return agent_->RemoveFromScheduledList(p.get());
            }
            return E_INVALIDARG;
        });
    }

    Result<int> directory_status(Pool pool, const std::string& path) override {
        Result<int> r;
        if (!ready(r.outcome, agent_)) return r;
        INT status = 0;
        const com::bstr p = wide(path);
        r.outcome = outcome_of(pool == Pool::local ? agent_->GetDirectoryStatusLocal(p.get(), &status)
                                                   : agent_->GetDirectoryStatusRemote(p.get(), &status));
        // The status is returned even when the call failed; it is then 0 unless the agent wrote to
        // it.
        r.value = status;
        return r;
    }

    Result<std::string> listing(Pool pool, const std::string& directory) override {
        Result<std::string> r;
        if (!ready(r.outcome, agent_)) return r;
        BSTR text = nullptr;
        const com::bstr d = wide(directory);
        // The same pool choice picks the local or remote listing call; the listing text is taken
        // whether or not the call succeeded.
        r.outcome = outcome_of(pool == Pool::local ? agent_->GetLocalDirectoryListingString(d.get(), &text)
                                                   : agent_->GetRemoteDirectoryListingString(d.get(), &text));
        r.value = take_text(text);
        return r;
    }

    Outcome restore(Pool pool, const std::string& file, const std::string& destination,
                    std::optional<int> version) override {
        return call([&] {
            const com::bstr f = wide(file), d = wide(destination);
            // A version selects the versioned restore; without one the plain restore call is used.
            if (version) {
                return pool == Pool::local ? agent_->RestoreLocalFileVersion(f.get(), d.get(), *version)
                                           : agent_->RestoreRemoteFileVersion(f.get(), d.get(), *version);
            }
            return pool == Pool::local ? agent_->RestoreLocalFile(f.get(), d.get())
                                       : agent_->RestoreRemoteFile(f.get(), d.get());
        });
    }

    Outcome restore_deleted(const std::string& directory, const std::string& destination) override {
        return call([&] { return agent_->RestoreDeletedFiles(wide(directory).get(), wide(destination).get()); });
    }

    Outcome purge_file(const std::string& path, bool folder) override {
        // folder is passed to the agent as 1 or 0.
        return call([&] { return agent_->PurgeFile(wide(path).get(), folder ? 1 : 0); });
    }

    Outcome purge_version(const std::string& file, int version) override {
        return call([&] { return agent_->PurgeRemoteFileVersion(wide(file).get(), version); });
    }

    Result<Settings> settings() override {
        Result<Settings> r;
        if (!ready(r.outcome, configuration_)) return r;
        BSTR text = nullptr;
        // Stops at the first failing getter. The one text variable can be reused because take_text
        // nulls it after each take.
        if (!(r.outcome = outcome_of(configuration_->get_ServerAddress(&text))).ok) return r;
        r.value.server_address = take_text(text);
        if (!(r.outcome = outcome_of(configuration_->get_BackupName(&text))).ok) return r;
        r.value.backup_name = take_text(text);
        if (!(r.outcome = outcome_of(configuration_->get_LocalBackupLocation(&text))).ok) return r;
        r.value.local_location = take_text(text);
        // The user name is read only when the credential interface exists; without it, the
        // settings succeed with user_name left as it was.
        if (credentials_) {
            if (!(r.outcome = outcome_of(credentials_->get_Username(&text))).ok) return r;
            r.value.user_name = take_text(text);
        }
        return r;
    }

    Outcome set_remote_location(const std::string& server, const std::string& name) override {
        Outcome o;
        if (!ready(o, configuration_)) return o;
        return outcome_of(configuration_->SetRemoteBackupLocation(wide(server).get(), wide(name).get()));
    }

    Outcome set_credentials(const std::string& user, const std::string& password) override {
        Outcome o;
        if (!ready(o, credentials_)) return o;
        // The password is sent only once the user name was accepted.
        if (!(o = outcome_of(credentials_->put_Username(wide(user).get()))).ok) return o;
        return outcome_of(credentials_->put_Password(wide(password).get()));
    }

    // The pass phrase is a credential: the agent keeps it and answers the engine's
    // encryption prompt with it once encryption is switched on (method 1). It is never
    // a command's method value, which the engine stores and the log shows.
    Outcome set_pass_phrase(const std::string& phrase) override {
        return call([&] {
            const HRESULT kept = agent_->put_EncryptedPassword(wide(phrase).get());
            // If the agent does not keep the pass phrase, encryption is not switched on.
            if (FAILED(kept)) return kept;
            return agent_->EnableEncryption(wide("1").get());
        });
    }
    Outcome set_scheduled_backup(bool on) override {
        return call([&] { return on ? agent_->EnableScheduledBackup() : agent_->DisableScheduledBackup(); });
    }
    Outcome set_remote_backup(bool on) override {
        return call([&] { return on ? agent_->EnableRemoteBackup() : agent_->DisableRemoteBackup(); });
    }
    Outcome test_server() override { return call([&] { return agent_->TestBackendServer(); }); }

private:
    // broken_ stays a success unless creation failed. A null interface after a good creation
    // therefore gets the generic message, and after a failed creation it gets the creation error.
    template <class T>
    bool ready(Outcome& out, const com::com_ptr<T>& object) {
        if (object) return true;
        out = broken_.ok ? Outcome::failure("the backup agent does not offer this interface") : broken_;
        return false;
    }
    template <class F>
    Outcome call(F&& f) {
        Outcome o;
        if (!ready(o, agent_)) return o;
        return outcome_of(f());
    }

    com::com_ptr<IAgent> agent_;
    com::com_ptr<iStatus> status_;
    com::com_ptr<IConfiguration> configuration_;
    com::com_ptr<ICredentialSupport> credentials_;
    // Set only by the constructor when creation fails; ready() reads it for every null interface.
    Outcome broken_;
};

}  // namespace

// Each port creates its own agent instance. A creation failure does not throw here; it shows in
// every outcome the port returns.
std::unique_ptr<AgentPort> make_com_agent_port() { return std::make_unique<ComAgentPort>(); }

}  // namespace backup
