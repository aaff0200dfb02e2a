// Client files whose names look like the engine's own stored forms (versions, deletion
// records, ".cdp" copies, temporaries, the pool mark) or are too long for a version
// name: each is protected, changed and deleted beside a file it could be mistaken for,
// and both keep their own histories through listing, restore and purge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "backupengine/engine_fixture.h"
#include "backupengine/stored_name_encoding.h"

namespace backupengine::testing {
namespace {

struct name_case {
    std::string target;  // changed, then deleted
    time_t target_mtime;
    std::string sibling;  // changed, kept
    time_t sibling_mtime;
};

const std::vector<name_case>& name_cases() {
    static const std::vector<name_case> cases = {
        // Read as colb's version, it was overwritten by one or pruned with them.
        {"colb-FP1600000000", 1600000000, "colb", 1600000050},
        {"ver-FP1600000100", 1600000100, "ver.txt", 1600000100},
        {"orph-FPxdeleted", 1600000000, "orph", 1600000000},
        {"Model-FP16.onnx", 1600000000, "Model", 1600000016},
        {"x", 1600000000, "x.cdp", 1600000000},
        {"x.cdp", 1600000000, "x", 1600000000},
        // Its deletion record would be longer than a file name may be.
        {std::string(242, 'n'), 1600000000, "n", 1600000000},
        {".fpsrv-pool", 1600000000, ".fpsrv-tmp-0123456789abcdef0123", 1600000000},
    };
    return cases;
}

constexpr time_t later = 1000;

class StoredNames : public EngineProcess {
  protected:
    fs::path folder_of(std::size_t i) const { return data_ / ("case" + std::to_string(i)); }

    // A pool item by the names the engine lists (the folder in its stored form).
    std::string pool_item(const fs::path& pool, std::size_t i, const std::string& wire_name = "") {
        std::string folder = pool.string() + encode_client_path(folder_of(i).string());
        return wire_name.empty() ? folder : folder + "/" + wire_name;
    }

    std::vector<std::string> listed(const fs::path& pool, std::size_t i) {
        return listed_names(post("<dir directory=\"" + pool_item(pool, i) + "\"/>"));
    }

    // Waits until `done` holds for every case in both pools and nothing is pending.
    bool every_case(const std::function<bool(std::size_t, const fs::path&)>& done) {
        return eventually([&] {
            for (std::size_t i = 0; i < name_cases().size(); ++i)
                for (const fs::path& pool : {local_pool_, remote_pool_})
                    if (!done(i, pool)) return false;
            return nothing_pending();
        });
    }

    bool holds(const fs::path& pool, std::size_t i, const std::string& name,
               const std::string& content) {
        return read_file(stored(pool, folder_of(i) / name)) == content;
    }
};

// The entries of one client file, in reply order.
std::vector<std::string> entries_of(const std::vector<std::string>& names,
                                    const std::string& client) {
    std::vector<std::string> found;
    for (const auto& name : names)
        if (client_name_of(name) == client) found.push_back(name);
    return found;
}

bool is_record_of(const std::string& name, const std::string& stored) {
    if (!name.starts_with(stored + "-FP") || !name.ends_with("deleted")) return false;
    std::string digits = name.substr(stored.size() + 3, name.size() - stored.size() - 3 - 7);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

std::string version_of(const std::string& client, time_t mtime) {
    return encode_client_name(client) + "-FP" + std::to_string(mtime);
}

TEST_F(StoredNames, LookAlikeAndLongNamesKeepTheirOwnHistories) {
    const auto& cases = name_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        write_file(folder_of(i) / cases[i].target, "target 1", cases[i].target_mtime);
        write_file(folder_of(i) / cases[i].sibling, "sibling 1", cases[i].sibling_mtime);
    }
    start_engine();
    enable_remote();
    ASSERT_EQ(post("<retain name=\"local\" category1files=\"1\"/>"), "");
    ASSERT_EQ(post("<retain name=\"remote\" category1files=\"1\"/>"), "");
    protect(data_);
    ASSERT_TRUE(every_case([&](std::size_t i, const fs::path& pool) {
        return holds(pool, i, cases[i].target, "target 1") &&
               holds(pool, i, cases[i].sibling, "sibling 1");
    }));

    // One change each: every file gets one version.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        write_file(folder_of(i) / cases[i].sibling, "sibling 2", cases[i].sibling_mtime + later);
        write_file(folder_of(i) / cases[i].target, "target 2", cases[i].target_mtime + later);
    }
    ASSERT_TRUE(every_case([&](std::size_t i, const fs::path& pool) {
        return holds(pool, i, cases[i].target, "target 2") &&
               holds(pool, i, cases[i].sibling, "sibling 2");
    }));

