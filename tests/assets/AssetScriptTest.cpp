// The asset classes as scripts see them: Lua functions as load callbacks, UI
// objects as sprite users, the bundle manager's route read.
#include "AssetsFixture.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "luabridge/LuaManager.h"

namespace mv::test {
namespace {

// Runs Lua chunks against the managers of the fixture's facade and reads what they left behind
// through Lua globals. SetUp puts the bundles, the manifest and the route table on disk, because
// here the script itself has the routes read and calls Init. Work that isn't answered at once
// needs frames, so a test starts it in one chunk, steps frames until a global is set, then checks.
// Globals carry over between chunks, as they all run in one Lua state.
class AssetScriptTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        WriteBundle(Package() / "ui/prefabs", "ui/prefabs", {{"Card", "Card.json", "template", TemplateJson("Card")}});
        WriteBundle(Package() / "ui/icons", "ui/icons",
                    {{"Hero_Icon", "Formak/Icon/Hero_Icon.json", "template",
                      TemplateJson("Hero_Icon", R"([{"type": "UIDynamic", "Sprites": [{"asset": "Sword"}]}])")},
                     {"Sword", "Formak/Icon/Hero/Sword.png", "sprite", TinyPng()},
                     {"Logo", "Formak/Sprite/Logo.png", "sprite", TinyPng()}});
        // Only the file is written here; the fixture's Manifest() would also call Init, which the
        // first script does from its LoadSearcher callback.
        WriteManifest(Package(), {{"ui/prefabs", {}}, {"ui/icons", {}}});
        WriteFile(game / "StreamingAssets/PathMatcher.txt",
                  "Formak/Prefabs/Card|ui/prefabs|1\nFormak/Icon/Hero_Icon|ui/icons|1\nFormak/Sprite/Logo|ui/icons|1\n");
        lua = facade->GetManager<LuaManager>(ManagerName::Lua);
        ASSERT_NE(lua, nullptr);
    }
    // ASSERT_TRUE returns from this helper only, so after a failed chunk the test goes on with
    // whatever globals that chunk had set.
    void Lua(const std::string& code) {
        std::string error;
        ASSERT_TRUE(lua->lua->DoString(code, "=test", &error)) << error;
    }
    Variant Global(const char* name) { return lua->lua->GetValue(name); }
    // Only nil counts as unset; a global holding false ends the wait. A timeout isn't reported
    // here, so callers check the value next.
    void FramesUntilSet(const char* global) {
        FramesUntil([&] { return !Global(global).IsNil(); });
    }
    LuaManager* lua = nullptr;
};

TEST_F(AssetScriptTest, ScriptsReadRoutesAndLoadTemplatesAndSpritesWithTheirOwnCallbacks) {
    Lua(R"(
        local facade = Mistvale.GameFacade.Instance
        bundles, assets = facade.BundleManager, facade.AssetManager
        bundles:LoadSearcher(function() bundles:Init(); routesRead = true end)
    )");
    FramesUntilSet("routesRead");
    ASSERT_TRUE(Global("routesRead").AsBool());
    // LoadSync puts Card in the cache first, so the LoadAsync for it answers before it returns and
    // leaves no request. Hero_Icon isn't cached yet, so pending, read before the sprite and atlas
    // calls, counts that one request.
    Lua(R"(
        copy = assets:LoadSync("Formak/Prefabs/Card")
        order = {}
        assets:LoadAsync("Formak/Prefabs/Card", function(go) order[#order + 1] = "now " .. go.name end)
        assets:LoadAsync("Formak/Icon/Hero_Icon", Mistvale.AssetManager.OnLoadCallback(function(go)
            order[#order + 1] = "later " .. go.name
            doneAsync = true
        end))
        pending = #assets.RequestCache
        ui = Engine.GameObject("Icon UI")
        sword = assets:LoadSprite("Formak/Icon/Hero/Sword", ui)
        logo = assets:LoadNoAtlasSprite("Formak/Sprite/Logo", ui)
        holder = assets:LoadAtlas("Formak/Icon/Hero_Icon")
        assets.IsDebugMode = true
    )");
    EXPECT_EQ(Global("pending").AsInt(), 1);
    FramesUntilSet("doneAsync");
    Lua(R"(
        result = table.concat(order, ",") .. "|" .. copy.name .. "|" .. sword.name .. "|" .. logo.name .. "|" ..
                 holder.name .. "|" .. tostring(assets.IsDebugMode) .. "|" .. #assets.RequestCache
    )");
    // A cached route calls back at once; the other in a later frame.
    EXPECT_EQ(Global("result").AsString(),
              "now Card(Clone),later Hero_Icon(Clone)|Card(Clone)|Sword|Logo|Formak/Icon/Hero_Icon|true|0");
    Lua(R"(assets:UnloadNoAtlasSpriteByGloo(ui); assets:Print(); assets:LightRecycle(); assets:Recycle())");
    EXPECT_EQ(assets()->AssetCache.count("Formak/Sprite/Logo"), 0u);  // released by the call, dropped by the clean
    // The copy is the Hero_Icon clone given to the async callback, not the global copy, which is a
    // Card. at() throws when the route is gone, so this also shows that the clean kept a held
    // asset.
    EXPECT_EQ(assets()->AssetCache.at("Formak/Icon/Hero_Icon")->RefCount(), 3);  // ui, the holder, the copy
}

TEST_F(AssetScriptTest, ResourceAndLevelManagersCallScriptsBack) {
    // Scripts name files relative to the root set below and without extension: Texts/Rules is this
    // file, and Menu is Scenes/Menu.json.
    WriteFile(game / "Resources/Texts/Rules.txt", "draw 5");
    Resources::SetRoot(game / "Resources");
    WriteFile(game / "Scenes/Menu.json", R"({"objects": [{"name": "MenuRoot"}]})");
    SceneManager::SetSceneFolder(game / "Scenes");
    Lua(R"(
        local facade = Mistvale.GameFacade.Instance
        facade.ResourceManager:LoadAsync("Texts/Rules", function(asset) rules = asset.text end)
        text = facade.ResourceManager:LoadText("Texts/Rules")
        facade.LevelManager:LoadLevelAsync("Menu", function() switched = Engine.SceneManager.GetActiveScene().name end)
    )");
    FramesUntilSet("switched");
    // The name was read inside the callback, so it shows that the new scene was already active
    // when the script was called.
    EXPECT_EQ(Global("switched").AsString(), "Menu");
    EXPECT_EQ(Global("rules").AsString(), "draw 5");
    EXPECT_EQ(Global("text").AsString(), "draw 5");
}

}  // namespace
}  // namespace mv::test
