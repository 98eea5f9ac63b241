// The mistvale binary is not linked with FFmpeg: its first video opens the
// libraries. A run plays a clip through to its end from a script.
#include <gtest/gtest.h>

#include <regex>

#include "support/TestSupport.h"
#include "support/VideoEncoder.h"

namespace mv::test {
namespace {

TEST(VideoRun, AScriptPlaysAClipToItsEndWithTheLibrariesOpenedOnFirstUse) {
    TempDir game, data;
    std::string err;
    const std::string clip = (game / "clip.mkv").string();
    ASSERT_TRUE(EncodeTestVideo(clip, 64, 48, 30, 6, false, err)) << err;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": [
      {"name": "Facade"}, {"name": "EventSystem"}, {"name": "Canvas"},
      {"name": "Boot", "components": [{"type": "GameEntry"}]},
      {"name": "Movie", "components": [{"type": "VideoPlayer", "playOnAwake": false}]}
    ]})");
    WriteFile(game / "scriptroot/lua/GameStart.lua", R"(
      LuaEventManager = {SendEvent = function() end}
      function GameStart()
        local vp = Engine.GameObject.Find("Movie"):GetComponent("VideoPlayer")
        vp.url = ")" + clip + R"("
        vp.prepareCompleted = function(p) print("prepared " .. p.width .. "x" .. p.height) end
        vp.errorReceived = function(p, why) print("error " .. why); Engine.Application.Quit(3) end
        local shown = 0
        vp.frameReady = function() shown = shown + 1 end
        vp.loopPointReached = function() print("ended, " .. shown .. " pictures shown"); Engine.Application.Quit() end
        vp:Play()
      end)");
    ProcessResult r = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--frames", "600"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("prepared 64x48"), std::string::npos) << r.out << r.err;
    // A loaded machine may skip a late picture, never show more than there are.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("ended, [1-6] pictures shown"))) << r.out << r.err;
}

}  // namespace
}  // namespace mv::test
