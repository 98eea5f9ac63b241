#include <gtest/gtest.h>

#include <string>

#include "engine/core/Application.h"
#include "launcher/FileUtility.h"
#include "launcher/Util.h"

namespace mv {
namespace {

class UtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::ResetForTests();
        Application::SetPersistentDataPath("/p/data");
        Application::SetDataPath("/g/game");
    }
    void TearDown() override { Application::ResetForTests(); }
};

TEST_F(UtilTest, FoldersFollowPlatformAndProcessWidth) {
    struct Case {
        RuntimePlatform platform;
        bool force32;
        const char *dataPath, *appContent, *streaming, *luaFolder;
    };
    const Case cases[] = {
        {RuntimePlatform::Android, false, "/p/data/scriptroot/", "jar:file:///g/game!/assets/lua64/",
         "jar:file:///g/game!/assets/", "lua64"},
        {RuntimePlatform::Android, true, "/p/data/scriptroot/", "jar:file:///g/game!/assets/lua/",
         "jar:file:///g/game!/assets/", "lua"},
        {RuntimePlatform::IPhone, false, "/p/data/scriptroot/", "/g/game/Raw/lua64/", "/g/game/Raw/", "lua64"},
        {RuntimePlatform::IPhone, true, "/p/data/scriptroot/", "/g/game/Raw/lua/", "/g/game/Raw/", "lua"},
        // Desktop without bundle loading: the game's own scripts, in place.
        {RuntimePlatform::Desktop, false, "/g/game/scriptroot/", "/g/game/StreamingAssets/lua64/",
         "/g/game/StreamingAssets/", "lua64"},
        {RuntimePlatform::Desktop, true, "/g/game/scriptroot/", "/g/game/StreamingAssets/lua/",
         "/g/game/StreamingAssets/", "lua"},
    };
    for (const auto& c : cases) {
        Application::SetPlatform(c.platform);
        Application::SetForce32Bit(c.force32);
        SCOPED_TRACE(std::string(RuntimePlatformName(c.platform)) + (c.force32 ? " 32" : " 64"));
        EXPECT_EQ(Util::DataPath(), c.dataPath);
        EXPECT_EQ(Util::AppContentPath(), c.appContent);
        EXPECT_EQ(FileUtility::StreamingPath(), c.streaming);
        EXPECT_EQ(Util::LuaFolderName(), c.luaFolder);
        EXPECT_EQ(FileUtility::Is64bit(), !c.force32 && sizeof(void*) == 8);
        EXPECT_EQ(Util::BundlePath(), "/p/data/AssetBundles/");
    }
}

}  // namespace
}  // namespace mv
