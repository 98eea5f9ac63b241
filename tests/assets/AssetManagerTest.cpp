// Trackers, merged asynchronous loads, sheets and single sprites, the 60 s clean.
#include "AssetsFixture.h"
#include "assets/UIDynamic.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Resources.h"
#include "engine/scene/TextAsset.h"

namespace mv::test {
namespace {

// Gives every test the same three bundles: a sheet with its sprites, a template next to a plain
// text, and three single sprites.
class AssetManagerTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        // The sheet is a template whose UIDynamic lists two sprites under the tag "hero". The
        // sprites are assets of their own in the same bundle.
        std::string sheet = TemplateJson(
            "Hero_Icon", R"([{"type": "UIDynamic", "Tag": "hero", "Sprites": [{"asset": "Sword"}, {"asset": "Shield"}]}])");
        WriteBundle(Package() / "ui/icons", "ui/icons",
                    {{"Hero_Icon", "Formak/Icon/Hero_Icon.json", "template", sheet},
                     {"Sword", "Formak/Icon/Hero/Sword.png", "sprite", TinyPng()},
                     {"Shield", "Formak/Icon/Hero/Shield.png", "sprite", TinyPng()}});
        // Rules is a text and not a template, so tests can load an asset that exists but cannot be
        // instantiated.
        WriteBundle(Package() / "ui/prefabs", "ui/prefabs",
                    {{"Card", "Formak/Prefabs/Card.json", "template", TemplateJson("Card")},
                     {"Rules", "Formak/Prefabs/Rules.txt", "text", "r"}});
        WriteBundle(Package() / "ui/single", "ui/single",
                    {{"Logo", "Formak/Sprite/Logo.png", "sprite", TinyPng()},
                     {"Badge", "Formak/Sprite/Badge.png", "sprite", TinyPng()},
                     {"Flag", "Formak/Sprite/Flag.png", "sprite", TinyPng()}});
        Manifest({{"ui/icons", {}}, {"ui/prefabs", {}}, {"ui/single", {}}});
        // The last route names ui/lost, which is neither written nor in the manifest, so Lost is a
        // known route whose bundle is absent.
        Routes("Formak/Icon/Hero_Icon|ui/icons|1\nFormak/Prefabs/Card|ui/prefabs|1\nFormak/Prefabs/Rules|ui/prefabs|1\n"
               "Formak/Sprite/Logo|ui/single|1\nFormak/Sprite/Badge|ui/single|1\nFormak/Sprite/Flag|ui/single|1\n"
               "Formak/Prefabs/Lost|ui/lost|1\n");
    }
};

// Each load returns a new copy, while the route keeps one tracker whose RefCount is the number of
// copies in use.
TEST_F(AssetManagerTest, SynchronousLoadsGiveOwnCopiesOfOneTrackedTemplate) {
    GameObject* a = assets()->LoadSync("Formak/Prefabs/Card");
    GameObject* b = assets()->LoadSync("Formak/Prefabs/Card");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), "Card(Clone)");
    ASSERT_EQ(assets()->AssetCache.size(), 1u);
    auto& tracker = assets()->AssetCache.at("Formak/Prefabs/Card");
    EXPECT_EQ(tracker->RefCount(), 2);
    // Two loads link the asset to its bundle once, because the link belongs to the tracker and not
    // to the copies.
    EXPECT_EQ(bundles()->Find("ui/prefabs")->_linked_assets.size(), 1u);
    // Not a template: tracked as none, nothing given.
    EXPECT_EQ(assets()->LoadSync("Formak/Prefabs/Rules"), nullptr);
    EXPECT_EQ(assets()->AssetCache.at("Formak/Prefabs/Rules")->Asset(), nullptr);
    // Two different failures give null: Nothing has no route at all, Lost has a route but no
    // bundle.
    EXPECT_EQ(assets()->LoadSync("Formak/Prefabs/Nothing"), nullptr);
    EXPECT_EQ(assets()->LoadSync("Formak/Prefabs/Lost"), nullptr);
}

// With LoadFromBundle off, the asynchronous load never calls back, not even with null, and no
// bundle is opened by any of the calls.
TEST_F(AssetManagerTest, WithBundlesOffEveryBundleLoadGivesNothing) {
    facade->GetConstManager()->LoadFromBundle = false;
    int called = 0;
    assets()->LoadAsync("Formak/Prefabs/Card", [&](GameObject*) { ++called; });
    Frames(3);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(assets()->LoadSync("Formak/Prefabs/Card"), nullptr);
    EXPECT_EQ(assets()->LoadSprite("Formak/Icon/Hero/Sword", nullptr), nullptr);
    EXPECT_EQ(assets()->LoadAtlas("Formak/Icon/Hero_Icon"), nullptr);
    EXPECT_EQ(assets()->LoadNoAtlasSprite("Formak/Sprite/Logo", nullptr), nullptr);
    EXPECT_TRUE(bundles()->_BundleCache.empty());
}

