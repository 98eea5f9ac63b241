#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "launcher/LaunchManager.h"
#include "support/ShellFixture.h"

namespace mv {
namespace {

class LaunchManagerTest : public test::ShellFixture {
protected:
    LaunchManager* Launcher() const { return Facade()->GetManager<LaunchManager>(ManagerName::Launch); }
    // Frames until `done`; the file reads of the launch end on the transfer thread, so
    // this waits for them (false after `limit`, a hang guard).
    bool FramesUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            Frames(1);
            std::this_thread::yield();
        }
        return done();
    }
};

// The launch waits frame by frame: it runs those frames at its work rate while it works
// by itself, and gives the game's own rate back while the player is asked something and
// once it has stopped (here at the error panel: no update server is set).
TEST_F(LaunchManagerTest, WorksAtItsOwnRateAndGivesTheGamesRateBackWhenItWaitsForThePlayer) {
    Application::SetPlatform(RuntimePlatform::Android);
    Boot({{"LoadFromBundle", true}});
    const int game = Application::targetFrameRate();
    ASSERT_EQ(game, 30);  // GameLogicManager's
    Frames(1);
    EXPECT_EQ(Application::targetFrameRate(), LaunchManager::kWorkFrameRate);

    // The user agreement waits for the player, at the game's rate.
    ASSERT_TRUE(FramesUntil([&] { return log->Contains("INTO CHECK USER BEGINs"); }));
    Frames(2);
    EXPECT_EQ(Application::targetFrameRate(), game);
    Launcher()->CheckUserAgree(true);
    Launcher()->CheckPrivacyAgree(true);
    Frames(1);
    EXPECT_EQ(Application::targetFrameRate(), LaunchManager::kWorkFrameRate);

    // Waiting for the channel SDK is the launch's own work.
    ASSERT_TRUE(FramesUntil([&] { return log->Contains("INTO CHECK PRIVACY BEGINs"); }));
    Frames(5);
    EXPECT_FALSE(log->Contains("INTO CHECK PRIVACY FINISH"));
    EXPECT_EQ(Application::targetFrameRate(), LaunchManager::kWorkFrameRate);
    Launcher()->SDKInited();
    ASSERT_TRUE(FramesUntil([&] { return log->Contains("UpdateURL is not set"); }));
    Frames(2);
    EXPECT_EQ(Application::targetFrameRate(), game);
}

}  // namespace
}  // namespace mv
