// The resource folder: paths, text assets, asynchronous loads, unloading.
#include "SceneFixture.h"
#include "engine/scene/ResourceRequest.h"
#include "engine/scene/TextAsset.h"

namespace mv::scenetest {
namespace {

class ResourcesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Write("Resources/Config/rules.txt", "draw 5");
        Write("Resources/Config/data.json", R"({"name": "Data"})");
        Write("Resources/Prefabs/Icon.json", R"({"name": "Icon", "components": [{"type": "Marker"}]})");
        Write("Resources/Prefabs/Unused.json", R"({"name": "Unused"})");
        // This lies next to the resource folder, so "../outside" names a real file. A path that
        // got through would return its text and could not pass for a missing one.
        Write("outside.txt", "secret");
    }
};

TEST_F(ResourcesTest, TextAssetsByNameWithOrWithoutExtension) {
    EXPECT_EQ(Resources::LoadText("Config/rules").value_or("?"), "draw 5");
    EXPECT_EQ(Resources::LoadText("Config/rules.txt").value_or("?"), "draw 5");
    // LoadText returns the file's raw characters even for JSON and builds no object from it.
    EXPECT_EQ(Resources::LoadText("Config/data").value_or("?"), R"({"name": "Data"})");
    EXPECT_FALSE(Resources::LoadText("Config/none").has_value());
    auto* text = Resources::Load<TextAsset>("Config/rules");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "draw 5");
    // The asset's name is the file name alone, without folder or extension.
    EXPECT_EQ(text->name(), "rules");
    EXPECT_EQ(Resources::Load("Config/rules"), text);
    EXPECT_EQ(Resources::Load("Config/none"), nullptr);
}

TEST_F(ResourcesTest, PathsOutsideTheFolderAreRefused) {
    // The list has climbs with and without an extension, an absolute path, a climb through an
    // existing folder, an empty path and Windows forms. On POSIX systems a backslash is an
    // ordinary character in a file name, so the path library alone would not see the climb in the
    // last entry.
    for (const char* p : {"../outside", "../outside.txt", "/etc/passwd", "Config/../../outside", "", "C:\\x", "a\\..\\b"}) {
        EXPECT_EQ(Resources::Load(p), nullptr) << p;
        EXPECT_FALSE(Resources::LoadText(p).has_value()) << p;
    }
    EXPECT_TRUE(log_->Contains("refused path \"../outside\""));
    // Climbing inside the folder is fine.
    EXPECT_EQ(Resources::LoadText("Config/./rules").value_or("?"), "draw 5");
}

TEST_F(ResourcesTest, AsyncLoadCompletesInALaterFrame) {
    auto req = Resources::LoadAsync("Prefabs/Icon");
    auto missing = Resources::LoadAsync("Prefabs/None");
    // The request comes back unfinished even for a small file, so callers must wait for isDone
    // before they use the asset.
    EXPECT_FALSE(req->isDone());
    EXPECT_EQ(req->asset(), nullptr);
    Application::Step();
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->asset(), Resources::Load("Prefabs/Icon"));
    EXPECT_TRUE(missing->isDone());
    // A missing resource also finishes, with a null asset. Being done therefore does not mean that
    // the load succeeded.
    EXPECT_EQ(missing->asset(), nullptr);
}

TEST_F(ResourcesTest, UnloadUnusedKeepsWhatIsReferencedOrHeld) {
    Write("Scenes/S.json", R"({"objects": [{"name": "User", "components": [{"type": "Probe",
        "Target": {"resource": "Prefabs/Icon"}}]}]})");
    SceneManager::LoadScene("S");
    Resources::Load("Prefabs/Unused");
    Resources::Load("Config/data");
    Handle<Object> rules(Resources::Load("Config/rules"));  // held from outside
    // The four are Icon, loaded through the scene's reference, and then Unused, data and rules.
    // The sweep below drops Unused and data, whose results nobody kept, which leaves 2.
    ASSERT_EQ(Resources::CachedCount(), 4u);
    int hookCalls = 0;
    Resources::AddUnloadUnusedHook([&] { ++hookCalls; });

    Resources::UnloadUnusedAssets();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(Resources::CachedCount(), 2u);
    EXPECT_TRUE(rules);
    auto* user = GameObject::Find("User")->GetComponent<Probe>();
    ASSERT_NE(user->Target, nullptr);  // the scene's field keeps the icon
    EXPECT_TRUE(Resources::IsAsset(user->Target));

    // Once the scene is gone, the icon is unused too.
    Write("Scenes/Empty.json", R"({"objects": []})");
    SceneManager::LoadScene("Empty");
    Application::Step();
    Resources::UnloadUnusedAssets();
    // Icon has now lost its only user, so the count goes from 2 to 1, and the handle still keeps
    // rules.
    EXPECT_EQ(Resources::CachedCount(), 1u);
    EXPECT_TRUE(rules);
}

TEST_F(ResourcesTest, UnloadAssetDestroysAndTheNextLoadReadsAgain) {
    Handle<GameObject> icon(Resources::Load<GameObject>("Prefabs/Icon"));
    ASSERT_TRUE(icon);
    // An explicit unload destroys the asset even though a handle refers to it, unlike the sweep
    // for unused assets. The handle then tests false, where a raw pointer would dangle.
    Resources::UnloadAsset(icon.Get());
    EXPECT_FALSE(icon);
    auto* again = Resources::Load<GameObject>("Prefabs/Icon");
    ASSERT_NE(again, nullptr);
    // A live object is not an asset; unloading it does nothing.
    GameObject* live = GameObject::Create("Live");
    Resources::UnloadAsset(live);
    EXPECT_EQ(GameObject::Find("Live"), live);
}

}  // namespace
}  // namespace mv::scenetest
