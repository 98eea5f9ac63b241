// The route table, bundle paths, dependency holds, recycling and scene bundles.
#include "AssetsFixture.h"
#include "assets/AssetTracker.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"

namespace mv::test {
namespace {

// Writes small bundles, a manifest and a route table into temporary folders and checks how
// loading, holding and releasing bundles behave. A route is looked up in the parsed table, gives a
// bundle name, and that name is resolved first in the persistent folder and then in the package.
// Dependencies from the manifest are loaded along with the bundle and note its name in
// `_Dependented`; recycling later reads those notes and the linked assets to decide what may go.
// Scene bundles are kept in `_SceneCache`, apart from `_BundleCache`, yet their dependencies sit
// in the shared cache. The files, the manifest and the routes have to be in place before the first
// load.
TEST(RouteTableTest, LinesFieldsAndTheOpenCases) {
    auto log = std::make_shared<MemorySink>();
    Log::AddSink(log);
    // The text mixes both kinds of line end and leaves the last line without one, so that each way
    // of ending a line is met in a single parse.
    auto t = BundleRoute::Parse(
        "Scenes/Main|scenes/main|1\r\n"
        "Formak/Icon/A_Icon|ui/icons|0\r\n"
        "\r\n"
        "two|fields\n"
        "four|fields|1|x\n"
        "Formak/Odd|ui/odd|yes\n"
        "Formak/Icon/A_Icon|ui/other|1\n"
        "Formak/Escape|../../etc|1\n"
        "Formak/Space|ui/space| 1\n"
        "Last|last|1");
    Log::RemoveSink(log);
    // Ten lines go in. The blank one, the two with a wrong number of fields, the repeated route
    // and the path that climbs out of its folder drop away, which leaves five.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t["Scenes/Main"]._bundle_name, "scenes/main");
    EXPECT_TRUE(t["Scenes/Main"]._exist_streaming);
    // A route listed again keeps its first line.
    EXPECT_EQ(t["Formak/Icon/A_Icon"]._bundle_name, "ui/icons");
    EXPECT_FALSE(t["Formak/Icon/A_Icon"]._exist_streaming);
    // A third field that is no integer: the bundle counts as not in the package.
    EXPECT_EQ(t["Formak/Odd"]._bundle_name, "ui/odd");
    EXPECT_FALSE(t["Formak/Odd"]._exist_streaming);
    // The space in " 1" is enough for the field not to count as 1. The route itself is kept, as
    // with "yes" above.
    EXPECT_FALSE(t["Formak/Space"]._exist_streaming);
    EXPECT_TRUE(t.count("Last"));
    EXPECT_FALSE(t.count("two"));
    EXPECT_FALSE(t.count("four"));
    EXPECT_FALSE(t.count("Formak/Escape"));
    EXPECT_TRUE(log->Contains("line 6: third field \"yes\" is not an integer"));
    EXPECT_TRUE(log->Contains("line 7: route \"Formak/Icon/A_Icon\" is listed again; the first line holds"));
    EXPECT_TRUE(log->Contains("line 8: \"../../etc\" is not a bundle name; route skipped"));
    // Windows line ends parse as plain ones.
    EXPECT_EQ(BundleRoute::Parse("a|b|1\r\nc|d|0\r\n").size(), BundleRoute::Parse("a|b|1\nc|d|0\n").size());
}

// The bundles form a small graph in which "shared" has two possible holders and "atlas" has one.
// That lets a test drop one holder and see that a bundle still needed by the other stays.
class BundleManagerTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        // hero needs shared and atlas; shop needs shared.
        WriteBundle(Package() / "ui/hero", "ui/hero", {{"Hero", "Hero.json", "template", TemplateJson("Hero")}});
        WriteBundle(Package() / "ui/shop", "ui/shop", {{"Shop", "Shop.json", "template", TemplateJson("Shop")}});
        WriteBundle(Package() / "shared", "shared", {{"Note", "Note.txt", "text", "n"}});
        WriteBundle(Package() / "atlas", "atlas", {});
        Manifest({{"ui/hero", {"atlas", "shared"}}, {"ui/shop", {"shared"}}, {"shared", {}}, {"atlas", {}}});
        // Formak/Note leads straight to a bundle that is also a dependency. Formak/Gone has a
        // route but no file in either folder, so it reaches the file check and fails there, later
        // than an unknown route does.
        Routes("Formak/Hero|ui/hero|1\nFormak/Shop|ui/shop|1\nFormak/Note|shared|1\nFormak/Gone|ui/gone|0\n");
    }
    // The marker text keeps two cases apart: a bundle that is not loaded, and one that is loaded
    // but held by no other bundle, which gives an empty list.
    std::vector<std::string> Holders(const char* name) {
        BundleContainer* c = bundles()->Find(name);
        return c ? c->_Dependented : std::vector<std::string>{"<not loaded>"};
    }
};

