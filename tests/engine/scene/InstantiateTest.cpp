// Templates from the resource folder and Object::Instantiate: deep copies,
// references remapped into the copy, wake order, fields and defaults.
#include "SceneFixture.h"
#include "engine/scene/SceneLoadError.h"

namespace mv::scenetest {
namespace {

class InstantiateTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Card is a tree of four objects whose references run in several directions. The root's
        // Target and Peer point down to Gem and Frame, Frame's Peer points back up to the root,
        // Targets holds the root itself and a second template, and Anything names Card by its
        // resource path. Back is inactive, so its Probe should stay out of the event lists.
        Write("Resources/Prefabs/Card.json", R"({"name": "Card", "tag": "Card", "layer": 3,
          "transform": {"localPosition": [5, 0, 0]},
          "components": [{"type": "Probe", "Count": 2, "Target": {"ref": "Card/Frame/Gem"},
                          "Peer": {"ref": "Card/Frame"}, "Targets": [{"ref": "Card"}, {"resource": "Prefabs/Icon"}],
                          "Anything": {"resource": "Prefabs/Card"}},
                         {"type": "Marker", "Note": "root"}],
          "children": [
            {"name": "Frame", "components": [{"type": "Probe", "Label": "frame", "Peer": {"ref": "Card"}}],
             "children": [{"name": "Gem", "components": [{"type": "Marker", "Note": "gem"}]}]},
            {"name": "Back", "active": false, "components": [{"type": "Probe"}]}]})");
        Write("Resources/Prefabs/Icon.json", R"({"name": "Icon", "components": [{"type": "Marker"}]})");
    }
};

TEST_F(InstantiateTest, TemplatesAreCachedAndNeverWake) {
    auto* card = Resources::Load<GameObject>("Prefabs/Card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Resources::Load("Prefabs/Card"), card);
    // Empty and "." segments are dropped before the cache is consulted, so this spelling finds the
    // same entry instead of building a second template.
    EXPECT_EQ(Resources::Load("Prefabs//./Card"), card);
    // The object's own flag is on, as for any object authored without "active". What keeps a
    // template dormant is that it belongs to no scene, which is why activeInHierarchy is false
    // further down.
    EXPECT_TRUE(card->activeSelf());
    EXPECT_EQ(card->scene(), nullptr);
    EXPECT_EQ(GameObject::Find("Card"), nullptr);
    // A whole frame runs before the events are read, so a wake-up that was merely postponed would
    // show as well.
    Application::Step();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    // Touching a template does not bring it to life either.
    EXPECT_FALSE(card->activeInHierarchy());
    card->SetActive(false);
    card->SetActive(true);
    // In a live scene this would wake the Probe on Back, and the added Marker below would log its
    // Awake at once.
    card->transform()->Find("Back")->gameObject()->SetActive(true);
    card->AddComponent<Marker>();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    // A template referring to itself gets itself.
    EXPECT_EQ(card->GetComponent<Probe>()->Anything.AsObject(), card);
}

TEST_F(InstantiateTest, CopyIsDeepWithReferencesRemappedIntoTheCopy) {
    auto* card = Resources::Load<GameObject>("Prefabs/Card");
    auto* icon = Resources::Load<GameObject>("Prefabs/Icon");
    GameObject* table = GameObject::Create("Table");
    auto* copy = Object::Instantiate(card, table->transform());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, card);
    EXPECT_EQ(copy->transform()->parent(), table->transform());
    EXPECT_EQ(copy->scene(), SceneManager::GetActiveScene());
    // Only the name of the copied root gets the suffix. References are already object pointers by
    // now, so the new name does not disturb paths such as "Card/Frame/Gem" in the file.
    EXPECT_EQ(copy->name(), "Card(Clone)");
    EXPECT_EQ(copy->tag(), "Card");
    EXPECT_EQ(copy->layer(), 3);
    EXPECT_EQ(copy->transform()->localPosition(), (Vector3{5, 0, 0}));

    auto* p = copy->GetComponent<Probe>();
    GameObject* frame = copy->transform()->Find("Frame")->gameObject();
    GameObject* gem = copy->transform()->Find("Frame/Gem")->gameObject();
    EXPECT_EQ(p->Count, 2);
    EXPECT_EQ(p->Label, "none");  // the default, copied
    EXPECT_EQ(p->Target, gem);
    // Peer is a handle to a component, not to an object, so the remapping has to match components
    // of the template with those of the copy too.
    EXPECT_EQ(p->Peer.Get(), frame->GetComponent<Probe>());
    ASSERT_EQ(p->Targets.size(), 2u);
    EXPECT_EQ(p->Targets[0], copy);  // inside the tree: the copy
    EXPECT_EQ(p->Targets[1], icon);  // outside it: unchanged
    // The file names Card here by resource and not by "ref", yet it is remapped all the same. What
    // counts is whether the object pointed at lies in the copied tree, not how the reference was
    // written.
    EXPECT_EQ(p->Anything.AsObject(), copy);
    // The root points to Frame and Frame points to the root, so both copies must exist before both
    // references can be set.
    EXPECT_EQ(frame->GetComponent<Probe>()->Peer.Get(), p);
    EXPECT_EQ(gem->GetComponent<Marker>()->Note, "gem");
    EXPECT_FALSE(copy->transform()->Find("Back")->gameObject()->activeSelf());

    // Changing the copy leaves the template alone.
    p->Count = 99;
    EXPECT_EQ(card->GetComponent<Probe>()->Count, 2);
    EXPECT_EQ(card->GetComponent<Probe>()->Target, card->transform()->Find("Frame/Gem")->gameObject());
}

