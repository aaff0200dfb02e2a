// The settings port over the engine command channel, against the engine stand-in.
#include "plugins/Backup/channel_engine_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/testing/standin_engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using backup::Pool;

class ChannelEngineSettingsTest : public agent_testing::standin_engine_test {};

TEST_F(ChannelEngineSettingsTest, WhatTheEngineTookIsReadBackAndARefusalCarriesItsText) {
    const auto settings = backup::make_channel_engine_settings();
    auto held = settings->read();
    ASSERT_TRUE(held.ok()) << held.outcome.error;
    EXPECT_EQ(held.value.local_destination, (home() / "engine" / "pool-local").string());
    EXPECT_EQ(held.value.remote_destination, (home() / "engine" / "pool-remote").string());
    EXPECT_FALSE(held.value.remote_enabled);
    EXPECT_EQ(held.value.local_versions, 10);
    EXPECT_EQ(held.value.remote_versions, 10);
    EXPECT_FALSE(held.value.encryption_on);
    EXPECT_EQ(held.value.schedule_minute, -1);

    const fs::path moved = home() / "moved-pool";
    // All four setters run while the initializer list is built, before the loop checks them, so
    // the read below sees every change.
    for (const backup::Outcome& set :
         {settings->set_versions(Pool::local, 4), settings->set_versions(Pool::remote, 6),
          settings->set_schedule_minute(150), settings->set_local_location(moved.string())})
        EXPECT_TRUE(set.ok) << set.error;
    held = settings->read();
    ASSERT_TRUE(held.ok()) << held.outcome.error;
    EXPECT_EQ(held.value.local_versions, 4);
    EXPECT_EQ(held.value.remote_versions, 6);
    EXPECT_EQ(held.value.schedule_minute, 150);
    EXPECT_EQ(held.value.local_destination, moved.string());
    // Moving the local location makes the engine mark the new folder as a pool with a .fpsrv-pool
    // file.
    EXPECT_TRUE(fs::exists(moved / ".fpsrv-pool"));

    // The folder that holds the engine's state is no pool; a negative count is no count.
    const backup::Outcome refused = settings->set_local_location(home().string());
    EXPECT_FALSE(refused.ok);
    // rfind with position 0 tests that the error text starts with the engine's numeric code.
    EXPECT_EQ(refused.error.rfind("5103:", 0), 0u) << refused.error;
    const backup::Outcome bad_count = settings->set_versions(Pool::local, -3);
    EXPECT_FALSE(bad_count.ok);
    EXPECT_EQ(bad_count.error.rfind("5102:", 0), 0u) << bad_count.error;
    // Refused commands leave the engine unchanged, so the moved location and the count of 4 are
    // still read back.
    held = settings->read();
    EXPECT_EQ(held.value.local_destination, moved.string());
    EXPECT_EQ(held.value.local_versions, 4);
}

}  // namespace
