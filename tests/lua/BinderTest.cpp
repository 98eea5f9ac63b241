/*
 * Runs short Lua chunks against native classes exposed by the binder and checks the outcome from
 * both sides: asserts inside Lua, and native state, log lines and reference counts in C++. Run
 * executes a chunk, Eval brings back the value of an expression and Fails brings back an error's
 * text. Globals set in one chunk stay visible to later ones in the same test, while locals end
 * with their chunk, which is why some names are deliberately global. Reference counts are compared
 * with a value taken earlier in the same test, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "lua/LuaFixture.h"

namespace mv::test {
namespace {

using BinderTest = LuaTest;

TEST_F(BinderTest, ClassesLandInTheirModules) {
    // A class can land in a named module or, like RingPiece, straight among the globals; the nil
    // check makes sure it is not in both places.
    Run(R"(
        assert(type(Engine.GameObject) == 'table' and type(Engine.Transform) == 'table')
        assert(type(Mistvale.Counter) == 'table' and type(Mistvale.Probe) == 'table')
        assert(type(RingPiece) == 'table' and Mistvale.RingPiece == nil)
        assert(tostring(Mistvale.Counter) == 'class Mistvale.Counter')
    )");
    // A listed name with no registration is reported in the log and does not stop the binding.
    EXPECT_TRUE(log->Contains("listed classes not registered: NotRegisteredYet"));
}

// Failures carry the member's name, except those whose text is the contract.
TEST_F(BinderTest, AnErrorWhoseTextIsTheContractReachesLuaAsWritten) {
    Run("c = Mistvale.Counter(1)");
    // pcall returns a success flag and then the error; select(2, ...) drops the flag so that the
    // message itself is compared.
    EXPECT_EQ(Eval("select(2, pcall(function() c:FailAsAgreed() end))"), Variant("agreed text: cause"));
    EXPECT_EQ(Eval("select(2, pcall(function() return c.agreed end))"), Variant("agreed getter text"));
    // The ordinary failure for contrast: the class and member names are put in front of its text.
    EXPECT_EQ(Eval("select(2, pcall(function() c:Fail() end))"), Variant("Mistvale.Counter.Fail: bad thing"));
}

TEST_F(BinderTest, NativeMembersOfEveryKind) {
    // Each assert builds on the count left by the one before: 5 at creation, 4 by assignment, 5
    // and 11 through the two Add overloads, 8 through the write-only property and 9 through the
    // call on the class. Moving a line changes the numbers after it.
    Run(R"(
        local c = Mistvale.Counter(5)
        assert(c.count == 5 and Mistvale.Counter.New(2).count == 2)
        c.count = 4
        assert(c:Add(1) == 5)            -- overload by argument count
        assert(c:Add(2, 3) == 11)
        assert(c.doubled == 22)
        c.secret = 8
        assert(c.count == 8)
        assert(c.id == 7)
        assert(c:Label('n=') == 'n=8')
        assert(Mistvale.Counter.Add(c, 1) == 9)   -- instance method through the class
        assert(Mistvale.Counter.Sum(2, 3) == 5)
        assert(Mistvale.Counter.Mood.Angry == 5 and Mistvale.Counter.Mood.Calm == 0)
        assert(Mistvale.Counter.version == '1.2' and Mistvale.Counter.MAX == 99)
        assert(Mistvale.Counter.total == 3)
        Mistvale.Counter.total = 12
        -- the same native object is the same userdata
        assert(rawequal(Mistvale.Counter.Shared(), Mistvale.Counter.Shared()))
    )");
    // The assignment in Lua must reach the C++ static itself. That static outlives the Lua state,
    // so the next line restores the 3 that this test expects at its start.
    EXPECT_EQ(Counter::total, 12);
    Counter::total = 3;
}

TEST_F(BinderTest, ArraysAndValueTypesAsArgumentsAndResults) {
    // The operator chain gives (1,2,3) + (1,1,1) = (2,3,4), doubled (4,6,8), minus (0,0,1) =
    // (4,6,7). The colour is made without an alpha, which then counts as 1, and scaling by 0.5
    // affects it as well.
    Run(R"(
        local c = Mistvale.Counter(4)
        assert(c:SumAll({1, 2, 3}) == 6)
        local r = c:Range()
        assert(#r == 4 and r[4] == 4)
        local v = c:Scale(Engine.Vector3(1, 2, 3), 2)
        assert(getmetatable(v) == Engine.Vector3 and v == Engine.Vector3(2, 4, 6))
        local w = (Engine.Vector3(1, 2, 3) + Engine.Vector3.New(1, 1, 1)) * 2 - Engine.Vector3(0, 0, 1)
        assert(w.x == 4 and w.y == 6 and w.z == 7)
        assert(tostring(Engine.Vector2(1, 2)) == '(1, 2)')
        assert((Engine.Quaternion.Identity() * Engine.Vector3(1, 0, 0)) == Engine.Vector3(1, 0, 0))
        assert((Engine.Color(1, 1, 1) * 0.5).a == 0.5)
    )");
}

TEST_F(BinderTest, MisuseRaisesClearErrors) {
    struct Case {
        const char* code;
        const char* message;
    };
    // Several rows are about self. A dot call such as c.Add(1) passes 1 in its place, so the
    // message suggests ':'; a bound object of another class is named by its class instead.
    // Argument numbers do not count self: in c:Label(5) the 5 is argument 1.
    const Case cases[] = {
        {"local c = Mistvale.Counter(1); c.id = 3", "Mistvale.Counter.id is read-only"},
        {"local c = Mistvale.Counter(1); return c.secret", "Mistvale.Counter.secret is write-only"},
        {"local c = Mistvale.Counter(1); return c.doubled2", "Mistvale.Counter has no member 'doubled2'"},
        {"local c = Mistvale.Counter(1); c.nothing = 1", "Mistvale.Counter has no member 'nothing'"},
        {"local c = Mistvale.Counter(1); c.Add = 1", "is a method and cannot be assigned"},
        {"Mistvale.Counter.MAX = 1", "Mistvale.Counter.MAX is read-only"},
        {"local c = Mistvale.Counter(1); c:Fail()", "Mistvale.Counter.Fail: bad thing"},
        {"local c = Mistvale.Counter(1); c.Add(1)", "Mistvale.Counter.Add: call it with ':'"},
        {"local c = Mistvale.Counter(1); c:Label(5)", "Mistvale.Counter.Label: argument 1: expected string, got number"},
        {"local c = Mistvale.Counter(1); c:Add('x')", "argument 1: expected number, got string"},
        {"local c = Mistvale.Counter(1); c:SumAll({1, 'x'})", "argument 1: element 2: expected number, got string"},
        {"local c = Mistvale.Counter(1); c:Scale({1, 2, 3}, 1)", "expected Vector3, got table"},
        {"Mistvale.Counter.Add(Engine.GameObject('g'), 1)", "Mistvale.Counter.Add: expected a Counter as self, got GameObject"},
        {"Mistvale.Counter.Add(5, 1)", "call it with ':' on a Counter (self is number)"},
        {"Mistvale.Probe()", "Mistvale.Probe is a component: add it with AddComponent"},
        {"local g = Engine.GameObject('g'); Mistvale.ProbeBase.Hit(g.transform, 1)", "expected a ProbeBase as self, got Transform"},
    };
    for (const auto& c : cases) {
        std::string err = Fails(c.code);
        // Looks for the message anywhere in the error, since Lua may put the chunk's name and
        // position before it.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.code << "\n  gave: " << err;
    }
}

TEST_F(BinderTest, EngineObjectsThroughTheBaseChain) {
    // Hit and hp are declared on ProbeBase and reached through a Probe, so this also covers lookup
    // along the base chain: 10 minus 3 leaves 7. The rawequal checks require one userdata for an
    // object, whichever way a script gets to it.
    Run(R"(
        go = Engine.GameObject('hero')
        p = go:AddComponent('Probe')
        assert(p.hp == 10 and p.label == 'probe')
        p:Hit(3)
        assert(p.hp == 7)
        p.label = 'renamed'
        assert(rawequal(p, go:GetComponent('Probe')))     -- one userdata per object
        assert(rawequal(p.gameObject, go))
        assert(p.gameObject.name == 'hero')
        assert(not Engine.Object.IsNull(p))
        local ring = go:AddComponent('RingPiece')
        assert(math.abs(ring.radius - 1.5) < 1e-6)
    )");
    // Finds the same object from C++ to prove that the writes reached the native component and not
    // a copy held by Lua.
    auto* go = GameObject::Find("hero");
    ASSERT_NE(go, nullptr);
    auto* probe = go->GetComponent<Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->hp, 7);
    EXPECT_EQ(probe->label, "renamed");
}

TEST_F(BinderTest, DestroyedHandlesRaiseAndReadAsNull) {
    Run("go = Engine.GameObject('doomed'); p = go:AddComponent('Probe')");
    // The immediate form takes effect without a frame, while the Lua globals still hold their
    // userdata. Those handles now outlive the native objects, and using them has to raise an
    // error.
    Object::DestroyImmediate(GameObject::Find("doomed"));
    EXPECT_EQ(Eval("Engine.Object.IsNull(p)"), Variant(true));
    EXPECT_EQ(Eval("Engine.Object.IsNull(go)"), Variant(true));
    EXPECT_EQ(Eval("Engine.Object.IsNull(nil)"), Variant(true));
    std::string err = Fails("p:Hit(1)");
    // The member is named after the class that declares it, ProbeBase, and the object after its
    // own class, Probe.
    EXPECT_NE(err.find("Mistvale.ProbeBase.Hit: the Probe has been destroyed"), std::string::npos) << err;
    err = Fails("return p.hp");
    EXPECT_NE(err.find("Mistvale.ProbeBase.hp: the Probe has been destroyed"), std::string::npos) << err;
    err = Fails("go:SetActive(false)");
    EXPECT_NE(err.find("SetActive: the GameObject has been destroyed"), std::string::npos) << err;
    // Printing a destroyed handle gives a text and does not raise, so scripts can still log it.
    EXPECT_EQ(Eval("tostring(p)"), Variant("Mistvale.Probe: destroyed"));
}

TEST_F(BinderTest, CallbacksAreCalledAndReleasedWhenReplaced) {
    // The table has weak keys and does not keep the function alive. Once the local is cleared, the
    // reference held for the callback is the one thing that does, so an entry surviving a
    // collection would reveal a leak.
    Run(R"(
        c = Mistvale.Counter(3)
        seen = {}
        weak = setmetatable({}, {__mode = 'k'})
        local first = function(v) seen[#seen + 1] = 'first ' .. v end
        weak[first] = true
        c.onChanged = first
        first = nil
        c:Fire()
    )");
    // Taken while the first callback is stored, so the count already includes one reference for
    // it.
    size_t refs = vm->LiveRefs();
    // Assigns through the delegate wrapper this time; the first callback was a plain function.
    // Both forms must be accepted and released alike.
    Run(R"(
        c.onChanged = Mistvale.Counter.OnChanged(function(v) seen[#seen + 1] = 'second ' .. v end)
        c:Fire()
        collectgarbage('collect')
        local n = 0
        for _ in pairs(weak) do n = n + 1 end
        assert(n == 0, 'the replaced callback is still referenced')
        assert(seen[1] == 'first 3' and seen[2] == 'second 3')
    )");
    EXPECT_EQ(vm->LiveRefs(), refs);  // one released, one taken
    Run("c.onChanged = nil; collectgarbage('collect')");
    // Assigning nil releases the second callback and takes nothing in return.
    EXPECT_EQ(vm->LiveRefs(), refs - 1);
    // The delegate wrapper is callable from Lua like the function it wraps.
    Run("local d = Mistvale.Counter.OnChanged(function(a, b) return a + b end); assert(d(2, 3) == 5)");
    EXPECT_NE(Fails("Mistvale.Counter.OnChanged(5)").find("OnChanged expects a function"), std::string::npos);
}

TEST_F(BinderTest, ScriptValuesAreReleasedWithTheObjectThatHoldsThem) {
    size_t before = vm->LiveRefs();
    Run(R"(
        local p = Engine.GameObject('holder'):AddComponent('Probe')
        kept = {1, 2}
        p.data = kept
        p.onHit = function() end
        assert(rawequal(p.data, kept), 'a table comes back as the very same table')
        kept = nil
    )");
    // One reference for the table in data and one for the function in onHit. The script has
    // cleared its own global, so the component is what keeps the table.
    EXPECT_EQ(vm->LiveRefs(), before + 2);
    Object::Destroy(GameObject::Find("holder"));
    Frame();  // the destroy takes effect at the end of the frame
    EXPECT_EQ(vm->LiveRefs(), before);
}

TEST_F(BinderTest, ErrorsInsideCallbacksAreLoggedAndTheShellGoesOn) {
    Run("c = Mistvale.Counter(1); c.onChanged = function(v) error('callback failed ' .. v) end");
    // The error must stop at the callback's boundary: Fire returns normally, the statement after
    // it runs, and the message goes to the log with a traceback.
    Run("c:Fire(); after = true");
    EXPECT_TRUE(log->Contains("callback failed 1"));
    EXPECT_TRUE(log->Contains("stack traceback"));
    EXPECT_EQ(Eval("after"), Variant(true));
}

TEST_F(BinderTest, StaticPropertiesOfEngineClasses) {
    Run("assert(type(Engine.Time.deltaTime) == 'number' and Engine.Time.frameCount >= 0)");
    Run("Engine.Time.timeScale = 0.5");
    // Read back from C++ to show that the assignment on the class table went through the native
    // setter. 0.5 is exact in a float.
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
}

TEST_F(BinderTest, BindingAgainAddsNothingTwice) {
    // Keeps the class table from the first binding. If a second one built a new table, scripts
    // holding the old one would be cut off from it.
    Run("local before = Mistvale.Counter; marker = before");
    Binder::Bind(*vm, {});
    EXPECT_EQ(Eval("rawequal(marker, Mistvale.Counter)"), Variant(true));
}

// A long list of classes still to be built is one short line, not a wall of names.
TEST_F(BinderTest, UnregisteredListedClassesAreOneShortLine) {
    // Binding in the fixture has already logged a line of this kind, which would raise the count
    // below to two.
    log->Clear();
    // Counter is registered and so is left out of the report. Of the five missing names three are
    // spelled out and the other two become "2 more".
    const std::vector<std::string> order = {"Counter", "Gone1", "Gone2", "Gone3", "Gone4", "Gone5"};
    Binder::Bind(*vm, order);
    EXPECT_EQ(log->Count("listed classes not registered"), 1u);
    EXPECT_TRUE(log->Contains("Lua binder: listed classes not registered: Gone1, Gone2, Gone3 and 2 more"));
}

}  // namespace
}  // namespace mv::test
