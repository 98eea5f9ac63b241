#pragma once
// A clean engine and a started Lua machine per test, with small classes bound
// under Mistvale (and one at the root) to exercise every kind of member.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/EngineTypes.h"
#include "engine/core/TypeRegistry.h"
#include "lua/Binder.h"
#include "lua/LuaVm.h"

namespace mv::test {

enum class Mood { Calm = 0, Angry = 5 };

// A registered class that is not an engine object.
class Counter {
public:
    Counter() = default;
    explicit Counter(int c) : count(c) {}
    MV_CLASS(Counter, void)

    int count = 0;
    int id = 7;
    Delegate<int> onChanged;
    static inline int total = 3;
    static Counter& Shared() {
        static Counter c;
        return c;
    }
};

class ProbeBase : public Component {
public:
    MV_CLASS(ProbeBase, Component)
    int hp = 10;
};

class Probe : public ProbeBase {
public:
    MV_CLASS(Probe, ProbeBase)
    std::string label = "probe";
    Delegate<int> onHit;  // script values held by an engine object
    Variant data;
};

// Bound at the root, as RingPiece is.
class RingPiece : public Component {
public:
    MV_CLASS(RingPiece, Component)
    float radius = 1.5f;
};

void RegisterLuaTestTypes();

class LuaTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk; the test fails on a Lua error.
    void Run(const std::string& code);
    // Runs a chunk that must fail; returns the error text.
    std::string Fails(const std::string& code);
    // The value of an expression.
    Variant Eval(const std::string& expr);

    std::unique_ptr<LuaVm> vm;
};

}  // namespace mv::test
