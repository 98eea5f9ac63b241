/*
 * Binds the small test classes to Lua and gives a test a started machine with helpers to run code
 * in it. SetUp registers the types before Binder::Bind and binds before Start, so scripts see the
 * classes from their first line. Run, Fails and Eval all go through DoString, and Eval carries its
 * value out through the global __result.
 */
#include "lua/LuaFixture.h"

#include "engine/core/ContractError.h"

namespace mv::test {

// The two Add overloads differ in argument count: from a count of 2, Add(1) gives 3, while Add(2,
// 3) adds 6 and gives 8. 'doubled' has a getter alone and 'secret' a setter alone. Fail and
// FailAsAgreed throw different error types, so both paths into Lua can be tested.
void Counter::Declare(TypeBuilder<Counter>& t) {
    t.Module("Mistvale")
        .Constructor<int>()
        .Field("count", &Counter::count)
        .ReadOnlyField("id", &Counter::id)
        .Field("onChanged", &Counter::onChanged)
        .Property("doubled", [](Counter& c) { return c.count * 2; })
        .Property("secret", nullptr, [](Counter& c, int v) { c.count = v; })
        .StaticField("total", &Counter::total)
        .StaticProperty("version", [] { return std::string("1.2"); })
        .Constant("MAX", 99)
        .Method("Add", [](Counter& c, int n) { return c.count += n; })
        .Method("Add", [](Counter& c, int a, int b) { return c.count += a * b; })
        .Method("Label", [](Counter& c, std::string s) { return s + std::to_string(c.count); })
        .Method("SumAll", [](Counter&, std::vector<int> xs) {
            int s = 0;
            for (int x : xs) s += x;
            return s;
        })
        .Method("Range", [](Counter& c) {
            // Starts at 1, so a count of 3 gives {1, 2, 3}; zero or a negative count gives an
            // empty list.
            std::vector<int> out;
            for (int i = 1; i <= c.count; ++i) out.push_back(i);
            return out;
        })
        .Method("Scale", [](Counter&, Vector3 v, float k) { return v * k; })
        .Method("Fire", [](Counter& c) { c.onChanged(c.count); })
        .Method("Fail", [](Counter&) { throw BindError("bad thing"); })
        .Method("FailAsAgreed", [](Counter&) -> int { throw ContractError("agreed text: cause"); })
        .Property("agreed", [](Counter&) -> int { throw ContractError("agreed getter text"); })
        .Static("Sum", [](int a, int b) { return a + b; })
        .Static("Shared", [] { return &Counter::Shared(); })
        .Enum<Mood>("Mood", {{"Calm", Mood::Calm}, {"Angry", Mood::Angry}})
        .CallbackType("OnChanged", {"value"});
}

void ProbeBase::Declare(TypeBuilder<ProbeBase>& t) {
    t.Module("Mistvale").Field("hp", &ProbeBase::hp).Method("Hit", [](ProbeBase& p, int d) {
        // There is no lower limit: 12 damage on the initial 10 leaves -2.
        p.hp -= d;
    });
}

void Probe::Declare(TypeBuilder<Probe>& t) {
    t.Module("Mistvale")
        .Field("label", &Probe::label)
        .Field("onHit", &Probe::onHit)
        .Field("data", &Probe::data);
}

void RingPiece::Declare(TypeBuilder<RingPiece>& t) {
    t.Module("").Field("radius", &RingPiece::radius);
}

void RegisterLuaTestTypes() {
    TypeRegistry::Register<Counter>();
    TypeRegistry::Register<ProbeBase>();
    TypeRegistry::Register<Probe>();
    TypeRegistry::Register<RingPiece>();
}

void LuaTest::SetUp() {
    EngineTest::SetUp();
    RegisterEngineTypes();
    RegisterLuaTestTypes();
    vm = std::make_unique<LuaVm>();
    vm->OpenLibs();
    // Clears whatever opening the libraries left on the stack; tests later expect Top() to be 0.
    vm->SetTop(0);
    // Probe stands before its base ProbeBase, and the last name matches no type registered here,
    // so binding has to cope with both.
    std::vector<std::string> order = {"Probe", "Counter", "ProbeBase", "NotRegisteredYet"};
    Binder::Bind(*vm, order);
    std::string err;
    ASSERT_TRUE(vm->Start(&err)) << err;
}

void LuaTest::TearDown() {
    // The machine goes first, while the engine objects its scripts may refer to still have a
    // running engine.
    vm.reset();
    EngineTest::TearDown();
}

void LuaTest::Run(const std::string& code) {
    std::string err;
    // The leading '=' makes Lua show the chunk name as plain "test" in messages. A failed ASSERT
    // leaves this helper but not the calling test, which carries on.
    ASSERT_TRUE(vm->DoString(code, "=test", &err)) << err;
}

std::string LuaTest::Fails(const std::string& code) {
    std::string err;
    EXPECT_FALSE(vm->DoString(code, "=test", &err)) << "expected an error from: " << code;
    return err;
}

Variant LuaTest::Eval(const std::string& expr) {
    // The assignment keeps the first value of an expression that returns several. If the
    // expression raises, __result still holds the value from an earlier Eval.
    Run("__result = " + expr);
    return vm->GetValue("__result");
}

}  // namespace mv::test
