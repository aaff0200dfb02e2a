#pragma once
// Test fixture around the scripted engine (testing/scripted_engine.cpp): a QUORVEX_HOME
// of its own, the engine's script folder, starting and ending the engine, and a sleeper
// that records the waits of engine supervision instead of sleeping through them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/engine/engine_link_seams.h"

namespace bf::testing {

struct recorded_request {
    std::string target;   // path and query as received
    std::string headers;  // "Name: value\n" lines
    std::string body;
};

class scripted_engine_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The folder holding CDP/FilePathSrv.exe (the scripted engine).
    static std::filesystem::path engine_folder();

    std::filesystem::path home() const { return home_; }
    std::filesystem::path script() const { return home_ / "scripted_engine"; }

    // Answer to request `index` (0-based across restarts), or to every request without one.
    void set_reply(std::size_t index, const std::string& body);
    void set_default_reply(const std::string& body);
    // The shortcut file the engine writes at start.
    void set_shortcut(const std::string& content);

    std::size_t request_count() const;
    recorded_request request(std::size_t index) const;

    // The token's registry key; `token` empty: the key without the value.
    void create_token_key(const std::u16string* token);

    // Ends the engine and forgets its replies and recorded requests, for the next case.
    void fresh_script();

    void start_engine();
    void stop_engine();

    // Seams with the recording sleeper and the scripted engine's folder.
    engine_link_seams seams();
    std::vector<std::chrono::milliseconds> waits;

  private:
    void wait_until_ready();
    // Until no engine runs at all, anybody's, and the port is free.
    void wait_until_none_runs();
    // The engines started with this script folder that still run.
    std::vector<int> own_engines() const;

    std::filesystem::path home_;
    std::string previous_home_;
};

}  // namespace bf::testing
