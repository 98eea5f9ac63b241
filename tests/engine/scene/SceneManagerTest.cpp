// Scene switching: single mode, kept objects, hooks, the build list and
// asynchronous loads over frames.
#include "SceneFixture.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"

namespace mv::scenetest {
namespace {

// Marks its object to survive scene loads as it wakes, as boot objects do.
class Keeper : public Component {
public:
    MV_CLASS(Keeper, Component)
    void Awake() override { GameObject::DontDestroyOnLoad(gameObject()); }
};
void Keeper::Declare(TypeBuilder<Keeper>& t) { t.Module("Test"); }

// Gives each test two small scene files and a build list naming them. Facade carries a Keeper, so
// it leaves Boot as soon as it wakes; Logo and its child Glow stay behind and share Boot's fate
// when another scene replaces it.
class SceneManagerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Keeper must be registered before Boot is loaded, because the scene file refers to the
        // component by its type name.
        TypeRegistry::Register<Keeper>();
        Write("Scenes/Boot.json", R"({"objects": [
          {"name": "Facade", "components": [{"type": "Keeper"}, {"type": "Probe"}]},
          {"name": "Logo", "components": [{"type": "Probe"}], "children": [{"name": "Glow"}]}]})");
        Write("Scenes/Battle.json", R"({"objects": [{"name": "Arena", "components": [{"type": "Probe"}]}]})");
        // The order sets the build indexes: Boot is 0, Battle is 1, and 2 is the first index out
        // of range.
        SceneManager::SetBuildList({"Boot", "Battle"});
    }
    // Kept objects do not show up here, since they are roots of KeptScene and no longer of the
    // scene that was loaded.
    static std::vector<std::string> RootNames(Scene* s) {
        std::vector<std::string> out;
        for (GameObject* go : s->GetRootGameObjects()) out.push_back(go->name());
        return out;
    }
};

TEST_F(SceneManagerTest, SingleModeReplacesTheSceneAndKeepsMarkedObjects) {
    SceneManager::LoadScene(SceneManager::BootScene());
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Boot");
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 0);
    // Handles test false once their object is destroyed, so they can still be asked after the
    // switch, when a raw pointer could not.
    Handle<GameObject> facade(GameObject::Find("Facade"));
    Handle<GameObject> logo(GameObject::Find("Logo"));
    Handle<GameObject> glow(GameObject::Find("Glow"));
    ASSERT_TRUE(facade && logo && glow);
    EXPECT_EQ(facade->scene(), SceneManager::KeptScene());
    EXPECT_EQ(RootNames(SceneManager::GetActiveScene()), std::vector<std::string>{"Logo"});
    Application::Step();
    // Drops the events from loading Boot, so the later list holds just what the switch caused.
    TakeEvents();

    SceneManager::LoadScene("Battle");
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 1);
    // The old scene's objects go at the end of the frame.
    EXPECT_EQ(GameObject::Find("Logo"), nullptr);
    // Find already misses Logo before this step, but the object still exists; the step runs the
    // delayed destruction that empties the handles, Glow's along with its parent's.
    Application::Step();
    EXPECT_FALSE(logo);
    EXPECT_FALSE(glow);
    ASSERT_TRUE(facade);
    // Comparing pointers shows that Facade is the same instance as before, not one created again.
    EXPECT_EQ(GameObject::Find("Facade"), facade.Get());
    EXPECT_NE(GameObject::Find("Arena"), nullptr);
    auto events = TakeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "OnDestroy Logo"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "OnDestroy Facade"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Awake Arena"), events.end());
}

TEST_F(SceneManagerTest, HooksRunAfterTheNewObjectsWoke) {
    std::vector<std::string> seen;
    // The hook notes how many events were logged when it ran. Arena's Probe logs Awake and
    // OnEnable, hence "after 2 events"; a hook called before the objects woke would have noted 0.
    int id = SceneManager::AddSceneLoadedHook([&](Scene& s) {
        seen.push_back(s.name() + " after " + std::to_string(Events().size()) + " events");
    });
    SceneManager::LoadScene("Battle");
    EXPECT_EQ(seen, std::vector<std::string>{"Battle after 2 events"});
    SceneManager::RemoveSceneLoadedHook(id);
    SceneManager::LoadScene("Boot");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SceneManagerTest, LoadByBuildIndexAndOutOfRange) {
    SceneManager::LoadScene(1);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
    // Two entries make 0 and 1 the valid indexes. One past the end and a negative index both
    // throw, and the active scene stays Battle.
    EXPECT_THROW(SceneManager::LoadScene(2), SceneLoadError);
    EXPECT_THROW(SceneManager::LoadScene(-1), SceneLoadError);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
}

