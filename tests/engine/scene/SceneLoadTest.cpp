// Reading scene files: values of every kind through the declarations,
// references, and every error with its message.
#include <cmath>

#include "SceneFixture.h"
#include "engine/scene/SceneLoadError.h"

namespace mv::scenetest {
namespace {

class SceneLoadTest : public SceneTest {
protected:
    // Loads a one-scene file and returns the error text ("" on success).
    std::string LoadError(const std::string& name, const std::string& text) {
        // A successful load leaves the new scene active. Only SceneLoadError is turned into text;
        // another kind of exception escapes and fails the test.
        Write("Scenes/" + name + ".json", text);
        try {
            SceneManager::LoadScene(name);
        } catch (const SceneLoadError& e) {
            return e.what();
        }
        return "";
    }
    // Looks at the top-level objects of the active scene and returns the first with this name. It
    // gives null if there is none, and many callers use the result unchecked, so the name must be
    // in the file just loaded.
    static GameObject* Root(const std::string& name) {
        for (GameObject* go : SceneManager::GetActiveScene()->GetRootGameObjects())
            if (go->name() == name) return go;
        return nullptr;
    }
};

// The tolerance is absolute, which suits colour channels between 0 and 1 and angles in degrees.
// Neither is sure to come back bit for bit after conversion.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-4f; }

TEST_F(SceneLoadTest, FieldsTakeAuthoredValuesOrTheirDefaultsBeforeAwake) {
    // Object A uses the different spellings a value may have: vectors as arrays or as objects with
    // named parts, a colour as hex digits, rotations as three angles and an enumeration by name.
    // Object B gives nothing but the component type, so its Probe shows the defaults.
    Write("Scenes/Main.json", R"({"objects": [
      {"name": "A", "tag": "Player", "layer": 5,
       "transform": {"localPosition": [1, 2, 3], "localRotation": [0, 90, 0], "localScale": {"x": 2, "y": 2, "z": 2}},
       "components": [{"type": "Probe", "Count": 12, "Ratio": 2.25, "Label": "hi", "Flag": false,
                       "Offset": {"x": 4, "z": 6}, "Size": [3, 4], "Tint": "#FF000080", "Turn": [90, 0, 0],
                       "Kind": "Clubs", "Numbers": [1, 2, 3], "Anything": [1, "two", true]}]},
      {"name": "B", "components": [{"type": "Probe"}]}
    ]})");
    SceneManager::LoadScene("Main");

    auto* a = Root("A")->GetComponent<Probe>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Count, 12);
    // Awake saw the authored 12 and not the default 7, so the fields were filled in before the
    // component woke.
    EXPECT_EQ(a->countAtAwake, 12);
    EXPECT_DOUBLE_EQ(a->Ratio, 2.25);
    EXPECT_EQ(a->Label, "hi");
    EXPECT_FALSE(a->Flag);
    // The file gives x and z but no y. The missing part becomes 0 and does not keep the 2 from the
    // default {1, 2, 3}, so an object with named parts replaces the whole vector.
    EXPECT_EQ(a->Offset, (Vector3{4, 0, 6}));
    EXPECT_EQ(a->Size, (Vector2{3, 4}));
    // "#FF000080" is read as pairs for red, green, blue and alpha. FF is 255 and gives 1, 00 gives
    // 0, and 80 is 128, which gives 128 / 255 or about 0.5.
    EXPECT_TRUE(Near(a->Tint.r, 1) && Near(a->Tint.g, 0) && Near(a->Tint.a, 128 / 255.0f));
    // Three numbers for a quaternion field are angles in degrees, in the same order as the
    // arguments of Euler.
    EXPECT_EQ(a->Turn, Quaternion::Euler(90, 0, 0));
    EXPECT_EQ(a->Kind, Suit::Clubs);
    // The authored list replaces the default {42} and is not appended to it.
    EXPECT_EQ(a->Numbers, (std::vector<int>{1, 2, 3}));
    ASSERT_NE(a->Anything.AsArray(), nullptr);
    EXPECT_EQ(a->Anything.AsArray()->at(1).AsString(), "two");
    EXPECT_EQ(Root("A")->tag(), "Player");
    EXPECT_EQ(Root("A")->layer(), 5);
    Transform* t = Root("A")->transform();
    EXPECT_EQ(t->localPosition(), (Vector3{1, 2, 3}));
    // The 90 degrees are stored as a quaternion and turned back into angles, so the comparison
    // allows for rounding.
    EXPECT_TRUE(Near(t->localEulerAngles().y, 90));
    EXPECT_EQ(t->localScale(), (Vector3{2, 2, 2}));

    // Left out: the defaults, which are what a fresh component holds.
    auto* b = Root("B")->GetComponent<Probe>();
    EXPECT_EQ(b->Count, 7);
    EXPECT_EQ(b->countAtAwake, 7);
    EXPECT_DOUBLE_EQ(b->Ratio, 0.5);
    EXPECT_EQ(b->Label, "none");
    EXPECT_TRUE(b->Flag);
    EXPECT_EQ(b->Offset, (Vector3{1, 2, 3}));
    EXPECT_EQ(b->Size, (Vector2{9, 9}));
    EXPECT_EQ(b->Kind, Suit::Spades);
    EXPECT_EQ(b->Numbers, (std::vector<int>{42}));
    EXPECT_EQ(Root("B")->tag(), "Untagged");
}

