// Every registered component starts with the same field values whether it is
// added in code, read from a scene file or copied: the declared default.
#include <gtest/gtest.h>

#include "app/ShellTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "support/ShellFixture.h"

namespace mv::test {
namespace {

// Arrays are held by reference in a Variant; compare what they hold.
bool Same(const Variant& a, const Variant& b) {
    const auto* x = a.AsArray();
    const auto* y = b.AsArray();
    // When either side is not an array, plain equality decides, except that an empty array and nil
    // match in both orders: [] against nil is the same, [1] against nil is not.
    if (!x || !y) return a == b || (x && x->empty() && b.IsNil()) || (y && y->empty() && a.IsNil());
    if (x->size() != y->size()) return false;
    // Recurses so that nested arrays are compared by content too; order matters.
    for (size_t i = 0; i < x->size(); ++i)
        if (!Same((*x)[i], (*y)[i])) return false;
    return true;
}

// Lists the types that can be added as components and have at least one readable field. The break
// keeps a type with several such fields from being listed twice.
std::vector<const TypeInfo*> ComponentsWithFields() {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : TypeRegistry::All()) {
        if (!t->addComponent) continue;
        for (const FieldInfo* f : t->AllFields())
            if (f->get) {
                out.push_back(t);
                break;
            }
    }
    return out;
}

// The assertion leaves only this helper, so after a missing component the caller still goes on
// with its next check.
void ExpectDefaults(const char* path, const TypeInfo* type, Component* c) {
    ASSERT_NE(c, nullptr) << path << ": no " << type->name;
    for (const FieldInfo* f : type->AllFields()) {
        if (!f->get) continue;
        Variant v = f->get(static_cast<Object*>(c));
        EXPECT_TRUE(Same(v, f->defaultValue))
            << path << ": " << type->name << "." << f->name << " is " << v.ToString() << ", declared "
            << f->defaultValue.ToString();
    }
}

class ClassDefaultsTest : public ShellFixture {};

// Checks each type three ways against the declared default: added in code, loaded from a scene,
// and copied from the loaded object.
TEST_F(ClassDefaultsTest, AddComponentSceneFilesAndCopiesStartAlike) {
    auto types = ComponentsWithFields();
    ASSERT_FALSE(types.empty());

    // Inactive objects: nothing wakes, so only construction and data decide.
    std::string objects;
    // Gives each type its own root object, named after the type so that it can be found again
    // after loading.
    for (const TypeInfo* t : types) {
        if (!objects.empty()) objects += ",";
        objects += R"({"name": ")" + t->name + R"(", "active": false, "components": [{"type": ")" + t->name + R"("}]})";
    }
    WriteFile(game / "Scenes/Defaults.json", R"({"objects": [)" + objects + "]}");
    SceneManager::SetSceneFolder(game / "Scenes");
    SceneManager::LoadScene("Defaults");

    for (const TypeInfo* t : types) {
        GameObject* host = GameObject::Create("host");
        // Switched off before the component is added; otherwise Awake could change fields before
        // they are compared.
        host->SetActive(false);
        ExpectDefaults("AddComponent", t, host->AddComponent(t));

        GameObject* loaded = nullptr;
        for (GameObject* r : SceneManager::GetActiveScene()->GetRootGameObjects())
            if (r->name() == t->name) loaded = r;
        ASSERT_NE(loaded, nullptr) << t->name;
        ExpectDefaults("scene file", t, loaded->GetComponent(t));

        // The source is the scene's object and not the host, so this covers copying a component
        // that was itself built from data.
        auto* copy = static_cast<GameObject*>(Object::Instantiate(loaded));
        ASSERT_NE(copy, nullptr);
        ExpectDefaults("Instantiate", t, copy->GetComponent(t));
    }
}

}  // namespace
}  // namespace mv::test