TEST_F(SceneManagerTest, AsyncLoadCompletesInALaterFrame) {
    SceneManager::LoadScene("Boot");
    // The call only queues the load: until a frame runs, progress is 0 and Boot stays active.
    auto op = SceneManager::LoadSceneAsync("Battle");
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(op->progress(), 0.0f);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Boot");
    Application::Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(op->progress(), 1.0f);
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
    Application::Step();
    EXPECT_EQ(GameObject::Find("Logo"), nullptr);
    EXPECT_NE(GameObject::Find("Facade"), nullptr);
}

TEST_F(SceneManagerTest, AsyncLoadWaitsForActivationAndKeepsOrder) {
    SceneManager::LoadScene("Boot");
    auto first = SceneManager::LoadSceneAsync("Battle");
    // With activation held back, the load stops at progress 0.9 and isDone stays false, however
    // many frames pass.
    first->set_allowSceneActivation(false);
    // This one may activate freely, yet it waits behind the first, because loads finish in the
    // order they were asked for.
    auto second = SceneManager::LoadSceneAsync("Boot");
    // One step completes a load that is not held, so three show that the hold is what keeps both
    // pending.
    for (int i = 0; i < 3; ++i) Application::Step();
    EXPECT_FALSE(first->isDone());
    EXPECT_FLOAT_EQ(first->progress(), 0.9f);
    EXPECT_FALSE(second->isDone());
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Boot");
    // Read but not switched in: its objects are not findable yet.
    EXPECT_EQ(GameObject::Find("Arena"), nullptr);

    std::vector<std::string> order;
    SceneManager::AddSceneLoadedHook([&](Scene& s) { order.push_back(s.name()); });
    first->set_allowSceneActivation(true);
    // Releasing the first lets both finish in a single step, and the hook sees Battle switched in
    // before Boot.
    Application::Step();
    EXPECT_TRUE(first->isDone());
    EXPECT_TRUE(second->isDone());
    EXPECT_EQ(order, (std::vector<std::string>{"Battle", "Boot"}));
}

// A kept object's task waits for the switch, as the launch pipeline does.
Task SwitchAndNote(std::string name, std::vector<std::string>* notes) {
    // The name is taken by value, so it lives in the coroutine across the wait. The notes pointer
    // is not owned: the caller's vector must outlive the task.
    auto op = SceneManager::LoadSceneAsync(name);
    co_await op;
    notes->push_back(SceneManager::GetActiveScene()->name() + " at frame " + std::to_string(Time::frameCount()));
}

TEST_F(SceneManagerTest, TaskAwaitingAnAsyncLoadResumesAfterTheSwitch) {
    SceneManager::LoadScene("Boot");
    std::vector<std::string> notes;
    // Facade owns the task because it survives the switch; Logo would be destroyed along with
    // Boot.
    GameObject::Find("Facade")->GetComponent<Probe>()->StartTask(SwitchAndNote("Battle", &notes));
    // Stops at the first note, and gives up after three frames so that a task that never resumes
    // fails the check instead of hanging.
    for (int i = 0; i < 3 && notes.empty(); ++i) Application::Step();
    EXPECT_EQ(notes, std::vector<std::string>{"Battle at frame 1"});
}

TEST_F(SceneManagerTest, AsyncFailureCompletesWithTheErrorAndKeepsTheScene) {
    SceneManager::LoadScene("Boot");
    // The array and the object are never closed, so reading this scene fails in the parser.
    Write("Scenes/Broken.json", "{\"objects\": [");
    auto op = SceneManager::LoadSceneAsync("Broken");
    Application::Step();
    // A failed load also counts as done, so code polling isDone does not wait forever; failed()
    // tells the two outcomes apart.
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->failed());
    EXPECT_NE(op->error().find("Scenes/Broken.json:1:"), std::string::npos) << op->error();
    EXPECT_TRUE(log_->Contains("Scenes/Broken.json:1:"));
    // The failure comes before any switch, so Boot and its objects remain in place.
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Boot");
    EXPECT_NE(GameObject::Find("Logo"), nullptr);
}

TEST_F(SceneManagerTest, NewObjectsGoToTheActiveScene) {
    // There is an active scene even before the first load, so new objects have somewhere to go.
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Untitled");
    SceneManager::LoadScene("Battle");
    GameObject* made = GameObject::Create("Made");
    EXPECT_EQ(made->scene(), SceneManager::GetActiveScene());
    SceneManager::LoadScene("Boot");
    // Taking the handle after the load still works, because Battle's objects live until the step
    // below destroys them.
    Handle<GameObject> h(made);
    Application::Step();
    EXPECT_FALSE(h);
}

}  // namespace
}  // namespace mv::scenetest
