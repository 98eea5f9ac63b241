/*
 * Checks the type descriptions through which engine members are reached by name, and the Variant
 * values that carry arguments and results. The tests fetch a TypeInfo from the registry, look up a
 * property or method in it, call that with an untyped object pointer, and compare the outcome with
 * the C++ object itself. Static members get a null pointer instead. Registration follows the
 * engine reset in the fixture, while the Variant test at the end needs no engine.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/EngineTypes.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

namespace mv::test {
namespace {

class EngineTypesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        RegisterEngineTypes();  // idempotent
    }
    // Finds the method by name, picks an overload by the number of arguments and calls it. An
    // unknown name fails the test and yields an empty Variant. The pointer is untyped, so self
    // must really be an object that t describes.
    static Variant Call(const TypeInfo* t, std::string_view name, void* self, std::vector<Variant> args) {
        const MethodInfo* m = t->FindMethod(name);
        EXPECT_NE(m, nullptr) << name;
        if (!m) return {};
        const Overload* o = m->Pick(static_cast<int>(args.size()));
        return o->call(self, args);
    }
};

TEST_F(EngineTypesTest, FindByPlainOrFullNameInRegistrationOrder) {
    const TypeInfo* t = TypeRegistry::Find("Transform");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TypeRegistry::Find("Engine.Transform"), t);
    EXPECT_EQ(TypeRegistry::Find("Other.Transform"), nullptr);
    EXPECT_EQ(TypeRegistry::Of<Transform>(), t);
    EXPECT_TRUE(t->IsA(TypeRegistry::Of<Component>()));
    EXPECT_TRUE(t->IsA(TypeRegistry::Of<Object>()));
    EXPECT_FALSE(TypeRegistry::Of<GameObject>()->IsA(t));
    auto& all = TypeRegistry::All();
    // Gives a type's place in registration order. The checks below need each base to come before
    // the types derived from it: Object, then Component, then Transform.
    auto pos = [&](const TypeInfo* x) { return std::find(all.begin(), all.end(), x) - all.begin(); };
    EXPECT_LT(pos(TypeRegistry::Of<Object>()), pos(TypeRegistry::Of<Component>()));
    EXPECT_LT(pos(TypeRegistry::Of<Component>()), pos(t));
    EXPECT_TRUE(TypeRegistry::Of<Component>()->isAbstract);
    // An abstract type has no addComponent function, so it cannot be attached to an object.
    EXPECT_FALSE(TypeRegistry::Of<Component>()->addComponent);
}

TEST_F(EngineTypesTest, PickPrefersExactThenNextLargerThenLargest) {
    MethodInfo m;
    // With arities 0, 2 and 4 on offer, one argument goes up to 2 and three go up to 4, while
    // seven exceed them all and fall back to 4. A method with no overloads gives null.
    for (int a : {0, 2, 4}) m.overloads.push_back({a, {}, {}});
    struct Case { int argc; int arity; };
    for (Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{7, 4}})
        EXPECT_EQ(m.Pick(c.argc)->arity, c.arity) << c.argc;
    EXPECT_EQ(MethodInfo{}.Pick(0), nullptr);
}

TEST_F(EngineTypesTest, MembersWorkThroughDeclarations) {
    auto* go = GameObject::Create("hero");
    const TypeInfo* tt = TypeRegistry::Of<Transform>();
    Transform* tr = go->transform();
    // Inherited members are found through the base chain.
    const PropertyInfo* goProp = tt->FindProperty("gameObject");
    ASSERT_NE(goProp, nullptr);
    // The getter is declared on a base type but receives the Transform pointer, so an inherited
    // accessor must work on a derived object.
    EXPECT_EQ(goProp->get(tr).AsObject(), go);
    EXPECT_EQ(tt->FindProperty("name")->get(tr).AsString(), "hero");

    tt->FindProperty("position")->set(tr, Vector3{1, 2, 3});
    EXPECT_EQ(tr->position(), (Vector3{1, 2, 3}));

    auto* child = GameObject::Create("child");
    Call(tt, "SetParent", child->transform(), {Variant(static_cast<Object*>(tr)), false});
    EXPECT_EQ(child->transform()->parent(), tr);
    EXPECT_EQ(Call(tt, "GetChild", tr, {0}).AsObject(), child->transform());
    EXPECT_EQ(tt->FindProperty("childCount")->get(tr).AsInt(), 1);
    EXPECT_EQ(Call(tt, "Find", tr, {"child"}).AsObject(), child->transform());

    const TypeInfo* gt = TypeRegistry::Of<GameObject>();
    EXPECT_EQ(Call(gt, "Find", nullptr, {"child"}).AsObject(), child);
    Call(gt, "SetActive", child, {false});
    EXPECT_FALSE(child->activeSelf());
    // The fallback is true, so a result that is not a bool would fail this check instead of
    // passing as false.
    EXPECT_FALSE(gt->FindProperty("activeInHierarchy")->get(child).AsBool(true));
    EXPECT_EQ(Call(gt, "AddComponent", go, {"Transform"}).AsObject(), nullptr);  // one per object
    EXPECT_EQ(Call(gt, "GetComponent", go, {"Transform"}).AsObject(), tr);

    Variant made = gt->construct(std::vector<Variant>{"made"});
    ASSERT_NE(made.AsObject(), nullptr);
    EXPECT_EQ(made.AsObject()->name(), "made");
}

TEST_F(EngineTypesTest, IsNullAndDestroyFromScripts) {
    const TypeInfo* ot = TypeRegistry::Of<Object>();
    auto* go = GameObject::Create("x");
    Variant v(static_cast<Object*>(go));
    auto isNull = [&](const Variant& x) { return Call(ot, "IsNull", nullptr, {x}).AsBool(); };
    EXPECT_TRUE(isNull(Variant()));
    EXPECT_FALSE(isNull(v));
    EXPECT_FALSE(isNull(Variant(3)));
    Call(ot, "Destroy", nullptr, {v});
    // Nothing assigns to v between these checks. The same Variant reads as alive until the frame
    // ends and as null afterwards, so it notices that its object is gone.
    EXPECT_FALSE(isNull(v));  // until the end of the frame
    Frame();
    EXPECT_TRUE(isNull(v));
    EXPECT_EQ(v.ToString(), "null");
}

TEST_F(EngineTypesTest, StaticPropertiesOfTimeAndApplication) {
    const TypeInfo* time = TypeRegistry::Find("Time");
    time->FindProperty("timeScale")->set(nullptr, 0.25);
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.25f);
    Frame();
    // The fixture's reset starts the count at zero, so a single Frame makes it 1.
    EXPECT_EQ(time->FindProperty("frameCount")->get(nullptr).AsInt(), 1);
    const TypeInfo* app = TypeRegistry::Find("Engine.Application");
    EXPECT_EQ(app->FindProperty("platform")->get(nullptr).AsInt(), static_cast<int64_t>(RuntimePlatform::Desktop));
    ASSERT_NE(app->FindEnum("RuntimePlatform"), nullptr);
    app->FindProperty("targetFrameRate")->set(nullptr, 0);
    EXPECT_EQ(Application::targetFrameRate(), -1);  // 0 or less means unlimited
    Call(app, "Quit", nullptr, {});
    // Quit only records the request; the test goes on running and reads the flag.
    EXPECT_TRUE(Application::quitRequested());
}

TEST(VariantTest, LenientReadersAndText) {
    // Fractions are cut off, not rounded. The argument to AsInt is the fallback for a value that
    // cannot be given as an integer: 1e300 is too large and "x" is no number, so they return -1
    // and 5.
    EXPECT_EQ(Variant(2.9).AsInt(), 2);
    EXPECT_EQ(Variant(1e300).AsInt(-1), -1);  // out of range is not a number we can give
    EXPECT_DOUBLE_EQ(Variant(int64_t{7}).AsFloat(), 7.0);
    EXPECT_EQ(Variant("x").AsInt(5), 5);
    EXPECT_EQ(Variant(Vector3{1, 2.5f, -3}).ToString(), "(1, 2.5, -3)");
    // An empty element prints as "nil", unlike a destroyed object, which prints as "null" in the
    // test above.
    EXPECT_EQ(Variant(Variant::Array{1, "a", nullptr}).ToString(), "[1, a, nil]");
    EXPECT_EQ(Variant(true).type(), VType::Bool);
    EXPECT_TRUE(Variant(3.0) != Variant(int64_t{3}));  // kinds differ
}

}  // namespace
}  // namespace mv::test
