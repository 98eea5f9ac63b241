// What scripts reach through the declarations: SceneManager, Scene, Resources
// and Object.Instantiate, called the way the binder calls them.
#include "SceneFixture.h"
#include "engine/scene/SceneLoadOperation.h"

namespace mv::scenetest {
namespace {

// Calls the engine the way a script would, finding types, methods and properties by name in the
// TypeRegistry and passing values as Variants. CallStatic runs a static method, and Prop reads a
// property from the native object such a call returned. The tests write a scene or resource file
// first, then compare what comes back through the declarations with the expected state, including
// how failures look to a script.
class SceneScriptApiTest : public SceneTest {
protected:
    static Variant CallStatic(std::string_view type, std::string_view method, std::vector<Variant> args) {
        const TypeInfo* t = TypeRegistry::Find(type);
        EXPECT_NE(t, nullptr) << type;
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        // The null tests therefore have to stop the call themselves, and a failed lookup yields an
        // empty Variant.
        const MethodInfo* m = t ? t->FindMethod(method) : nullptr;
        EXPECT_TRUE(m && m->isStatic) << type << "." << method;
        if (!m) return {};
        // The overload is picked by argument count alone, and the instance is null because the
        // method is static.
        return m->Pick(static_cast<int>(args.size()))->call(nullptr, args);
    }
    static Variant Prop(const Variant& native, std::string_view name) {
        // Works only on a Variant holding a native reference, which carries both the type to
        // search and the pointer to read from.
        const NativeRef* n = native.AsNative();
        EXPECT_NE(n, nullptr);
        if (!n) return {};
        const PropertyInfo* p = n->type->FindProperty(name);
        EXPECT_NE(p, nullptr) << name;
        return p ? p->get(n->ptr.get()) : Variant();
    }
};

TEST_F(SceneScriptApiTest, LoadSceneAndActiveSceneName) {
    Write("Scenes/Town.json", R"({"objects": [{"name": "Gate"}]})");
    SceneManager::SetBuildList({"Town"});
    // The type is found by its full name here and by its short name in the calls below.
    EXPECT_EQ(CallStatic("Engine.SceneManager", "LoadScene", {"Town"}).AsBool(), true);
    Variant scene = CallStatic("SceneManager", "GetActiveScene", {});
    EXPECT_EQ(Prop(scene, "name").AsString(), "Town");
    EXPECT_EQ(Prop(scene, "buildIndex").AsInt(), 0);
    // A name and an index are both one argument, so Pick returns the same overload for each; the
    // argument's own type has to decide between them.
    EXPECT_EQ(CallStatic("SceneManager", "LoadScene", {0}).AsBool(), true);

    // A script gets false and one logged line instead of an exception.
    EXPECT_EQ(CallStatic("SceneManager", "LoadScene", {"Nowhere"}).AsBool(), false);
    EXPECT_TRUE(log_->Contains("Scenes/Nowhere.json: scene \"Nowhere\" not found"));
    EXPECT_EQ(Prop(CallStatic("SceneManager", "GetActiveScene", {}), "name").AsString(), "Town");
}

TEST_F(SceneScriptApiTest, LoadSceneAsyncGivesAnOperationScriptsCanPoll) {
    // An empty object list is still a valid scene.
    Write("Scenes/Town.json", R"({"objects": []})");
    Variant op = CallStatic("SceneManager", "LoadSceneAsync", {"Town"});
    EXPECT_EQ(Prop(op, "isDone").AsBool(), false);
    // The same operation Variant is read before and after the step, as a script polling it over
    // frames would do.
    Application::Step();
    EXPECT_EQ(Prop(op, "isDone").AsBool(), true);
    EXPECT_EQ(Prop(op, "sceneName").AsString(), "Town");
}

TEST_F(SceneScriptApiTest, ResourcesLoadAndInstantiate) {
    Write("Resources/Prefabs/Coin.json", R"({"name": "Coin", "components": [{"type": "Probe", "Count": 3}]})");
    Variant tmpl = CallStatic("Resources", "Load", {"Prefabs/Coin"});
    ASSERT_NE(tmpl.AsObject(), nullptr);
    // The parent is passed as its transform, upcast to the Object pointer that Variant carries.
    Variant parent(static_cast<Object*>(GameObject::Create("Purse")->transform()));
    Variant copy = CallStatic("Object", "Instantiate", {tmpl, parent});
    auto* go = dynamic_cast<GameObject*>(copy.AsObject());
    ASSERT_NE(go, nullptr);
    EXPECT_NE(go, tmpl.AsObject());
    EXPECT_EQ(go->transform()->parent()->gameObject()->name(), "Purse");
    // The count of 3 comes from the file and has to survive both loading and cloning.
    EXPECT_EQ(go->GetComponent<Probe>()->Count, 3);
    // Only the clone logs events, so loading the template did not wake it.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake Coin(Clone)", "OnEnable Coin(Clone)"}));
    // A missing resource gives a null object, not an exception.
    EXPECT_EQ(CallStatic("Resources", "Load", {"Prefabs/None"}).AsObject(), nullptr);
}

}  // namespace
}  // namespace mv::scenetest
