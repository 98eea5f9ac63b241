/*
 * Exercises the Lua machine directly: how values cross between C++ and Lua, how errors are
 * reported, how functions and files are found, and how long references last. A test usually
 * defines globals with Run, fetches a function or value, calls it from C++ and compares Variants.
 * Several checks also look at the engine log or at the stack height, since a failed call must
 * leave the machine usable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lua/LuaFixture.h"
#include "lua/NativeLibs.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

class LuaVmTest : public LuaTest {
protected:
    // The machine is shut down before the folders its search paths point to are deleted.
    void TearDown() override {
        LuaTest::TearDown();
        for (auto& d : dirs) fs::remove_all(d);
    }
    std::string TempDir() {
        // Process id, folder number and test name keep parallel runs and several folders in one
        // test apart. In process 41 the first two folders of a test start with mv_lua_41_0_ and
        // mv_lua_41_1_.
        auto d = fs::temp_directory_path() / ("mv_lua_" + std::to_string(::getpid()) + "_" + std::to_string(dirs.size()) +
                                              "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run could still hold old scripts.
        fs::remove_all(d);
        fs::create_directories(d);
        dirs.push_back(d);
        return d.string();
    }
    static void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before Lua opens the file.
        std::ofstream(path) << text;
    }
    // Its size also supplies the number in the next folder's name.
    std::vector<fs::path> dirs;
};

TEST_F(LuaVmTest, VariantsRoundTripThroughLua) {
    Run("function identity(...) return ... end");
    auto fn = vm->GetFunction("identity");
    ASSERT_TRUE(fn);
    // The length 9 (4 + 1 + 4) is needed because a plain C string would end at the zero byte.
    // Vectors, colours and quaternions must keep their own type on the way back.
    const std::vector<Variant> cases = {
        Variant(), Variant(true), Variant(false), Variant(42), Variant(-7), Variant(2.5), Variant("text"),
        Variant(std::string("with\0zero", 9)), Variant(Vector2{1, 2}), Variant(Vector3{1, 2, 3}),
        Variant(Color{0.5f, 0.25f, 1, 0.75f}), Variant(Quaternion{0, 0, 0.5f, 1}),
    };
    for (const auto& v : cases) {
        auto out = vm->Call(*fn, std::span<const Variant>(&v, 1));
        // nil must come back as one result holding nil, not as an empty list.
        ASSERT_EQ(out.size(), 1u) << v.ToString();
        EXPECT_EQ(out[0], v) << v.ToString() << " came back as " << out[0].ToString();
    }
}

TEST_F(LuaVmTest, LuaValuesBecomeVariants) {
    struct Case {
        const char* expr;
        Variant want;
    };
    // 2^53 is whole and fits 64 bits, so it equals an integer Variant, while 1e300 is far outside
    // that range and stays a double. Arguments left out take defaults: Vector2.New(4) gets y = 0
    // and a colour of three numbers gets alpha 1.
    const Case cases[] = {
        {"nil", Variant()},
        {"3", Variant(3)},
        {"-3", Variant(-3)},
        {"3.5", Variant(3.5)},
        {"2^53", Variant(int64_t(1) << 53)},
        {"1e300", Variant(1e300)},
        {"'x'", Variant("x")},
        {"true", Variant(true)},
        {"Engine.Vector3(1, 2, 3)", Variant(Vector3{1, 2, 3})},
        {"Engine.Vector2.New(4)", Variant(Vector2{4, 0})},
        {"Engine.Color(1, 0, 0)", Variant(Color{1, 0, 0, 1})},
        {"Engine.Quaternion.Identity()", Variant(Quaternion{0, 0, 0, 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.want) << c.expr;
}

TEST_F(LuaVmTest, ArraysBecomeSequencesAndTablesStayReferences) {
    // Lua counts from 1, so t[3][1] is the first element of the nested array and shows that inner
    // arrays are converted too.
    Run("function shape(t) return #t, t[1], t[3][1] end");
    Variant arr(Variant::Array{Variant(1), Variant("a"), Variant(Variant::Array{Variant(true)})});
    auto out = vm->Call(*vm->GetFunction("shape"), std::span<const Variant>(&arr, 1));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Variant(3));
    EXPECT_EQ(out[1], Variant(1));
    EXPECT_EQ(out[2], Variant(true));

    // A table handed to C++ is a reference to that same table.
    Run("keep = {name = 'k'}; function same(t) return rawequal(t, keep) end");
    // rawequal compares identity without metamethods, so a copy with the same contents would give
    // false.
    Variant ref = vm->GetValue("keep");
    ASSERT_TRUE(ref.AsScript());
    auto same = vm->Call(*vm->GetFunction("same"), std::span<const Variant>(&ref, 1));
    EXPECT_EQ(same.at(0), Variant(true));
}

TEST_F(LuaVmTest, LuaFunctionsBecomeCallableCallbacks) {
    Variant f = Eval("function(a, b) return a + b, 'done' end");
    ScriptFunction* fn = f.AsFunction();
    ASSERT_NE(fn, nullptr);
    Variant args[] = {Variant(2), Variant(3)};
    // The callback is called without naming the machine, and both of its return values arrive in
    // order.
    auto out = fn->Call(args);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], Variant(5));
    EXPECT_EQ(out[1], Variant("done"));
}

TEST_F(LuaVmTest, ErrorsAreLoggedWithTracebackAndReported) {
    // The calls are plain statements on purpose: with "return inner()" Lua would make a tail call
    // and drop the caller's frame from the traceback.
    std::string err = Fails("local function inner() error('boom') end\nlocal function outer() inner() end\nouter()");
    EXPECT_NE(err.find("boom"), std::string::npos);
    EXPECT_NE(err.find("stack traceback"), std::string::npos);
    EXPECT_TRUE(log->Contains("boom"));
    EXPECT_TRUE(log->Contains("inner"));

    // A failing call returns no results; the machine goes on.
    Run("function bad() local t = nil; return t.x end");
    std::string callErr;
    auto out = vm->Call(*vm->GetFunction("bad"), {}, &callErr);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(callErr.find("attempt to index"), std::string::npos);
    // The failed call must take its error and arguments off the stack again, or leftovers would
    // pile up with repeated failures.
    EXPECT_EQ(vm->Top(), 0);
    EXPECT_EQ(Eval("1 + 1"), Variant(2));

    // Syntax errors too.
    EXPECT_NE(Fails("this is not lua").find("test"), std::string::npos);
}

TEST_F(LuaVmTest, DottedLookupsAndMisses) {
    Run("UI = {Manager = {GetWindow = function(n) return n .. '!' end}, Count = 3}");
    auto fn = vm->GetFunction("UI.Manager.GetWindow");
    ASSERT_TRUE(fn);
    Variant arg("Main");
    EXPECT_EQ(vm->Call(*fn, std::span<const Variant>(&arg, 1)).at(0), Variant("Main!"));

    // Covers a missing last part, a missing root, a table where a function is wanted, a step
    // through a number and an empty step between two dots.
    for (const char* miss : {"UI.Manager.Nope", "Nope.GetWindow", "UI.Manager", "UI.Count.x", "", "UI..GetWindow"}) {
        // Without this, a message from an earlier path could satisfy the check for the current
        // one.
        log->Clear();
        EXPECT_FALSE(vm->GetFunction(miss)) << miss;
        EXPECT_TRUE(log->Contains(std::string("Lua function not found: ") + miss)) << miss;
    }
    // A lookup through a bound object whose member read raises is a miss, not a crash.
    Run("probe = Mistvale.Counter(1)");
    // Counter has no member 'nothing', so the lookup meets a Lua error halfway and has to turn it
    // into an empty result.
    EXPECT_FALSE(vm->GetFunction("probe.nothing.here"));
    EXPECT_TRUE(vm->CallFunction("UI.Manager.Absent", {}).empty());
    EXPECT_EQ(vm->Top(), 0);
}

TEST_F(LuaVmTest, SearchPathsDoFileAndRequire) {
    std::string a = TempDir(), b = TempDir();
    // The same module name in both folders makes the result of require show which folder is
    // searched first.
    Write(a + "/m.lua", "return 'from a'");
    Write(b + "/m.lua", "return 'from b'");
    Write(a + "/ui/window.lua", "return {kind = 'window'}");
    Write(a + "/main.lua", "mainRan = (mainRan or 0) + 1");

    EXPECT_FALSE(vm->AddSearchPath("relative/lua", false));
    EXPECT_TRUE(log->Contains("Lua search path must be absolute"));

    ASSERT_TRUE(vm->AddSearchPath(a, false));
    // b is added second but to the front, so it comes before a and its m.lua wins.
    ASSERT_TRUE(vm->AddSearchPath(b + "/", true));  // front, trailing slash dropped
    EXPECT_EQ(vm->SearchPaths(), (std::vector<std::string>{b, a}));

    EXPECT_EQ(Eval("require('m')"), Variant("from b"));
    EXPECT_EQ(Eval("require('ui.window').kind"), Variant("window"));
    std::string err;
    EXPECT_TRUE(vm->Require("ui.window", &err)) << err;
    EXPECT_FALSE(vm->Require("no.such.module", &err));
    EXPECT_NE(err.find("no.such.module"), std::string::npos);

    // DoFile runs the file again on every call, unlike require, which keeps the loaded module;
    // hence mainRan reaches 2.
    EXPECT_TRUE(vm->DoFile("main.lua", &err)) << err;
    EXPECT_TRUE(vm->DoFile("main.lua", &err)) << err;
    EXPECT_EQ(Eval("mainRan"), Variant(2));
    EXPECT_FALSE(vm->DoFile("absent.lua", &err));
    EXPECT_NE(err.find("absent.lua"), std::string::npos);

    // Nothing is found outside the search folders (no current-folder default).
    vm->ClearSearchPaths();
    EXPECT_EQ(Eval("package.path"), Variant(""));
    EXPECT_EQ(Eval("package.cpath"), Variant(""));
    // The file is still on disk, so this fails because the search folders are gone.
    EXPECT_FALSE(vm->DoFile("main.lua"));
}

TEST_F(LuaVmTest, NativeLibrariesOpen) {
    // The checks are Lua asserts, so a wrong answer surfaces as a failed Run. cjson raises on bad
    // input while cjson.safe returns nil. lpeg.match gives the position after the match: 'ab'
    // fills 1 and 2, so 3. In bits, 6 and 3 share 2, and 5 xor 1 is 4.
    Run(R"(
        local cjson = require('cjson')
        assert(cjson.encode({1, 2, 3}) == '[1,2,3]')
        assert(cjson.decode('{"a":5}').a == 5)
        assert(not pcall(cjson.decode, '{bad'))
        local safe = require('cjson.safe')
        assert(safe.decode('{bad') == nil)
        local lpeg = require('lpeg')
        assert(lpeg.match(lpeg.P('ab'), 'abc') == 3)
        local bit = require('bit')
        assert(bit.band(6, 3) == 2 and bit.bxor(5, 1) == 4)
        local core = require('socket.core')
        assert(type(core.gettime) == 'function' and type(core.tcp) == 'function')
        local pb = require('pb')
        assert(pb.tohex(pb.fromhex('08 96 01')) == '08 96 01')
        assert(type(require('pb.slice').new) == 'function')
        local c = require('protobuf.c')
        assert(c._env_type(c._env_new(), 'google.protobuf.FileDescriptorSet') == true)
    )");
}

// Every listed library is linked: require finds each one, in any run.
TEST_F(LuaVmTest, EveryListedLibraryOpens) {
    for (const auto& lib : NativeLibs::All())
        Run(std::string("assert(type(require('") + lib.module + "')) == 'table')");
    EXPECT_FALSE(log->Contains("failed to open"));
}

TEST_F(LuaVmTest, ReferencesAreReleasedWithTheirHolders) {
    size_t before = vm->LiveRefs();
    {
        Variant t = Eval("{}");
        Variant f = Eval("function() end");
        // One reference for the table and one for the function. The values also stay reachable or
        // not through Lua globals, but those don't count here.
        EXPECT_EQ(vm->LiveRefs(), before + 2);
    }
    EXPECT_EQ(vm->LiveRefs(), before);

    // A reference outliving its machine is harmless.
    Variant late = Eval("function() return 1 end");
    // late is still held when the machine closes and is destroyed after that, so both calling it
    // and releasing it must cope with a closed machine.
    vm->Close();
    EXPECT_TRUE(late.AsFunction()->Call({}).empty());
    EXPECT_FALSE(vm->DoString("x = 1"));
}

TEST_F(LuaVmTest, FullGCCollectsAndPrintGoesToTheLog) {
    // The table holds its values weakly and nothing else refers to the inner one, so a full
    // collection must clear the entry.
    Run("weak = setmetatable({}, {__mode = 'v'}); weak[1] = {}");
    vm->FullGC();
    EXPECT_EQ(Eval("weak[1]"), Variant());
    Run("print('hello', 1, nil, true)");
    // print joins its arguments with tabs and writes nil and true as words.
    EXPECT_TRUE(log->Contains("hello\t1\tnil\ttrue"));
    vm->SetTop(0);
    EXPECT_EQ(vm->Top(), 0);
}

}  // namespace
}  // namespace mv::test