TEST_F(BundleManagerTest, ABundleComesWithItsDependenciesWhichRecordWhoNeedsThem) {
    BundleContainer* hero = bundles()->LoadSync("Formak/Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->_path, (Package() / "ui/hero").string());
    // The three are ui/hero itself, atlas and shared.
    EXPECT_EQ(bundles()->_BundleCache.size(), 3u);
    EXPECT_EQ(Holders("atlas"), std::vector<std::string>{"ui/hero"});
    EXPECT_EQ(Holders("shared"), std::vector<std::string>{"ui/hero"});
    // A second request returns the same container, so pointers from earlier loads stay comparable
    // with later ones.
    EXPECT_EQ(bundles()->LoadSync("Formak/Hero"), hero);
    // Loaded as a dependency, then asked for itself: the cached one, nothing recorded.
    EXPECT_EQ(bundles()->LoadSync("Formak/Note"), bundles()->Find("shared"));
    EXPECT_EQ(Holders("shared"), std::vector<std::string>{"ui/hero"});
    bundles()->LoadSync("Formak/Shop");
    // A new holder is appended, so the list follows the order of the loads, and ui/hero is still
    // in it once.
    EXPECT_EQ(Holders("shared"), (std::vector<std::string>{"ui/hero", "ui/shop"}));
    // Init again (a retried launch) reads the manifest anew.
    WriteManifest(Persistent(), {{"ui/hero", {"shared"}}, {"ui/shop", {}}, {"shared", {}}, {"atlas", {}}});
    log->Clear();
    bundles()->Init();
    // The persistent manifest wins over the one in the package and replaces what the first Init
    // read: atlas is no longer among the dependencies of ui/hero.
    EXPECT_EQ(bundles()->Dependencies("ui/hero"), std::vector<std::string>{"shared"});
    EXPECT_FALSE(log->Contains("loaded already"));
}

TEST_F(BundleManagerTest, MissingRoutesAndFilesGiveNothingAndCacheNothing) {
    EXPECT_EQ(bundles()->LoadSync("Formak/Unknown"), nullptr);
    EXPECT_TRUE(log->Contains("<color=red>AssetBundle Route Not Found: Formak/Unknown</color>"));
    // Neither in the persistent folder nor in the package.
    EXPECT_EQ(bundles()->LoadSync("Formak/Gone"), nullptr);
    EXPECT_TRUE(log->Contains("AssetBundle Not Exist ui/gone"));
    // A failed load must leave no entry behind. A cached failure would keep the later load from
    // finding the file once it has been downloaded.
    EXPECT_TRUE(bundles()->_BundleCache.empty());
    // Downloaded later into the persistent folder: found there.
    WriteBundle(Persistent() / "ui/gone", "ui/gone", {});
    // The route still says 0 in its third field. That flag speaks about the package, so it does
    // not stop a file in the persistent folder from being used.
    EXPECT_NE(bundles()->LoadSync("Formak/Gone"), nullptr);
}

TEST_F(BundleManagerTest, ThePersistentFolderComesBeforeThePackage) {
    // Both copies have the same bundle name and asset path but hold differently named templates,
    // so the name of the loaded object tells which file was read.
    WriteBundle(Persistent() / "ui/hero", "ui/hero", {{"Hero", "Hero.json", "template", TemplateJson("NewHero")}});
    BundleContainer* hero = bundles()->LoadSync("Formak/Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->_path, (Persistent() / "ui/hero").string());
    EXPECT_EQ(hero->Load("Formak/Hero")->name(), "NewHero");
    // The folder is chosen for each bundle by itself: shared has no persistent copy and still
    // comes from the package, although ui/hero does not.
    EXPECT_EQ(BundleManager::GetBundlePath("shared"), (Package() / "shared").string());
}

TEST_F(BundleManagerTest, ABrokenDependencyFailsTheLoadAndLeavesOthersAlone) {
    bundles()->LoadSync("Formak/Shop");  // holds shared
    // The corrupt copy hides the good atlas in the package. The load does not fall back to the
    // package when the persistent file cannot be read.
    WriteFile(Persistent() / "atlas", "corrupt");
    log->Clear();
    EXPECT_EQ(bundles()->LoadSync("Formak/Hero"), nullptr);
    // The failure has to be told once, and that one line must name both the broken file and the
    // bundle that needed it. A second error for ui/hero itself would make the count 2.
    auto errors = 0;
    for (const auto& l : log->Lines())
        if (l.level == LogLevel::Error) {
            ++errors;
            EXPECT_NE(l.text.find((Persistent() / "atlas").string()), std::string::npos) << l.text;
            EXPECT_NE(l.text.find("a dependency of ui/hero"), std::string::npos) << l.text;
        }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(bundles()->Find("ui/hero"), nullptr);
    EXPECT_EQ(bundles()->Find("atlas"), nullptr);
    // The failed load may not leave ui/hero among the holders of shared. A name left there would
    // keep shared loaded after shop has gone, since recycling spares what is still held.
    EXPECT_EQ(Holders("shared"), std::vector<std::string>{"ui/shop"});
    EXPECT_NE(bundles()->Find("ui/shop"), nullptr);
    // A corrupt bundle itself: one line, nothing cached.
    WriteFile(Persistent() / "ui/hero", std::string("PK\3\4") + std::string(40, '\0'));
    log->Clear();
    EXPECT_EQ(bundles()->LoadSync("Formak/Hero"), nullptr);
    // The atlas file is still corrupt at this point, so the count looks for the path of ui/hero
    // and not for errors in general.
    EXPECT_EQ(log->Count("AssetBundle " + (Persistent() / "ui/hero").string()), 1u);
    EXPECT_EQ(bundles()->Find("ui/hero"), nullptr);
}

TEST_F(BundleManagerTest, RecycleWaitsForTheGracePeriodThenUnloadsWhatNothingHolds) {
    bundles()->LoadSync("Formak/Hero");
    bundles()->LoadSync("Formak/Shop");
    clock->AdvanceSeconds(1199);
    bundles()->Recycle();
    EXPECT_EQ(bundles()->_BundleCache.size(), 4u);  // all empty, but within 1200 s of Init
    // The clock now stands at 1201 seconds, just past the limit of 1200. The step before stopped
    // at 1199 to test the other side.
    clock->AdvanceSeconds(2);
    // A tracked asset holds its bundle.
    auto tracker = std::make_shared<AssetTracker>("Formak/Shop", nullptr);
    bundles()->Find("ui/shop")->AddLinkedAsset(tracker);
    // One call has to work down the chain: atlas is free only after ui/hero is gone, yet both are
    // expected to be missing after this single pass.
    bundles()->Recycle();
    EXPECT_EQ(bundles()->Find("ui/hero"), nullptr);
    EXPECT_EQ(bundles()->Find("atlas"), nullptr);
    EXPECT_NE(bundles()->Find("ui/shop"), nullptr);
    EXPECT_EQ(Holders("shared"), std::vector<std::string>{"ui/shop"});  // still needed by shop
    // Marking the tracker as trashed ends the hold on ui/shop. The next call then removes shop
    // and, with its last holder gone, shared as well.
    tracker->MarkAsTrashed();
    bundles()->Recycle();
    EXPECT_TRUE(bundles()->_BundleCache.empty());
    // The manifest bundle is loaded in the engine but has no entry in `_BundleCache`, so recycling
    // does not reach it.
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().size() == 1u);  // the manifest bundle stays
    EXPECT_TRUE(bundles()->Report().empty());
}

TEST_F(BundleManagerTest, RecycleWhileAnAsynchronousLoadIsPendingRunsOnTheFirstFrameWithoutOne) {
    // The grace period is passed first, so that the pending request is the one thing left that can
    // hold the recycling back.
    PassGrace();
    bundles()->LoadSync("Formak/Shop");
    int called = 0;
    assets()->LoadAsync("Formak/Hero", [&](GameObject* go) {
        ++called;
        Object::Destroy(go);
    });
    ASSERT_EQ(assets()->RequestCache.size(), 1u);
    // With a request pending, this call unloads nothing and sets `_DelayRecycle`. The work is done
    // in a later frame, after `RequestCache` has emptied.
    bundles()->Recycle();
    EXPECT_TRUE(bundles()->_DelayRecycle);
    EXPECT_NE(bundles()->Find("ui/shop"), nullptr);
    // The loop stops as soon as shop is gone and gives up after five frames, so a recycling that
    // never comes fails the checks below instead of hanging the test.
    for (int i = 0; i < 5 && bundles()->Find("ui/shop"); ++i) Frame();
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(assets()->RequestCache.empty());
    EXPECT_FALSE(bundles()->_DelayRecycle);
    EXPECT_EQ(bundles()->Find("ui/shop"), nullptr);
    EXPECT_NE(bundles()->Find("ui/hero"), nullptr);  // its tracker holds it
}

TEST_F(BundleManagerTest, TheReportNamesEachLoadedBundleAndWhoHoldsIt) {
    GameObject* hero = assets()->LoadSync("Formak/Hero");
    ASSERT_NE(hero, nullptr);
    // The new name shows that the report reads the object's present name, while the asset is still
    // listed under its route.
    hero->set_name("HeroCopy");
    auto lines = bundles()->Report();
    ASSERT_EQ(lines.size(), 3u);
    // The lines are expected in name order, atlas, shared, ui/hero, whichever of them was loaded
    // first.
    EXPECT_EQ(lines[0], "bundle atlas (" + (Package() / "atlas").string() + "): held by bundle ui/hero");
    EXPECT_EQ(lines[2], "bundle ui/hero (" + (Package() / "ui/hero").string() +
                            "): held by asset Formak/Hero used by 1 (HeroCopy)");
    bundles()->Print();
    EXPECT_TRUE(log->Contains("BundleManager: bundle shared ("));
}

TEST_F(BundleManagerTest, LoadSearcherReadsThePersistentTableBeforeThePackagesAndLogsAFailure) {
    auto run = [&] { RunTask(bundles()->LoadSearcher()); };
    // The table is emptied so that what is found afterwards can come from LoadSearcher alone.
    bundles()->_FormakPathSearcher.clear();
    run();
    EXPECT_TRUE(bundles()->_FormakPathSearcher.empty());
    EXPECT_TRUE(log->Contains("Reading file://" + (game / "StreamingAssets/PathMatcher.txt").string() + " Error "));
    WriteFile(game / "StreamingAssets/PathMatcher.txt", "Formak/A|a|1\r\n");
    run();
    EXPECT_EQ(bundles()->_FormakPathSearcher.count("Formak/A"), 1u);
    WriteFile(data / "PathMatcher.txt", "Formak/B|b|0\n");
    run();
    // The persistent table takes the place of the package's table as a whole. If the two were
    // merged, Formak/A would still be found.
    EXPECT_EQ(bundles()->_FormakPathSearcher.count("Formak/A"), 0u);
    EXPECT_EQ(bundles()->_FormakPathSearcher.count("Formak/B"), 1u);
}

// Both scenes depend on props, so a test can watch its list of holders grow and shrink as scenes
// come and go.
class SceneBundleTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        WriteBundle(Package() / "scenes/arena", "scenes/arena",
                    {{"Arena", "Scenes/Arena.json", "scene", R"({"objects": [{"name": "Floor"}]})"}});
        WriteBundle(Package() / "scenes/town", "scenes/town",
                    {{"Town", "Scenes/Town.json", "scene", R"({"objects": [{"name": "Well"}]})"}});
        WriteBundle(Package() / "props", "props", {});
        Manifest({{"scenes/arena", {"props"}}, {"scenes/town", {"props"}}, {"props", {}}});
        // The routes carry the prefix "Scenes/", while LoadScene is called with the bare scene
        // name.
        Routes("Scenes/Arena|scenes/arena|1\nScenes/Town|scenes/town|1\n");
    }
    void Run(Task t) { RunTask(std::move(t)); }
};

