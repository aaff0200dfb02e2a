// The server pool's naming of copies, against a store kept in memory.
#include "backupengine/server_pool.h"

#include <gtest/gtest.h>

#include <map>

namespace backupengine {
namespace {

// Files by their path, with the number of uploads each took.
class memory_store : public remote_store {
  public:
    std::map<std::string, std::int64_t> files;
    std::map<std::string, int> uploads;

    void put(const std::string&, const std::string& stored) override {
        files[stored] = 5;
        ++uploads[stored];
    }
    void move(const std::string& from, const std::string& to) override {
        files[to] = files[from];
        files.erase(from);
    }
    void remove(const std::string& stored) override { files.erase(stored); }
    void purge(const std::string&) override {}
    std::vector<remote_entry> list(const std::string& folder) override {
        std::vector<remote_entry> entries;
        for (const auto& [path, size] : files)
            if (split_relative(path).first == folder)
                entries.push_back({split_relative(path).second, false, size});
        return entries;
    }
    std::vector<remote_entry> list_all(const std::string&) override { return {}; }
    void fetch(const std::string&, const std::string&, std::int64_t) override {}
    remote_space space() override { return {}; }
    void probe() override {}
};

TEST(ServerPool, ACopyOfTheSameSecondAndSizeIsSentOnlyWhenTheCallerKnowsItChanged) {
    auto owned = std::make_unique<memory_store>();
    memory_store& store = *owned;
    server_pool pool(std::move(owned), "/dev/null");
    const std::string name = "home/u/a.doc-FP1000";

    EXPECT_TRUE(pool.put_copy("/home/u/a.doc", "/local/a", {1000, 5}, -1).changed);
    // A scan that finds the same second and size: nothing to send.
    EXPECT_FALSE(pool.put_copy("/home/u/a.doc", "/local/a", {1000, 5}, -1).changed);
    EXPECT_EQ(store.uploads[name], 1);
    // Changed within that second: the copy replaces the one under that name.
    auto change = pool.put_copy("/home/u/a.doc", "/local/a", {1000, 5}, -1, true);
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.stored, name);
    EXPECT_EQ(store.uploads[name], 2);
}

}  // namespace
}  // namespace backupengine