// Requests for a route already being loaded join the pending one. Their callbacks run in the order
// of the calls, and each gets its own copy.
TEST_F(AssetManagerTest, TwoAsynchronousLoadsOfOneRouteInAFrameMakeOneLoadAndCallBackInOrder) {
    std::vector<std::string> calls;
    std::vector<GameObject*> got;
    assets()->LoadAsync("Formak/Prefabs/Card", [&](GameObject* go) {
        calls.push_back("first");
        got.push_back(go);
    });
    assets()->LoadAsync("Formak/Prefabs/Card", [&](GameObject* go) {
        calls.push_back("second");
        got.push_back(go);
    });
    assets()->LoadAsync("Formak/Prefabs/Card", {});  // no callback is fine
    EXPECT_EQ(assets()->RequestCache.size(), 1u);
    EXPECT_EQ(assets()->PendingRoutes(), std::vector<std::string>{"Formak/Prefabs/Card"});
    // Nothing is called back within LoadAsync while the asset still has to be loaded; the frames
    // below complete it.
    EXPECT_TRUE(calls.empty());
    Frames(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], got[1]);
    EXPECT_NE(got[0], nullptr);
    // One loaded asset in the bundle shows that the three requests shared a single load.
    EXPECT_EQ(bundles()->Find("ui/prefabs")->_bundle->LoadedAssetCount(), 1u);
    EXPECT_TRUE(assets()->RequestCache.empty());
    // Cached now: the callback runs before LoadAsync returns.
    bool now = false;
    assets()->LoadAsync("Formak/Prefabs/Card", [&](GameObject* go) { now = go != nullptr; });
    EXPECT_TRUE(now);
    // Three users: the copies given to the first and second callbacks and the one from the cached
    // load. The request without a callback adds none.
    EXPECT_EQ(assets()->AssetCache.at("Formak/Prefabs/Card")->RefCount(), 3);
}

TEST_F(AssetManagerTest, AFailedAsynchronousLoadLeavesTheRequestCacheAndCallsBackWithNothing) {
    // The route and its bundle exist, the asset does not: the request must not stay.
    Routes("Formak/Prefabs/Ghost|ui/prefabs|1\n");
    std::vector<GameObject*> got;
    assets()->LoadAsync("Formak/Prefabs/Ghost", [&](GameObject* go) { got.push_back(go); });
    ASSERT_EQ(assets()->RequestCache.size(), 1u);
    Frames(3);
    EXPECT_TRUE(assets()->RequestCache.empty());
    EXPECT_EQ(got, std::vector<GameObject*>{nullptr});
    EXPECT_TRUE(log->Contains("AssetManager: LoadAsync Formak/Prefabs/Ghost loaded nothing"));
    EXPECT_EQ(assets()->AssetCache.count("Formak/Prefabs/Ghost"), 0u);
    // A route not in the table ends without calling back and without a request.
    assets()->LoadAsync("Formak/None", [&](GameObject* go) { got.push_back(go); });
    EXPECT_TRUE(assets()->RequestCache.empty());
    Frames(2);
    // Still one entry, the null from Ghost. A missing asset calls back with null, while an unknown
    // route does not call back at all.
    EXPECT_EQ(got.size(), 1u);
}

// The synchronous load finishes first and creates the tracker. When the pending request completes
// it must use that tracker and not replace it, or the first copy would no longer be counted.
TEST_F(AssetManagerTest, ASynchronousLoadDuringAnAsynchronousOneSharesItsTracker) {
    GameObject* later = nullptr;
    assets()->LoadAsync("Formak/Prefabs/Card", [&](GameObject* go) { later = go; });
    GameObject* now = assets()->LoadSync("Formak/Prefabs/Card");
    ASSERT_NE(now, nullptr);
    Frames(3);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(assets()->AssetCache.at("Formak/Prefabs/Card")->RefCount(), 2);
    EXPECT_EQ(bundles()->Find("ui/prefabs")->_linked_assets.size(), 1u);
}

