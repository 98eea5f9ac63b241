/*
 * Checks the folders worked out from platform, process width and the bundle loading switch, and
 * the error scripts get when a file's md5 cannot be read. The paths are put together from the
 * settings of Application at each call, so a test changes a setting and simply asks again. The md5
 * test makes the same call twice, first through the registered type information and then from a
 * running Lua VM.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ShellTypes.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "launcher/FileUtility.h"
#include "core/Util.h"
#include "lua/Binder.h"
#include "lua/LuaVm.h"

namespace mv {
namespace {

class UtilTest : public ::testing::Test {
protected:
    // The two roots differ, so a result shows at once which of them it was built from. They are
    // only joined into texts and need not exist.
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
        // The bundle folder stays under the persistent root on each platform, also on the desktop,
        // where the scripts do not.
        EXPECT_EQ(Util::BundlePath(), "/p/data/AssetBundles/");
    }
}

TEST_F(UtilTest, DesktopWithBundleLoadingUsesThePersistentFolder) {
    RegisterShellTypes();
    // The manager list is static: it is cut down to the one manager needed here before the facade
    // is created, and put back at the end so that later tests get the full list.
    const auto fullList = GameFacade::ManagerList();
    GameFacade::SetManagerList({{ManagerName::Const, "ConstManager",
                                 [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<ConstManager>(n); }}});
    GameObject::Create("Facade")->AddComponent<GameFacade>();
    ConstManager* c = GameFacade::Instance()->GetConstManager();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Util::DataPath(), "/g/game/scriptroot/");
    // The switch takes effect at the next call, since the path is not remembered from the one
    // before.
    c->LoadFromBundle = true;
    EXPECT_EQ(Util::DataPath(), "/p/data/scriptroot/");
    GameFacade::SetManagerList(fullList);
}

TEST_F(UtilTest, ScriptsSeeTheFileUtilityAndItsMd5Error) {
    RegisterShellTypes();
    const TypeInfo* t = TypeRegistry::Find("FileUtility");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FullName(), "Mistvale.FileUtility");
    for (const char* m : {"CreateDirectory", "IsDirectoryExist", "DeleteFile", "IsFileExist", "CopyWord", "GetJsonFiles",
                          "StreamingPath", "SetFileContent", "GetFileContent", "GetDeviceID", "GetDviceInfo",
                          "GetCurrentTimeStamp", "SetSavoraValue", "GetSavoraValue", "BuildFileMd5", "GetFileMD5", "Is64bit"})
        EXPECT_NE(t->FindMethod(m), nullptr) << m;
    const Variant arg(std::string("/nonexistent/mv.lua"));
    const Overload* md5 = t->FindMethod("GetFileMD5")->Pick(1);
    ASSERT_NE(md5, nullptr);
    // Caught by hand because the text matters: rfind with position 0 returns 0 only if the message
    // starts with the given prefix.
    try {
        md5->call(nullptr, std::span<const Variant>(&arg, 1));
        ADD_FAILURE() << "no error raised";
    } catch (const BindError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
    }
    // For the same missing file this call raises nothing and returns an empty text.
    EXPECT_EQ(t->FindMethod("BuildFileMd5")->Pick(1)->call(nullptr, std::span<const Variant>(&arg, 1)).AsString(), "");

    // The scripts receive that text as it is, not after the member's name.
    LuaVm vm;
    Binder::Bind(vm);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    // pcall puts false and the error text into two globals, which are read back below. Anything
    // placed in front of the text, such as the member's name, would make the prefix check fail.
    ASSERT_TRUE(vm.DoString("ok, why = pcall(Mistvale.FileUtility.GetFileMD5, '/nonexistent/mv.lua')", "=t", &err)) << err;
    EXPECT_EQ(vm.GetValue("ok"), Variant(false));
    EXPECT_EQ(vm.GetValue("why").AsString().rfind("md5file() fail, error:", 0), 0u) << vm.GetValue("why").AsString();
}

}  // namespace
}  // namespace mv
