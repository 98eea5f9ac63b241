// Built-in resources with their merged asynchronous loads, and scene switches
// with their bundles.
#include "AssetsFixture.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextAsset.h"

namespace mv::test {
namespace {

// Checks two managers that load by name: one for built-in resources and one for switching scenes.
// Resources are read from a folder, cached by path and handed out either as fresh copies of a
// template or, through the asynchronous calls, as the cached object itself; requests for a path
// that is still loading join the one in progress. A scene switch fetches the scene's bundle if it
// has a route, activates the scene, and has released the previous scene's bundle by the time it
// calls back. Root folders, manifest and routes must be set before the first load.
class ResourceManagerTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        WriteFile(game / "Resources/Prefabs/Card.json", TemplateJson("Card"));
        WriteFile(game / "Resources/Texts/Rules.txt", "draw 5");
        Resources::SetRoot(game / "Resources");
    }
};

TEST_F(ResourceManagerTest, SynchronousLoadsCacheAndCopyTemplates) {
    GameObject* a = resources()->LoadSync("Prefabs/Card");
    GameObject* b = resources()->LoadSync("Prefabs/Card");
    ASSERT_NE(a, nullptr);
    // Each synchronous call makes a new object from the cached template, so the pointers differ
    // while `LoadPaths` stays at one entry.
    EXPECT_NE(a, b);
    EXPECT_EQ(resources()->LoadPaths.size(), 1u);
    EXPECT_EQ(resources()->LoadSync("Texts/Rules"), nullptr);  // cached, but not a template
    // The text asset was cached although the call returned nothing, because the kind is tested
    // after the load. Prefabs/Card and Texts/Rules make two entries.
    EXPECT_EQ(resources()->LoadPaths.size(), 2u);
    EXPECT_EQ(resources()->LoadSync("Prefabs/None"), nullptr);
    EXPECT_TRUE(log->Contains("Cannot Load Prefabs/None: not found"));
    EXPECT_EQ(resources()->LoadSprite("Texts/Rules"), nullptr);  // cached as another kind
    EXPECT_EQ(resources()->LoadSprite("Sprites/None"), nullptr);
    EXPECT_EQ(log->Lines().back().level, LogLevel::Warning);
    EXPECT_EQ(resources()->LoadText("Texts/Rules"), "draw 5");
    WriteFile(game / "Resources/Icons/Gem.png", TinyPng());
    // The side file marks the image as a sprite; it is written before the first request for that
    // path.
    WriteFile(game / "Resources/Icons/Gem.png.meta", R"({"kind": "sprite"})");
    Sprite* gem = resources()->LoadSprite("Icons/Gem");
    ASSERT_NE(gem, nullptr);
    EXPECT_EQ(resources()->LoadSprite("Icons/Gem"), gem);
    EXPECT_EQ(resources()->LoadSync("Icons/Gem"), nullptr);  // cached, not a template
}

TEST_F(ResourceManagerTest, ThreeAsynchronousLoadsOfOnePathMakeOneLoadAndThreeCallsInOrder) {
    std::vector<std::pair<int, Object*>> calls;
    // The number is captured by value because the callbacks run frames later, when the loop
    // variable no longer exists. The list is captured by reference and outlives them.
    for (int i = 1; i <= 3; ++i) resources()->LoadAsync("Prefabs/Card", [&, i](Object* o) { calls.emplace_back(i, o); });
    EXPECT_EQ(resources()->AsyncLoadingQueue.size(), 1u);
    Frames(3);
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i].first, i + 1);
    EXPECT_NE(calls[0].second, nullptr);
    // All callers share one object here, unlike with LoadSync, which copies. A change made by one
    // of them would be seen by the others.
    EXPECT_EQ(calls[0].second, calls[2].second);
    EXPECT_TRUE(resources()->AsyncLoadingQueue.empty());
    // Cached now (also after a synchronous load): at once.
    Object* now = nullptr;
    // For a cached path the callback runs before LoadAsync returns. Callers have to cope with both
    // timings: at once, or some frames later.
    resources()->LoadAsync("Prefabs/Card", [&](Object* o) { now = o; });
    EXPECT_EQ(now, calls[0].second);
    // A missing resource calls back with nothing.
    bool missing = false;
    resources()->LoadAsync("Prefabs/None", [&](Object* o) { missing = o == nullptr; });
    Frames(3);
    EXPECT_TRUE(missing);
}