TEST_F(InstantiateTest, CopyWakesInTreeOrderWithFieldsSetFirst) {
    auto* card = Resources::Load<GameObject>("Prefabs/Card");
    auto* copy = Object::Instantiate(card);
    // The root wakes before its children, and components wake in the order of the file. One
    // component gets Awake and OnEnable before the next one starts, so the root's Marker comes
    // after both Probe entries. Back is inactive and adds nothing.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake Card(Clone)", "OnEnable Card(Clone)", "Marker.Awake Card(Clone)",
                                                      "Awake Frame", "OnEnable Frame", "Marker.Awake Gem"}));
    // The template's 2 differs from the default 7 and from the initial -100, so this value proves
    // the fields were copied before Awake ran.
    EXPECT_EQ(copy->GetComponent<Probe>()->countAtAwake, 2);
    EXPECT_EQ(copy->transform()->parent(), nullptr);
    EXPECT_EQ(copy->scene(), SceneManager::GetActiveScene());
}

TEST_F(InstantiateTest, CopiesOfLiveObjectsAndComponents) {
    auto* card = Object::Instantiate(Resources::Load<GameObject>("Prefabs/Card"));
    // Drops the entries from waking the first copy, so that the list checked below holds those of
    // the second copy alone.
    TakeEvents();
    Probe* frameProbe = card->transform()->Find("Frame")->gameObject()->GetComponent<Probe>();
    frameProbe->Label = "edited";
    // Copying a component copies its whole object with the children beneath it, and the result is
    // the matching component on the new object.
    Probe* copyProbe = Object::Instantiate(frameProbe);
    ASSERT_NE(copyProbe, nullptr);
    EXPECT_NE(copyProbe, frameProbe);
    EXPECT_EQ(copyProbe->Label, "edited");
    EXPECT_EQ(copyProbe->gameObject()->name(), "Frame(Clone)");
    // Its reference pointed outside the copied subtree, so it still does.
    EXPECT_EQ(copyProbe->Peer.Get(), card->GetComponent<Probe>());
    // Gem keeps its plain name because it is a child in the copied tree. The root of the first
    // copy adds no entry, since the copying starts at Frame.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake Frame(Clone)", "OnEnable Frame(Clone)", "Marker.Awake Gem"}));

    // An inactive original gives a dormant copy.
    GameObject* back = card->transform()->Find("Back")->gameObject();
    GameObject* backCopy = Object::Instantiate(back);
    EXPECT_FALSE(backCopy->activeSelf());
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    // The cast gives the null pointer an object type to pass. A null original yields null and does
    // not throw.
    EXPECT_EQ(Object::Instantiate(static_cast<Object*>(nullptr)), nullptr);
}

TEST_F(InstantiateTest, BrokenTemplatesReportAndGiveNull) {
    Write("Resources/Bad/Syntax.json", "{\"name\": \"X\"\n\"components\": []}");
    Write("Resources/Bad/Type.json", R"({"name": "X", "components": [{"type": "Nope"}]})");
    EXPECT_EQ(Resources::Load("Bad/Syntax"), nullptr);
    // The comma after "X" is missing, so the parser stops at the key on the second line. With its
    // quotes "components" takes up columns 1 to 12, and the position given is the end of that
    // token.
    EXPECT_TRUE(log_->Contains("Resources/Bad/Syntax.json:2:12: invalid JSON")) << log_->Texts().back();
    // Load writes the problem to the log and returns null, while LoadObject throws it as a
    // SceneLoadError. The explicit failure after the call catches the case where nothing is
    // thrown.
    try {
        Resources::LoadObject("Bad/Type");
        ADD_FAILURE() << "no error";
    } catch (const SceneLoadError& e) {
        EXPECT_STREQ(e.what(), "Resources/Bad/Type.json: unknown component type \"Nope\" on object \"X\"");
    }
    // Neither failure leaves an entry behind, so a later load of the same path reads the file
    // again.
    EXPECT_EQ(Resources::CachedCount(), 0u);
}

TEST_F(InstantiateTest, AFailedTemplateTakesTheTemplatesThatReferToItAlong) {
    // A -> B -> A, and A fails after B has been read: B must not keep a
    // reference into A's destroyed tree.
    Write("Resources/Loop/A.json", R"({"name": "A", "components": [
        {"type": "Probe", "Target": {"resource": "Loop/B"}}, {"type": "Nope"}]})");
    // B has no mistake of its own. Its Target leads back to A while A is still being read, so it
    // receives a pointer to an unfinished tree.
    Write("Resources/Loop/B.json", R"({"name": "B", "components": [{"type": "Probe", "Target": {"resource": "Loop/A"}}]})");
    EXPECT_EQ(Resources::Load("Loop/A"), nullptr);
    EXPECT_EQ(Resources::CachedCount(), 0u);
    // Fixed, the pair loads and each points at the other.
    Write("Resources/Loop/A.json", R"({"name": "A", "components": [{"type": "Probe", "Target": {"resource": "Loop/B"}}]})");
    // No failure is remembered for the path, so the rewritten file is read afresh.
    auto* a = Resources::Load<GameObject>("Loop/A");
    ASSERT_NE(a, nullptr);
    auto* b = a->GetComponent<Probe>()->Target;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetComponent<Probe>()->Target, a);
    // Loading A has already cached B, so asking for B by name returns the object A points at and
    // not a second one.
    EXPECT_EQ(Resources::Load("Loop/B"), b);
}

}  // namespace
}  // namespace mv::scenetest