// A sprite route leads to its sheet by folder: Formak/Icon/Hero/Sword is looked up as Sword in
// Formak/Icon/Hero_Icon. The cache therefore holds one entry, for the sheet, and none for the
// sprites.
TEST_F(AssetManagerTest, SpritesOfOneSheetShareItsTrackerUntilTheirObjectsAreGone) {
    GameObject* left = GameObject::Create("Left");
    GameObject* right = GameObject::Create("Right");
    Object* sword = assets()->LoadSprite("Formak/Icon/Hero/Sword", left);
    Object* shield = assets()->LoadSprite("Formak/Icon/Hero/Shield", right);
    ASSERT_NE(sword, nullptr);
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(sword->name(), "Sword");
    EXPECT_EQ(bundles()->Find("ui/icons")->_bundle->LoadedAssetCount(), 3u);  // the sheet and its two sprites
    ASSERT_EQ(assets()->AssetCache.size(), 1u);
    // Taken by value, because the cache entry is erased below and the tracker is still asked
    // afterwards.
    auto tracker = assets()->AssetCache.at("Formak/Icon/Hero_Icon");
    // One use for each of the two objects that show a sprite of this sheet.
    EXPECT_EQ(tracker->RefCount(), 2);
    EXPECT_EQ(assets()->LoadSprite("Formak/Icon/Hero/Sword", left), sword);  // the same object once
    EXPECT_EQ(tracker->RefCount(), 2);
    // The sheet exists but has no Axe: the result is null, and the log names the sprite and the
    // sheet's tag.
    EXPECT_EQ(assets()->LoadSprite("Formak/Icon/Hero/Axe", left), nullptr);
    EXPECT_TRUE(log->Contains("<color=red>Not Found Dynamic Sprite: Axe hero _LookUp 2</color>"));
    EXPECT_EQ(assets()->LoadSprite("", left), nullptr);
    EXPECT_EQ(assets()->LoadSprite("Sword", left), nullptr);  // no sheet folder

    // The frame lets the destruction take effect before the clean. One of the two uses is then
    // gone, but the right object still holds the sheet, so it stays cached.
    Object::Destroy(left);
    Frame();
    assets()->Clean();
    EXPECT_EQ(assets()->AssetCache.size(), 1u);
    Object::Destroy(right);
    Frame();
    assets()->Clean();
    // With both objects gone, the same clean removes the entry and trashes the tracker.
    EXPECT_TRUE(assets()->AssetCache.empty());
    EXPECT_TRUE(tracker->Trashed());
}

// The sheet is returned as a new holder object named after the route. Each holder counts as one
// use of the shared tracker.
TEST_F(AssetManagerTest, EachLoadAtlasGivesItsOwnHolder) {
    GameObject* a = assets()->LoadAtlas("Formak/Icon/Hero_Icon");
    GameObject* b = assets()->LoadAtlas("Formak/Icon/Hero_Icon");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), "Formak/Icon/Hero_Icon");
    EXPECT_EQ(assets()->AssetCache.at("Formak/Icon/Hero_Icon")->RefCount(), 2);
    // The sheet's lookup is built on first load, so its sprites answer by name.
    auto* sheet = static_cast<GameObject*>(assets()->AssetCache.at("Formak/Icon/Hero_Icon")->Asset());
    EXPECT_NE(sheet->GetComponent<UIDynamic>()->Get("Shield"), nullptr);
    // A text cannot serve as a sheet, so it gives null.
    EXPECT_EQ(assets()->LoadAtlas("Formak/Prefabs/Rules"), nullptr);
}

// Sprites without a sheet have a tracker each. NoAtlasRef records, by the object's instance ID,
// which ones it uses, so a single call can let them all go.
TEST_F(AssetManagerTest, SingleSpritesAreRecordedPerObjectAndLetGoTogether) {
    GameObject* ui = GameObject::Create("Badge UI");
    for (const char* r : {"Formak/Sprite/Logo", "Formak/Sprite/Badge", "Formak/Sprite/Flag"}) {
        Object* s = assets()->LoadNoAtlasSprite(r, ui);
        ASSERT_NE(s, nullptr) << r;
        EXPECT_EQ(assets()->AssetCache.at(r)->RefCount(), 1) << r;
    }
    EXPECT_EQ(assets()->NoAtlasRef.at(ui->GetInstanceID()).size(), 3u);
    assets()->LoadNoAtlasSprite("Formak/Sprite/Logo", ui);  // again: recorded once
    EXPECT_EQ(assets()->NoAtlasRef.at(ui->GetInstanceID()).size(), 3u);
    // Each of the three counts falls from 1 to 0, although Logo was loaded twice for this object.
    // The trackers stay cached until the next clean, and the object keeps an empty record.
    assets()->UnloadNoAtlasSpriteByGloo(ui);
    for (const char* r : {"Formak/Sprite/Logo", "Formak/Sprite/Badge", "Formak/Sprite/Flag"})
        EXPECT_EQ(assets()->AssetCache.at(r)->RefCount(), 0) << r;
    EXPECT_TRUE(assets()->NoAtlasRef.at(ui->GetInstanceID()).empty());
    // A null object is accepted and ignored.
    assets()->UnloadNoAtlasSpriteByGloo(nullptr);
    // The clean unloads the single sprites at once, textures too; the bundle waits
    // for its grace period.
    auto* logoSprite = dynamic_cast<Sprite*>(bundles()->Find("ui/single")->_bundle->LoadAsset("Logo"));
    ASSERT_NE(logoSprite, nullptr);
    // Handles turn false once their object is destroyed, so they can be tested after the clean,
    // when the plain pointers would dangle.
    Handle<Object> logo(logoSprite), texture(logoSprite->texture());
    ASSERT_TRUE(texture);
    assets()->Clean();
    EXPECT_FALSE(logo);
    EXPECT_FALSE(texture);
    EXPECT_NE(bundles()->Find("ui/single"), nullptr);
    // Only a clean made after the grace period drops the unused bundle; the one above came too
    // early for it.
    PassGrace();
    assets()->Clean();
    EXPECT_EQ(bundles()->Find("ui/single"), nullptr);
}