TEST_F(SceneLoadTest, ReferencesResolveByPathIdAndComponentWithinTheFile) {
    // Paths start at a top-level name, and "#btn" finds an object by its id at whatever depth.
    // User refers to Other, which comes later in the file, so references can be resolved only once
    // the objects exist. The two Twins do no harm here, because a repeated name is an error only
    // when a reference uses it.
    Write("Scenes/Refs.json", R"({"objects": [
      {"name": "Root", "children": [
         {"name": "Panel", "children": [{"name": "Button", "id": "btn", "components": [{"type": "Marker"}]}]},
         {"name": "Twin"}, {"name": "Twin"}]},
      {"name": "User", "components": [{"type": "Probe",
         "Target": {"ref": "Root/Panel/Button"},
         "Peer": {"ref": "Other"},
         "Targets": [{"ref": "#btn"}, {"ref": "Root"}, null],
         "Anything": {"ref": "#btn", "component": "Marker"}}]},
      {"name": "Other", "components": [{"type": "Probe"}]}
    ]})");
    SceneManager::LoadScene("Refs");
    auto* p = Root("User")->GetComponent<Probe>();
    GameObject* button = Root("Root")->transform()->Find("Panel/Button")->gameObject();
    EXPECT_EQ(p->Target, button);
    // The file names just the object. The field's type, a handle to Probe, decides which of its
    // components is taken.
    EXPECT_EQ(p->Peer.Get(), Root("Other")->GetComponent<Probe>());
    ASSERT_EQ(p->Targets.size(), 3u);
    EXPECT_EQ(p->Targets[0], button);
    EXPECT_EQ(p->Targets[1], Root("Root"));
    // A null in the list keeps its place as an empty entry, so the size stays 3 and the positions
    // match the file.
    EXPECT_EQ(p->Targets[2], nullptr);
    // A Variant field has no type that could choose a component, so the file says "Marker" itself.
    // Without a "component" key it would refer to the object.
    EXPECT_EQ(p->Anything.AsObject(), button->GetComponent<Marker>());
}

TEST_F(SceneLoadTest, ActiveFlagsAsAuthoredAndInactiveObjectsDoNotWake) {
    Write("Scenes/Act.json", R"({"objects": [
      {"name": "On", "components": [{"type": "Probe"}],
       "children": [{"name": "OffChild", "active": false, "components": [{"type": "Probe"}]}]},
      {"name": "Off", "active": false, "components": [{"type": "Probe"}]},
      {"name": "Disabled", "components": [{"type": "Probe", "enabled": false}]}
    ]})");
    SceneManager::LoadScene("Act");
    EXPECT_FALSE(Root("Disabled")->GetComponent<Probe>()->enabled());
    EXPECT_FALSE(Root("Off")->activeSelf());
    EXPECT_FALSE(Root("On")->transform()->GetChild(0)->gameObject()->activeSelf());
    // A disabled component wakes but is not enabled.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake On", "OnEnable On", "Awake Disabled"}));
    // The first activation brings the postponed Awake, followed by OnEnable.
    Root("Off")->SetActive(true);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake Off", "OnEnable Off"}));
}

TEST_F(SceneLoadTest, InvalidJsonReportsFileLineAndColumn) {
    // The second line starts with two spaces, which puts the opening brace in column 3, the stray
    // comma in 15 and the closing brace in 16. The parser accepts the comma and stops at the
    // brace, where it expected another key.
    std::string err = LoadError("Bad", "{\"objects\": [\n  {\"name\": \"A\",}\n]}");
    EXPECT_NE(err.find("Scenes/Bad.json:2:16: invalid JSON"), std::string::npos) << err;
}

// One row of the table below: a label for failure output, the scene text and the words its error
// must contain.
struct ErrorCase {
    const char* what;
    const char* text;
    const char* expected;  // a fragment of the one-line message
};