    // The target goes: its last copy becomes a version (the older one is pruned), and
    // the remote pool records the deletion.
    for (std::size_t i = 0; i < cases.size(); ++i) fs::remove(folder_of(i) / cases[i].target);
    ASSERT_TRUE(every_case([&](std::size_t i, const fs::path& pool) {
        return !fs::exists(stored(pool, folder_of(i) / cases[i].target));
    }));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const name_case& c = cases[i];
        SCOPED_TRACE(c.target.substr(0, 40));
        const std::vector<std::string> sibling_entries = {encode_client_name(c.sibling),
                                                          version_of(c.sibling, c.sibling_mtime)};
        for (const fs::path& pool : {local_pool_, remote_pool_}) {
            SCOPED_TRACE(pool.filename().string());
            auto names = listed(pool, i);
            EXPECT_EQ(entries_of(names, c.sibling), sibling_entries);
            auto target_entries = entries_of(names, c.target);
            if (pool == remote_pool_) {
                ASSERT_EQ(target_entries.size(), 2u);
                EXPECT_TRUE(is_record_of(target_entries[0], encode_client_name(c.target)))
                    << target_entries[0];
                target_entries.erase(target_entries.begin());
            }
            EXPECT_EQ(target_entries,
                      std::vector<std::string>{version_of(c.target, c.target_mtime + later)});
            // Every listed name is an entry of one of the two files.
            EXPECT_EQ(names.size(), sibling_entries.size() + (pool == remote_pool_ ? 2 : 1));
        }

        // The deleted file's last copy comes right after its record, and is restored
        // under its own name; the sibling's version still holds the sibling's content.
        auto remote_names = listed(remote_pool_, i);
        auto record =
            std::find_if(remote_names.begin(), remote_names.end(), [&](const std::string& name) {
                return is_record_of(name, encode_client_name(c.target));
            });
        ASSERT_NE(record, remote_names.end());
        ASSERT_NE(record + 1, remote_names.end());
        fs::path restored = home_ / "restored" / std::to_string(i);
        fs::create_directories(restored / "sibling");
        EXPECT_EQ(
            post("<replicate vfs=\"copy\" src=\"" + pool_item(remote_pool_, i, *(record + 1)) +
                 "\" dst=\"" + restored.string() + "\" priority=\"9\"/>"),
            "");
        EXPECT_EQ(read_file(restored / c.target), "target 2");
        EXPECT_EQ(post("<replicate vfs=\"copy\" src=\"" +
                       pool_item(local_pool_, i, version_of(c.sibling, c.sibling_mtime)) +
                       "\" dst=\"" + (restored / "sibling").string() + "\" priority=\"9\"/>"),
                  "");
        EXPECT_EQ(read_file(restored / "sibling" / c.sibling), "sibling 1");
        std::size_t restored_files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(restored))
            restored_files += entry.is_regular_file();
        EXPECT_EQ(restored_files, 2u);

        // Purging every entry of the target leaves the sibling's.
        for (const auto& name : entries_of(remote_names, c.target))
            EXPECT_EQ(post("<purge-file filename=\"" + pool_item(remote_pool_, i, name) + "\"/>"),
                      "");
        EXPECT_EQ(listed(remote_pool_, i), sibling_entries);
        EXPECT_EQ(entries_of(listed(local_pool_, i), c.sibling), sibling_entries);
    }

    // A purged folder takes the name files of its long names along, unlogged.
    const std::size_t long_case = 6;
    ASSERT_GT(encode_client_name(cases[long_case].target).size(), 225u);
    EXPECT_EQ(post("<purge-file filename=\"" + pool_item(local_pool_, long_case) + "\"/>"), "");
    EXPECT_FALSE(fs::exists(stored(local_pool_, folder_of(long_case))));
    EXPECT_EQ(read_file(home_ / "engine/replication.log").find(".fpsrv-name-"), std::string::npos);
}

}  // namespace
}  // namespace backupengine::testing
