/*
 * Drives GameObjects and components through whole frames and compares the callbacks they received,
 * in order, with an expected list. Recorder components append strings such as "a.Start" to a
 * journal held by the fixture. A test empties it with Take(), does one thing (runs a frame,
 * destroys, activates) and takes it again, so an expectation covers just the calls since the
 * previous one. Hooked and OnDestroyHook run a lambda inside a callback, for the tests that create
 * or destroy objects in mid-frame. Handles, not raw pointers, are asked about objects after their
 * teardown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "../EngineFixture.h"
#include "engine/core/EngineModule.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/Time.h"

namespace mv::test {
namespace {

using J = std::vector<std::string>;

class LifecycleTest : public EngineTest {
protected:
    // Attaches a Recorder so that its very first callback is already journalled. With the object
    // switched off, AddComponent leaves Awake pending; the journal pointer goes in, and restoring
    // the old state then delivers "a.Awake", "a.OnEnable" from inside this call. An object that
    // was inactive stays so and has journalled nothing yet. Enabled components already on an
    // active object get an extra OnDisable and OnEnable from the switch.
    Recorder* Add(GameObject* go, std::string tag = "") {
        // Recorder's Awake runs inside AddComponent, before we can hand it the journal.
        bool was = go->activeSelf();
        go->SetActive(false);
        auto* r = go->AddComponent<Recorder>();
        r->journal = &journal;
        r->tagName = std::move(tag);
        go->SetActive(was);
        return r;
    }
    // Hands out the entries so far and leaves an empty vector at the same address, so the pointers
    // held by recorders and tasks stay good.
    J Take() { return std::exchange(journal, {}); }
    J journal;
};

// A component that runs a callback from its Update.
class Hooked : public Component {
public:
    std::function<void(Hooked&)> onUpdate;
    int updates = 0;
    void Update() override {
        // Counted before the callback runs: the callback sees 1 in its first frame, and a call
        // that throws is still counted.
        ++updates;
        if (onUpdate) onUpdate(*this);
    }
};

// Overrides no callback, so it shows how a component is treated that has nothing to be called for.
// It also serves as the type that is added by name.
class LifecyclePlain : public Component {
public:
    MV_CLASS(LifecyclePlain, Component)
};
void LifecyclePlain::Declare(TypeBuilder<LifecyclePlain>&) {}

TEST_F(LifecycleTest, FirstFramesRunInDocumentedOrder) {
    auto* go = GameObject::Create("a");
    Add(go);
    // Awake and OnEnable have come from inside Add, with no frame run; Start waits for the first
    // frame.
    EXPECT_EQ(Take(), (J{"a.Awake", "a.OnEnable"}));
    Frame();
    EXPECT_EQ(Take(), (J{"a.Start", "a.Update", "a.LateUpdate", "a.OnGUI"}));
    Frame();
    EXPECT_EQ(Take(), (J{"a.Update", "a.LateUpdate", "a.OnGUI"}));
}

// The whole frame, the presentation phases included: input before the fixed steps,
// layout after LateUpdate, render after OnGUI, end-of-frame waits after render.
TEST_F(LifecycleTest, EveryPhaseOfAFrameRunsInDocumentedOrder) {
    std::vector<std::string> phases = {"Input", "Layout", "Render"};
    for (auto& name : phases) {
        FramePhase p = name == "Input" ? FramePhase::Input : name == "Layout" ? FramePhase::Layout : FramePhase::Render;
        // Each module journals its phase's name between the components' own entries, which is what
        // makes the order visible. The callback writes through this fixture, so the modules are
        // taken out again below, under the same names.
        EngineModules::Install(std::make_unique<FunctionModule>(
            "journal." + name, std::initializer_list<FramePhase>{p}, [this, name](FramePhase) { journal.push_back(name); },
            nullptr));
    }
    // The fixed step is as long as the frames run below, so once time is moving a frame holds one
    // fixed step. Game time starts with the first frame, which is why that one shows no
    // FixedUpdate.
    Time::set_fixedDeltaTime(1.0f / 60);
    auto* go = GameObject::Create("a");
    auto* r = Add(go);
    // The journal is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while the closure is a temporary that is gone after this statement. The task runs to
    // its first wait at once and adds nothing before the first frame ends.
    r->StartTask([](std::vector<std::string>* j) -> Task {
        for (;;) {
            co_await WaitForEndOfFrame();
            j->push_back("EndOfFrame");
        }
    }(&journal));
    // Drops the Awake and OnEnable entries that Add produced.
    Take();
    Frame(1.0 / 60);
    EXPECT_EQ(Take(), (J{"Input", "a.Start", "a.Update", "a.LateUpdate", "Layout", "a.OnGUI", "Render", "EndOfFrame"}));
    Frame(1.0 / 60);
    for (auto& name : phases) EngineModules::Uninstall("journal." + name);
    EXPECT_EQ(Take(),
              (J{"Input", "a.FixedUpdate", "a.Update", "a.LateUpdate", "Layout", "a.OnGUI", "Render", "EndOfFrame"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesOnFirstActivation) {
    auto* go = GameObject::Create("a");
    // Switched off by hand instead of through Add, because the test is about the time before the
    // first activation.
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    r->journal = &journal;
    Frame();
    EXPECT_TRUE(Take().empty());
    go->SetActive(true);
    EXPECT_EQ(Take(), (J{"a.Awake", "a.OnEnable"}));
    go->SetActive(false);
    go->SetActive(true);
    // Awake only once.
    EXPECT_EQ(Take(), (J{"a.OnDisable", "a.OnEnable"}));
}

TEST_F(LifecycleTest, DisabledComponentAwakesButGetsNoEnableOrUpdate) {
    auto* go = GameObject::Create("a");
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    r->journal = &journal;
    // Disabled while Awake is still pending, so that the activation below meets a component that
    // is off.
    r->set_enabled(false);
    go->SetActive(true);
    Frame();
    EXPECT_EQ(Take(), (J{"a.Awake"}));
    r->set_enabled(true);
    Frame();
    // Enabling later brings OnEnable at once, and Start comes in the frame after it, not with
    // Awake.
    EXPECT_EQ(Take(), (J{"a.OnEnable", "a.Start", "a.Update", "a.LateUpdate", "a.OnGUI"}));
}

TEST_F(LifecycleTest, DeactivatingParentDisablesWholeSubtree) {
    auto* parent = GameObject::Create("p");
    auto* child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    Add(parent);
    Add(child);
    Frame();
    Take();
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // activeSelf is the child's own flag, which the parent does not touch; activeInHierarchy also
    // takes the parents into account.
    EXPECT_TRUE(child->activeSelf());
    // Switching off goes from the parent down, the reverse of the children-first order in which
    // destruction disables.
    EXPECT_EQ(Take(), (J{"p.OnDisable", "c.OnDisable"}));
    Frame();
    EXPECT_TRUE(Take().empty());
    // A child that is itself inactive stays off when the parent comes back.
    child->SetActive(false);
    parent->SetActive(true);
    EXPECT_EQ(Take(), (J{"p.OnEnable"}));
}

TEST_F(LifecycleTest, ReparentingUnderInactiveParentDisables) {
    auto* off = GameObject::Create("off");
    off->SetActive(false);
    auto* go = GameObject::Create("a");
    Add(go);
    Take();
    // A new parent changes whether the object counts as active, so SetParent itself sends the
    // OnDisable or OnEnable, without waiting for a frame.
    go->transform()->SetParent(off->transform());
    EXPECT_EQ(Take(), (J{"a.OnDisable"}));
    go->transform()->SetParent(nullptr);
    EXPECT_EQ(Take(), (J{"a.OnEnable"}));
}

TEST_F(LifecycleTest, ObjectCreatedDuringUpdateStartsNextFrame) {
    auto* spawner = GameObject::Create("spawner");
    auto* h = spawner->AddComponent<Hooked>();
    h->onUpdate = [&](Hooked& self) {
        // Limited to the first update, since otherwise every frame would add another object.
        if (self.updates == 1) Add(GameObject::Create("new"));
    };
    Frame();
    // The new object wakes inside the Update that made it, but LateUpdate and OnGUI of this same
    // frame pass it by because it has not started.
    EXPECT_EQ(Take(), (J{"new.Awake", "new.OnEnable"}));
    Frame();
    EXPECT_EQ(Take(), (J{"new.Start", "new.Update", "new.LateUpdate", "new.OnGUI"}));
}

TEST_F(LifecycleTest, ObjectDestroyedDuringUpdateGetsNoFurtherCalls) {
    auto* victim = GameObject::Create("v");
    Add(victim);
    auto* killer = GameObject::Create("k");
    auto* h = killer->AddComponent<Hooked>();
    Handle<GameObject> hv(victim);
    h->onUpdate = [&](Hooked& self) {
        // The first frame lets both objects start and its entries are dropped. The kill happens in
        // the second, where the victim's Start no longer clutters the journal.
        if (self.updates == 2) Object::Destroy(hv.Get());
    };
    Frame();
    Take();
    Frame();
    // Killer runs after the victim in the Update list; the victim's LateUpdate and
    // OnGUI are skipped and its teardown follows at the end of the frame.
    EXPECT_EQ(Take(), (J{"v.Update", "v.OnDisable", "v.OnDestroy"}));
    EXPECT_TRUE(hv.IsNull());
    Frame();
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, DestroyIsDeferredAndHandlesReadNullAfter) {
    auto* go = GameObject::Create("a");
    auto* r = Add(go);
    Handle<GameObject> hg(go);
    Handle<Recorder> hr(r);
    Object::Destroy(go);
    // The mark is set at once on the object and its components, and lookups by name or type skip
    // them from then on. The memory stays until the end of the frame, so the handle is not null
    // yet and the raw pointers can still be used here.
    EXPECT_TRUE(go->IsDestroying());
    EXPECT_TRUE(r->IsDestroying());
    EXPECT_FALSE(hg.IsNull());
    EXPECT_EQ(GameObject::Find("a"), nullptr);
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    Frame();
    EXPECT_TRUE(hg.IsNull());
    EXPECT_TRUE(hr.IsNull());
    // WasSet tells a handle whose object has gone from one that never pointed at anything.
    EXPECT_TRUE(hg.WasSet());
}

TEST_F(LifecycleTest, DestroyRunsDisableThenDestroyChildrenFirst) {
    auto* p = GameObject::Create("p");
    auto* c = GameObject::Create("c");
    auto* g = GameObject::Create("g");
    c->transform()->SetParent(p->transform());
    g->transform()->SetParent(c->transform());
    Add(p);
    Add(c);
    Add(g);
    Take();
    Handle<GameObject> hg(g);
    // Does the whole teardown before it returns, so no frame is needed.
    Object::DestroyImmediate(p);
    // Two passes over the tree, each deepest first: all three are disabled before the first
    // OnDestroy runs, so an OnDestroy meets no object of the tree that is still enabled.
    EXPECT_EQ(Take(), (J{"g.OnDisable", "c.OnDisable", "p.OnDisable", "g.OnDestroy", "c.OnDestroy", "p.OnDestroy"}));
    EXPECT_TRUE(hg.IsNull());
    EXPECT_TRUE(ObjectLifetime::Roots().empty());
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheObject) {
    auto* go = GameObject::Create("a");
    auto* r = Add(go);
    go->AddComponent<LifecyclePlain>();
    Take();
    Object::Destroy(r);
    Frame();
    EXPECT_EQ(Take(), (J{"a.OnDisable", "a.OnDestroy"}));  // destroyed before its Start
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_NE(go->GetComponent<LifecyclePlain>(), nullptr);
    EXPECT_EQ(go->components().size(), 2u);  // Transform + LifecyclePlain
}

// OnDestroy is the counterpart of Awake. This component never woke, so it is removed without a
// call.
TEST_F(LifecycleTest, NeverActiveComponentGetsNoOnDestroy) {
    auto* go = GameObject::Create("a");
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    r->journal = &journal;
    Object::Destroy(go);
    Frame();
    EXPECT_TRUE(Take().empty());
}

// Runs a callback from OnDestroy.
class OnDestroyHook : public Component {
public:
    std::function<void()> fn;
    void OnDestroy() override {
        if (fn) fn();
    }
};

TEST_F(LifecycleTest, TeardownSurvivesCallbacksThatDestroyAndCreate) {
    auto* p = GameObject::Create("p");
    auto* c1 = GameObject::Create("c1");
    auto* c2 = GameObject::Create("c2");
    auto* other = GameObject::Create("other");
    c1->transform()->SetParent(p->transform());
    c2->transform()->SetParent(p->transform());
    // The lambdas below go through handles because their targets may be gone by the time they run,
    // when a raw pointer would dangle.
    Handle<GameObject> hc2(c2), hother(other);
    // c1's OnDestroy releases its sibling at once and an unrelated object, and
    // makes a new object; the parent's teardown must cope with all of it.
    c1->AddComponent<OnDestroyHook>()->fn = [&] {
        Object::DestroyImmediate(hc2.Get());
        Object::DestroyImmediate(hother.Get());
        Add(GameObject::Create("late"));
    };
    // p destroys itself again from its own OnDestroy: a no-op.
    Handle<GameObject> hp(p);
    p->AddComponent<OnDestroyHook>()->fn = [&] { Object::DestroyImmediate(hp.Get()); };
    // Deferred, so the nested destroys and the creation take place while the teardown at the end
    // of the frame is going on.
    Object::Destroy(p);
    Frame();
    EXPECT_TRUE(hp.IsNull());
    EXPECT_TRUE(hc2.IsNull());
    EXPECT_TRUE(hother.IsNull());
    ASSERT_NE(GameObject::Find("late"), nullptr);
    // The one root left is the object created during the teardown.
    EXPECT_EQ(ObjectLifetime::Roots().size(), 1u);
    // "late" was made after this frame's phases had passed, so its Start belongs to this second
    // frame. The entries before it date from Add.
    Frame();
    EXPECT_EQ(Take(), (J{"late.Awake", "late.OnEnable", "late.Start", "late.Update", "late.LateUpdate", "late.OnGUI"}));
}

TEST_F(LifecycleTest, DestroyingTransformIsRefused) {
    auto* go = GameObject::Create("a");
    // The request is turned down with a log entry, and the object it belongs to is not marked
    // either.
    Object::Destroy(go->transform());
    Frame();
    EXPECT_FALSE(go->IsDestroying());
    EXPECT_TRUE(log->Contains("Destroying the transform component is not permitted"));
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForGameTime) {
    auto* go = GameObject::Create("a");
    Handle<GameObject> h(go);
    Frame();  // time starts with the first frame
    // Game time after the request goes 0.2, 0.4, 0.6: the object outlives two frames and goes in
    // the third, the first to pass 0.5.
    Object::Destroy(go, 0.5f);
    Frame(0.2);
    Frame(0.2);
    EXPECT_FALSE(h.IsNull());
    Frame(0.2);
    EXPECT_TRUE(h.IsNull());
}

TEST_F(LifecycleTest, OnlyOverridingComponentsJoinUpdateList) {
    auto* go = GameObject::Create("a");
    go->AddComponent<LifecyclePlain>();
    go->AddComponent<Hooked>();
    EXPECT_EQ(ObjectLifetime::ListSize(Hook::Update), 0u);  // not started yet
    Frame();
    EXPECT_EQ(ObjectLifetime::ListSize(Hook::Update), 1u);
    // Hooked overrides Update alone, so starting it adds nothing to the list of another callback.
    EXPECT_EQ(ObjectLifetime::ListSize(Hook::LateUpdate), 0u);
}

TEST_F(LifecycleTest, ExceptionInUpdateIsLoggedAndFrameGoesOn) {
    auto* a = GameObject::Create("a");
    auto* h = a->AddComponent<Hooked>();
    h->onUpdate = [](Hooked&) { throw std::runtime_error("boom"); };
    auto* b = GameObject::Create("b");
    auto* h2 = b->AddComponent<Hooked>();
    Frame();
    Frame();
    // The throwing component was created first and is called first, so this count shows that the
    // rest of the list still ran. It also stays in the list: it is called, and logged, again in
    // the second frame.
    EXPECT_EQ(h2->updates, 2);
    EXPECT_EQ(h->updates, 2);
    EXPECT_EQ(log->Count("boom"), 2u);
}

TEST_F(LifecycleTest, FindSkipsInactiveAndFollowsPaths) {
    auto* root = GameObject::Create("root");
    auto* mid = GameObject::Create("mid");
    auto* leaf = GameObject::Create("leaf");
    mid->transform()->SetParent(root->transform());
    leaf->transform()->SetParent(mid->transform());
    // A bare name or a relative path may match at any depth; a leading slash ties the path to a
    // root object, so "/mid" finds nothing.
    EXPECT_EQ(GameObject::Find("leaf"), leaf);
    EXPECT_EQ(GameObject::Find("root/mid/leaf"), leaf);
    EXPECT_EQ(GameObject::Find("/root/mid"), mid);
    EXPECT_EQ(GameObject::Find("/mid"), nullptr);
    EXPECT_EQ(GameObject::Find("mid/leaf"), leaf);
    mid->SetActive(false);
    // The leaf's own flag is still on, but an inactive parent is enough to hide it.
    EXPECT_EQ(GameObject::Find("leaf"), nullptr);
    EXPECT_EQ(root->transform()->Find("mid/leaf"), leaf->transform());  // Transform::Find sees inactive ones
    EXPECT_EQ(GameObject::Find(""), nullptr);
}

TEST_F(LifecycleTest, AddComponentByNameUsesRegistry) {
    TypeRegistry::Register<LifecyclePlain>();
    auto* go = GameObject::Create("a");
    EXPECT_NE(go->AddComponent("LifecyclePlain"), nullptr);
    EXPECT_EQ(go->GetComponent("LifecyclePlain"), go->GetComponent<LifecyclePlain>());
    // An unregistered name gives null and a log entry, not an exception.
    EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);
    EXPECT_TRUE(log->Contains("unknown component type NoSuchType"));
}

TEST_F(LifecycleTest, FocusPauseAndQuitReachActiveComponents) {
    auto* a = GameObject::Create("a");
    Add(a);
    auto* off = GameObject::Create("off");
    Add(off);
    off->SetActive(false);
    Frame();
    Take();
    Application::SetFocus(false);
    Application::SetFocus(false);  // no change, no second call
    Application::SetPause(true);
    Application::SetPause(false);
    Application::SetFocus(true);
    // These calls arrive from inside the setters, with no frame in between, and the object that is
    // switched off gets none.
    EXPECT_EQ(Take(), (J{"a.Focus(false)", "a.Pause(true)", "a.Pause(false)", "a.Focus(true)"}));
    Application::Quit();
    // Quit is a request: the running frame goes through its phases first and the Quit callback
    // comes last. After that Step returns false and calls nothing.
    Frame();
    EXPECT_EQ(Take(), (J{"a.Update", "a.LateUpdate", "a.OnGUI", "a.Quit"}));
    EXPECT_TRUE(Application::hasQuit());
    EXPECT_FALSE(Application::Step());
    EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace mv::test