TEST_F(SceneLoadTest, EveryErrorNamesFileAndCulprit) {
    // Each text holds a single mistake, so the message can be tied to it. Some rows fix less
    // obvious rules: nested objects are named by their path, as in "A/B"; GameObject is refused
    // because it is not a component; and ".." in a reference is not a step upwards, so "A/../B" is
    // not found although B exists. A missing resource, which gives null when loaded directly, is
    // an error when a scene refers to it.
    const ErrorCase cases[] = {
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         R"(Scenes/E.json: unknown component type "Nope" on object "A")"},
        {"not a component", R"({"objects": [{"name": "A", "components": [{"type": "GameObject"}]}]})",
         R"(unknown component type "GameObject")"},
        {"unknown field", R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Probe", "Cont": 1}]}]}]})",
         R"(Scenes/E.json: unknown field "Cont" of Probe (component Probe on object "A/B"))"},
        {"unknown transform field", R"({"objects": [{"name": "A", "transform": {"position2": [1,2,3]}}]})",
         R"(unknown field "position2" of Transform)"},
        {"wrong kind", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Count": "many"}]}]})",
         R"(field "Count": expected an integer, got "many")"},
        {"bad vector", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Offset": [1, 2]}]}]})",
         R"(field "Offset": expected a vector3)"},
        {"bad colour", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Tint": "#12"}]}]})",
         R"(field "Tint": expected a colour)"},
        {"bad enum", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Kind": "Joker"}]}]})",
         R"("Joker" is not a value of the enumeration)"},
        {"read-only", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Fixed": 4}]}]})",
         R"(field "Fixed" is read-only)"},
        {"dangling ref", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Target": {"ref": "A/Ghost"}}]}]})",
         R"(no object "A/Ghost" in this file)"},
        {"ambiguous ref", R"({"objects": [{"name": "T"}, {"name": "T"}, {"name": "A", "components": [{"type": "Probe", "Target": {"ref": "T"}}]}]})",
         R"("T" names more than one object)"},
        {"missing component on target", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Peer": {"ref": "A/../B"}}]}, {"name": "B"}]})",
         R"(no object "A/../B")"},
        {"target lacks component", R"({"objects": [{"name": "B"}, {"name": "A", "components": [{"type": "Probe", "Peer": {"ref": "B"}}]}]})",
         R"(object "B" has no Probe component)"},
        {"unknown id", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Target": {"ref": "#x"}}]}]})",
         R"(no object with id "x")"},
        {"duplicate id", R"({"objects": [{"name": "A", "id": "x"}, {"name": "B", "id": "x"}]})",
         R"(id "x" is used twice)"},
        {"missing resource", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "Target": {"resource": "Prefabs/None"}}]}]})",
         R"(no resource "Prefabs/None")"},
        {"unknown object key", R"({"objects": [{"name": "A", "chidren": []}]})",
         R"(unknown key "chidren" on object "A")"},
        {"unknown top key", R"({"object": []})", R"(unknown key "object" at the top of the scene)"},
        {"no type", R"({"objects": [{"name": "A", "components": [{"Count": 1}]}]})", R"(a component has no "type")"},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case, so the expected messages can all name
        // Scenes/E.json. If a load wrongly succeeds the text is empty, the fragment is not found
        // and the check below fails.
        std::string err = LoadError("E", c.text);
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
        // A message must fit on one line, so that it stays whole as a single log entry.
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.what;
    }
}

TEST_F(SceneLoadTest, FailedLoadKeepsTheCurrentSceneAndLeavesNothingBehind) {
    Write("Scenes/Good.json", R"({"objects": [{"name": "Keep", "components": [{"type": "Probe"}]}]})");
    SceneManager::LoadScene("Good");
    // Drops the wake events of Keep. The empty list expected at the end then also shows that Keep
    // was neither destroyed nor woken again by the failed load.
    TakeEvents();
    // Half is valid and comes first, so the loader has work to throw away by the time it meets the
    // unknown type on X.
    std::string err = LoadError("Broken", R"({"objects": [{"name": "Half", "components": [{"type": "Probe"}]},
                                                         {"name": "X", "components": [{"type": "Nope"}]}]})");
    EXPECT_FALSE(err.empty());
    // Runs a frame before the checks, so that a scene change or wake-up left pending by the failed
    // load would come to light.
    Application::Step();
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Good");
    ASSERT_NE(Root("Keep"), nullptr);
    EXPECT_EQ(GameObject::Find("Half"), nullptr);
    // The half-built objects never woke, so they were never destroyed as live objects either.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
}

TEST_F(SceneLoadTest, SceneNamesThatAreNotPlainFileNamesAreRefused) {
    // This is a valid scene one level above the scene folder, so "../Secret" would load if the
    // name were simply joined to the folder's path.
    Write("Secret.json", R"({"objects": [{"name": "Leak"}]})");
    // "a/b" would stay inside the scene folder and is refused all the same: a scene name is a
    // single file name, without subfolders. The empty name, the parent folder and a drive prefix
    // are refused as well.
    for (const char* name : {"../Secret", "/etc/passwd", "a/b", "", "..", "C:x"}) {
        try {
            SceneManager::LoadScene(name);
            ADD_FAILURE() << name << " was loaded";
        } catch (const SceneLoadError& e) {
            // A scene that does not exist raises the same exception type, so the wording is what
            // tells a refused name from a missing file.
            EXPECT_NE(std::string(e.what()).find("invalid scene name"), std::string::npos) << e.what();
        }
    }
    std::string err;
    try {
        SceneManager::LoadScene("Missing");
    } catch (const SceneLoadError& e) {
        err = e.what();
    }
    // The whole message can be compared because the path begins at the scene folder and leaves out
    // the temporary folder, whose name changes from run to run. Had nothing been thrown, err would
    // be empty and the check would fail.
    EXPECT_EQ(err, "Scenes/Missing.json: scene \"Missing\" not found");
}

}  // namespace
}  // namespace mv::scenetest
