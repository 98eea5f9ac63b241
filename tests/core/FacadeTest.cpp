/*
 * Starts the application through its boot object and checks what stands afterwards: the managers
 * on the facade object, the settings copied into them and the objects that outlive a scene change.
 * Boot fields are handed over before the start, the entry component then brings up the facade, and
 * the facade adds its managers in the order of a static list. Later tests switch scenes to see
 * which objects stay, and count web requests and root objects to show that a run without bundles
 * makes neither requests nor a launcher window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "core/ConstManager.h"
#include "core/GameConst.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/Application.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "luabridge/LuaManager.h"
#include "support/ShellFixture.h"

namespace mv::test {
namespace {

class FacadeTest : public ShellFixture {};

TEST_F(FacadeTest, BootRegistersManagersInOrderAndCopiesSettings) {
    // The fields differ from one another in type on purpose: a flag, a text and an array, which
    // has to arrive in the manager as a vector of integers.
    Boot({{"LoadFromBundle", false}, {"Version", std::string("9.9.9")}, {"Events", Variant::Array{1, 2}}});
    GameFacade* f = Facade();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->gameObject()->name(), "Facade");
    EXPECT_FALSE(Input::multiTouchEnabled);
    EXPECT_EQ(Screen::sleepTimeout, SleepTimeout::NeverSleep);
    EXPECT_EQ(Application::targetFrameRate(), 30);

    // Managers sit on the facade object in registration order.
    std::vector<std::string> order;
    for (const auto& m : GameFacade::ManagerList()) order.push_back(m.name);
    // This stops the test before the list is indexed. The three managers checked below must come
    // first, and others may follow them.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], ManagerName::Const);
    EXPECT_EQ(order[1], ManagerName::Lua);
    EXPECT_EQ(order[2], ManagerName::Game);
    for (const auto& name : order) EXPECT_NE(f->FindManager(name), nullptr) << name;

    ConstManager* c = f->GetConstManager();
    EXPECT_EQ(c->Version, "9.9.9");
    EXPECT_EQ(c->Events, (std::vector<int>{1, 2}));
    EXPECT_FALSE(c->LoadFromBundle);
    EXPECT_TRUE(log->Contains("GameLogicManager Start"));
}

TEST_F(FacadeTest, AddManagerTwiceAddsNothingAndLookupsBehave) {
    Boot();
    GameFacade* f = Facade();
    // The returned pointer alone would not reveal a second component added beside the first, so
    // the number of components is compared as well.
    size_t before = f->gameObject()->components().size();
    auto* again = f->AddManager<ConstManager>(ManagerName::Const);
    EXPECT_EQ(again, f->GetConstManager());
    EXPECT_EQ(f->gameObject()->components().size(), before);

    // The two failures are kept apart: an unknown name gives null, while a known name asked for
    // with the wrong type throws. Callers that test for null do not catch the second case.
    EXPECT_EQ(f->GetManager<ConstManager>("NoSuchManager"), nullptr);
    EXPECT_THROW(f->GetManager<ConstManager>(ManagerName::Lua), std::bad_cast);
}

TEST_F(FacadeTest, BootObjectsSurviveSceneLoads) {
    Boot();
    for (const char* name : {"Facade", "EventSystem", "Canvas"}) {
        GameObject* go = GameObject::Find(name);
        ASSERT_NE(go, nullptr) << name;
        EXPECT_NE(go->scene(), nullptr);
    }
    WriteFile(game / "Scenes/Next.json", R"({"objects": [{"name": "Other"}]})");
    ASSERT_NO_THROW({
        SceneManager::SetSceneFolder(game / "Scenes");
        SceneManager::LoadScene("Next");
    });
    Frames(1);
    for (const char* name : {"Facade", "EventSystem", "Canvas", "Other"})
        EXPECT_NE(GameObject::Find(name), nullptr) << name;
    // The object that carried the entry component belongs to the old scene and goes with it. What
    // it started must therefore not depend on it after the boot.
    EXPECT_EQ(GameObject::Find("Boot"), nullptr);
}

// GameConst and KeepAlive keep their objects across scene loads; nothing else does.
TEST_F(FacadeTest, KeeperComponentsSurviveSceneLoads) {
    // The third object has no keeping component. It is the control: if it survived too, the test
    // would say nothing about the other two.
    WriteFile(game / "Scenes/First.json", R"({"objects": [
      {"name": "Const", "components": [{"type": "GameConst"}]},
      {"name": "Kept", "components": [{"type": "KeepAlive"}]},
      {"name": "Plain"}
    ]})");
    WriteFile(game / "Scenes/Next.json", R"({"objects": [{"name": "Other"}]})");
    SceneManager::SetSceneFolder(game / "Scenes");
    ASSERT_NO_THROW(SceneManager::LoadScene("First"));
    Frames(1);
    ASSERT_NO_THROW(SceneManager::LoadScene("Next"));
    Frames(1);
    GameObject* kept = GameObject::Find("Const");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetComponent<GameConst>(), nullptr);
    // The scene file gives the component no fields, so the default value is what is read here.
    EXPECT_EQ(kept->GetComponent<GameConst>()->Version, "no version");
    EXPECT_NE(GameObject::Find("Kept"), nullptr);
    EXPECT_EQ(GameObject::Find("Plain"), nullptr);
    EXPECT_NE(GameObject::Find("Other"), nullptr);
}

TEST_F(FacadeTest, MissingBootObjectsAreMadeAndLogged) {
    // The entry component is added to a world without the objects it looks for, and the boot has
    // to make them instead of stopping.
    GameObject::Create("Boot")->AddComponent<GameEntry>();
    ASSERT_NE(Facade(), nullptr);
    EXPECT_TRUE(log->Contains("no object \"Facade\""));
    EXPECT_NE(GameObject::Find("Canvas"), nullptr);
}

}  // namespace
}  // namespace mv::test

#include "engine/io/WebRequest.h"

namespace mv::test {
namespace {

TEST_F(FacadeTest, InPlaceRunStartsTheScriptsWithNoWindowAndNoRequest) {
    // The flag is set inside the function, so it proves that the function was called and not
    // merely that the file was read.
    Script("GameStart.lua", "function GameStart() requestsAtStart = true end\n");
    // The counter is static and may have been raised before this test, so the value after the boot
    // is compared with this one and not with zero.
    uint64_t sent = WebRequest::SentCount();
    Boot({{"LoadFromBundle", false}});
    Frames(1);
    EXPECT_EQ(Global("requestsAtStart"), Variant(true));
    EXPECT_EQ(WebRequest::SentCount(), sent);
    // Only the boot objects exist: no launcher window was made.
    std::vector<std::string> roots;
    for (Scene* s : SceneManager::LoadedScenes())
        for (GameObject* go : s->GetRootGameObjects()) roots.push_back(go->name());
    // Objects that survive scene loads live in a scene of their own. Without this step the facade
    // and the canvas would be missing from the list.
    if (Scene* kept = SceneManager::KeptScene())
        for (GameObject* go : kept->GetRootGameObjects()) roots.push_back(go->name());
    std::sort(roots.begin(), roots.end());
    // The complete list is compared, so one additional root object is enough to fail the test.
    // Sorting beforehand takes the order of the scenes out of the comparison.
    EXPECT_EQ(roots, (std::vector<std::string>{"Boot", "Canvas", "EventSystem", "Facade"}));
}

}  // namespace
}  // namespace mv::test