TEST_F(ResourceManagerTest, UnLoadOfAnAsynchronouslyLoadedAssetMakesTheNextLoadReadItAgain) {
    Object* first = nullptr;
    resources()->LoadAsync("Texts/Rules", [&](Object* o) { first = o; });
    Frames(3);
    ASSERT_NE(first, nullptr);
    // The handle turns empty when its object is destroyed, so the test can check this without
    // touching the dead pointer in `first`.
    Handle<Object> h(first);
    resources()->UnLoad(first);
    EXPECT_FALSE(h);
    // Both tables must forget the asset. An entry left in either could still refer to the
    // destroyed object.
    EXPECT_TRUE(resources()->LoadPaths.empty());
    EXPECT_TRUE(resources()->LoadAssets.empty());
    // Unloading nothing is allowed and leaves the tables as they are.
    resources()->UnLoad(nullptr);
    Object* second = nullptr;
    resources()->LoadAsync("Texts/Rules", [&](Object* o) { second = o; });
    EXPECT_EQ(second, nullptr);  // not cached: a new load
    Frames(3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(second)->text(), "draw 5");
}

class LevelManagerTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        // Menu is a plain scene file with no route and no bundle, while A and B exist in bundles
        // alone.
        WriteFile(game / "Scenes/Menu.json", R"({"objects": [{"name": "MenuRoot"}]})");
        SceneManager::SetSceneFolder(game / "Scenes");
        WriteBundle(Package() / "scenes/a", "scenes/a", {{"A", "Scenes/A.json", "scene", R"({"objects": [{"name": "InA"}]})"}});
        WriteBundle(Package() / "scenes/b", "scenes/b", {{"B", "Scenes/B.json", "scene", R"({"objects": [{"name": "InB"}]})"}});
        Manifest({{"scenes/a", {}}, {"scenes/b", {}}});
        Routes("Scenes/A|scenes/a|1\nScenes/B|scenes/b|1\n");
    }
    void Switch(const std::string& name, bool* done) {
        *done = false;
        // The callback keeps the caller's pointer, so the flag must live until the switch has
        // ended. It is reset beforehand because the tests use one flag for several switches.
        levels()->LoadLevelAsync(name, [done] { *done = true; });
        FramesUntil([done] { return *done; });
    }
};

TEST_F(LevelManagerTest, SwitchingFromAToBReleasesTheBundleOfA) {
    bool done = false;
    Switch("A", &done);
    ASSERT_TRUE(done);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "A");
    EXPECT_NE(AssetBundle::FindLoaded("scenes/a"), nullptr);
    Switch("B", &done);
    ASSERT_TRUE(done);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "B");
    // When the callback has run, the old bundle is already gone; no further frame is needed for
    // the release.
    EXPECT_EQ(AssetBundle::FindLoaded("scenes/a"), nullptr);
    EXPECT_NE(AssetBundle::FindLoaded("scenes/b"), nullptr);
    // The active scene again: only the callback.
    bool again = false;
    // Nothing is loaded for the scene that is already active, and the callback has run by the time
    // the call returns.
    levels()->LoadLevelAsync("B", [&] { again = true; });
    EXPECT_TRUE(again);
    // A scene built into the package needs no bundle.
    Switch("Menu", &done);
    ASSERT_TRUE(done);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Menu");
    // Leaving a bundled scene releases its bundle even when the next scene has none of its own.
    EXPECT_EQ(AssetBundle::FindLoaded("scenes/b"), nullptr);
    levels()->LoadLevelAsync("Menu", {});  // no callback is fine
}

TEST_F(LevelManagerTest, SynchronousSwitchesUseNoBundleAndStillCallBackOnFailure) {
    int calls = 0;
    levels()->LoadLevelSync("Menu", [&] { ++calls; });
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Menu");
    // A has a route and a readable bundle on disk, but the synchronous switch does not fetch it,
    // so the scene cannot be found.
    levels()->LoadLevelSync("A", [&] { ++calls; });  // its bundle is not held
    // The second call counts although the switch failed. A callback here means that the attempt
    // has ended, not that the new scene is active.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Menu");
    EXPECT_TRUE(log->Contains("scene \"A\" not found"));
    EXPECT_TRUE(bundles()->_SceneCache.empty());
}

}  // namespace
}  // namespace mv::test
