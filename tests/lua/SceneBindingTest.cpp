// Scenes, resources and Instantiate as scripts use them through the bindings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneManager.h"
#include "lua/LuaFixture.h"

namespace mv::test {
namespace {

// Gives a test its own small set of scenes and resources on disk, so the bindings load real files.
class SceneBindingTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mv-scene-lua-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        game_ = tmpl;
        Write("Scenes/Town.json", R"({"objects": [{"name": "Gate"}]})");
        Write("Scenes/Road.json", R"({"objects": [{"name": "Sign"}]})");
        Write("Resources/Prefabs/Coin.json", R"({"name": "Coin", "children": [{"name": "Shine"}]})");
        Write("Resources/Texts/hello.txt", "hi there");
        SceneManager::SetSceneFolder(game_ / "Scenes");
        // A scene's place in this list is its build index: Town is 0 and Road is 1, which the
        // tests rely on when they load by number.
        SceneManager::SetBuildList({"Town", "Road"});
        Resources::SetRoot(game_ / "Resources");
    }
    void TearDown() override {
        LuaTest::TearDown();
        // With an error code remove_all reports a failure instead of throwing, so a cleanup
        // problem can't break the teardown.
        std::error_code ec;
        std::filesystem::remove_all(game_, ec);
    }
    void Write(const std::string& rel, const std::string& text) {
        auto p = game_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::filesystem::path game_;
};

TEST_F(SceneBindingTest, LoadSceneAndTheActiveScenesName) {
    // Loads by name and by index, then tries a path that leaves the scene folder. The refused load
    // returns false and leaves Road active.
    Run(R"(
        local SM = Engine.SceneManager
        assert(SM.LoadScene('Town') == true)
        local s = SM.GetActiveScene()
        assert(s.name == 'Town' and s.buildIndex == 0, s.name)
        assert(Engine.GameObject.Find('Gate') ~= nil)
        assert(SM.LoadScene(1) == true and SM.GetActiveScene().name == 'Road')
        assert(SM.LoadScene('../etc') == false)
        assert(SM.GetActiveScene().name == 'Road')
    )");
    EXPECT_TRUE(log->Contains("invalid scene name \"../etc\""));
}

TEST_F(SceneBindingTest, LoadSceneAsyncCompletesOverFrames) {
    // op is a global because the second Run is a separate chunk and couldn't see a local. Right
    // after the call nothing has been loaded; the work is left to the coming frame.
    Run(R"(
        op = Engine.SceneManager.LoadSceneAsync('Road')
        assert(op.isDone == false and op.progress == 0)
    )");
    Application::Step();
    Run(R"(
        assert(op.isDone == true and op.progress == 1)
        assert(Engine.SceneManager.GetActiveScene().name == 'Road')
    )");
}

TEST_F(SceneBindingTest, ResourcesLoadAndObjectInstantiate) {
    // The loaded prefab serves as a template: Instantiate returns a different object, marks its
    // name with '(Clone)' and copies the child 'Shine' along. Without a parent argument the copy
    // sits at the root and is active. A missing resource gives nil, not an error.
    Run(R"(
        local t = Engine.Resources.Load('Prefabs/Coin')
        assert(t ~= nil and t.name == 'Coin')
        assert(Engine.Resources.Load('Prefabs/Missing') == nil)
        assert(Engine.Resources.LoadText('Texts/hello') == 'hi there')
        local parent = Engine.GameObject('Purse')
        local c = Engine.Object.Instantiate(t, parent.transform)
        assert(c ~= t and c.name == 'Coin(Clone)', c.name)
        assert(c.transform.parent == parent.transform)
        assert(c.transform:Find('Shine') ~= nil)
        local loose = Engine.Object.Instantiate(t)
        assert(loose.transform.parent == nil and loose.activeInHierarchy)
    )");
}

}  // namespace
}  // namespace mv::test