TEST_F(SceneBundleTest, ASceneWithoutARouteEndsAfterOneFrameWithNothingStored) {
    auto h = bundles()->StartTask(bundles()->LoadScene("Nowhere"));
    EXPECT_FALSE(h.IsDone());
    Frame();
    EXPECT_TRUE(h.IsDone());
    EXPECT_TRUE(bundles()->_SceneCache.empty());
    // The number in a record is how many scene bundles were held when the call was made, here 0.
    // The record is written even though the load found no route.
    EXPECT_EQ(bundles()->_load_unload_scene_rec, std::vector<std::string>{"Load Nowhere | 0>"});
}

TEST_F(SceneBundleTest, SceneBundlesComeAndGoWithTheirSceneAndTheirDependenciesAreLetGo) {
    Run(bundles()->LoadScene("Arena"));
    ASSERT_EQ(bundles()->_SceneCache.count("Arena"), 1u);
    EXPECT_EQ(bundles()->Find("scenes/arena"), nullptr);  // scene bundles live apart
    BundleContainer* props = bundles()->Find("props");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->_Dependented, std::vector<std::string>{"scenes/arena"});
    EXPECT_TRUE(log->Contains("=== LOAD SCENE === Arena 0 Load Arena | 0>"));
    // The scene data lies inside the bundle, so the bundle has to be fetched before the engine can
    // switch to the scene.
    SceneManager::LoadScene("Arena");
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Arena");

    // Asked again while held: nothing is fetched twice.
    Run(bundles()->LoadScene("Arena"));
    EXPECT_TRUE(log->Contains("the bundle of the scene Arena is held already"));
    EXPECT_EQ(bundles()->_SceneCache.size(), 1u);

    Run(bundles()->LoadScene("Town"));
    // The line gives the scene asked for, the number of held scenes, their names with a plus sign
    // after each, and then the whole record so far. The repeated request for Arena appears in it
    // as "Load Arena | 1>".
    EXPECT_TRUE(log->Contains("=== LOAD SCENE === Town 1Arena +  Load Arena | 0>Load Arena | 1>Load Town | 1>"));
    bundles()->UnloadScene("Arena");
    EXPECT_EQ(bundles()->_SceneCache.count("Arena"), 0u);
    EXPECT_EQ(AssetBundle::FindLoaded("scenes/arena"), nullptr);
    // Town still needs props, so the bundle stays loaded and the pointer taken earlier remains
    // valid. Of the two holders only the name of the unloaded scene bundle was removed.
    EXPECT_EQ(props->_Dependented, std::vector<std::string>{"scenes/town"});
    bundles()->UnloadScene("Nowhere");  // not held: only recorded
    EXPECT_EQ(bundles()->_load_unload_scene_rec.back(), "Unload Nowhere | 1>");
}

TEST_F(SceneBundleTest, AFailedSceneFetchIsLoggedAndNothingIsStored) {
    WriteFile(Package() / "scenes/arena", "broken");
    Run(bundles()->LoadScene("Arena"));
    EXPECT_TRUE(bundles()->_SceneCache.empty());
    EXPECT_EQ(log->Count("Bundle Error "), 1u);
    EXPECT_TRUE(log->Contains("not a readable bundle"));
}

}  // namespace
}  // namespace mv::test