// Adding up the clock's advances, there is no clean at 58 s, the first comes at 60, none at 90,
// and the second at 121, which is 61 s after the first.
TEST_F(AssetManagerTest, TheCleanRunsEverySixtySecondsAndReportsTrackersWithoutAnAsset) {
    Frame();
    assets()->LoadSync("Formak/Prefabs/Rules");  // tracked as none
    clock->AdvanceSeconds(58);
    Frame();
    EXPECT_FALSE(log->Contains("===== CLEAN ====="));
    clock->AdvanceSeconds(2);
    Frame();
    EXPECT_EQ(log->Count("===== CLEAN ====="), 1u);
    // Rules has a tracker but no asset, so the clean reports its route and removes the entry.
    EXPECT_TRUE(log->Contains("Try To Delete Null Asset Formak/Prefabs/Rules"));
    EXPECT_TRUE(assets()->AssetCache.empty());
    clock->AdvanceSeconds(30);
    Frame();
    EXPECT_EQ(log->Count("===== CLEAN ====="), 1u);
    clock->AdvanceSeconds(31);
    Frame();
    EXPECT_EQ(log->Count("===== CLEAN ====="), 2u);
}

TEST_F(AssetManagerTest, PrintListsTheLiveAssetsBetweenRules) {
    GameObject* a = assets()->LoadSync("Formak/Prefabs/Card");
    a->set_name("One");
    assets()->LoadSync("Formak/Prefabs/Card")->set_name("Two");
    // Cleared so that the three texts below come from Print alone.
    log->Clear();
    assets()->Print();
    auto texts = log->Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(47, '#'));
    // The header line gives the route and its use count. Each live copy follows with a space on
    // both sides, which puts two spaces between One and Two.
    EXPECT_EQ(texts[1], "ROUTE: Formak/Prefabs/Card 2\n One  Two \n");
    EXPECT_EQ(texts[2], std::string(47, '#'));
}

// Quitting empties the asset cache even though a copy is still alive. The bundle report then names
// the route that holds the bundle, with the kept copy as its one user; Rules, which has no asset,
// is not a holder.
TEST_F(AssetManagerTest, QuittingCleansAndLeavesWhatIsStillUsedInTheReport) {
    GameObject* kept = assets()->LoadSync("Formak/Prefabs/Card");
    ASSERT_NE(kept, nullptr);
    assets()->LoadSync("Formak/Prefabs/Rules");
    Application::Quit();
    Frame();
    EXPECT_TRUE(assets()->AssetCache.empty());
    auto lines = bundles()->Report();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("held by asset Formak/Prefabs/Card used by 1"), std::string::npos) << lines[0];
}

TEST_F(AssetManagerTest, FilesAndBuiltInTexts) {
    const std::string file = (data / "note.txt").string();
    EXPECT_FALSE(AssetManager::FileExist(file));
    EXPECT_TRUE(AssetManager::CreateTextFile(file, "héllo"));
    EXPECT_EQ(ReadFile(file), "héllo");
    // Writing again replaces the whole content, so nothing of the longer first text remains.
    EXPECT_TRUE(AssetManager::CreateTextFile(file, "x"));
    EXPECT_EQ(ReadFile(file), "x");
    EXPECT_TRUE(AssetManager::FileExist(file));
    EXPECT_TRUE(AssetManager::DeleteFile(file));
    EXPECT_FALSE(AssetManager::FileExist(file));
    WriteFile(game / "Resources/Texts/Hello.txt", "hi");
    WriteFile(game / "Resources/Prefabs/Local.json", TemplateJson("Local"));
    // Built-in files are addressed relative to this root and without extension: Texts/Hello reads
    // Texts/Hello.txt, and Prefabs/Local reads Prefabs/Local.json.
    Resources::SetRoot(game / "Resources");
    EXPECT_EQ(assets()->LoadText("Texts/Hello").value_or(""), "hi");
    GameObject* local = assets()->LoadLocal("Prefabs/Local");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->activeInHierarchy());
    EXPECT_TRUE(assets()->AssetCache.empty());  // not tracked
}

}  // namespace
}  // namespace mv::test
