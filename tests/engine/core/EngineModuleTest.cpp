/*
 * Tests how the engine's module list is ordered, stepped through the frame phases, replaced and
 * reset. Modules installed through the fixture write each phase step and each reset to a shared
 * journal; a test then runs Frame or ResetAll and compares the journal with the expected order.
 */
#include <gtest/gtest.h>

#include "../EngineFixture.h"
#include "engine/core/EngineModule.h"

namespace mv::test {
namespace {

using J = std::vector<std::string>;

// Installs test modules for one test and takes them out again.
class ModuleTest : public EngineTest {
protected:
    // The modules' callbacks hold a pointer to this fixture, so they must be gone before it is
    // destroyed. A name may be listed twice or be uninstalled already, so Uninstall has to accept
    // a name it no longer knows.
    void TearDown() override {
        for (const auto& n : installed) EngineModules::Uninstall(n);
        EngineTest::TearDown();
    }
    EngineModule& Add(const std::string& name, std::initializer_list<FramePhase> phases,
                      std::function<void(FramePhase)> step = nullptr) {
        installed.push_back(name);
        return EngineModules::Install(std::make_unique<FunctionModule>(
            name, phases,
            [this, name, step](FramePhase p) {
                // Written before the step runs, so the entry is there even when the step
                // uninstalls its own module.
                journal.push_back(name + "." + FramePhaseName(p));
                if (step) step(p);
            },
            [this, name] { journal.push_back(name + ".Reset"); }));
    }
    // Keeps only names that start with a lower-case t, so test modules must be named that way.
    // Clearing the journal makes the next call return new entries only.
    J Mine() {
        J out;
        for (auto& e : journal)
            if (e.rfind("t", 0) == 0) out.push_back(e);
        journal.clear();
        return out;
    }
    std::vector<std::string> installed;
    J journal;
};

TEST_F(ModuleTest, CoreModulesComeFirstInTheirOrder) {
    J names;
    for (EngineModule* m : EngineModules::List()) names.push_back(m->name());
    // Must be fatal, because the next check reads eight names from the start of the list.
    ASSERT_GE(names.size(), 8u);
    EXPECT_EQ(J(names.begin(), names.begin() + 8),
              (J{"Application", "Log", "SystemServices", "MainThreadQueue", "Time", "Lifetime", "Tasks", "GUI"}));
}

TEST_F(ModuleTest, PhasesRunInOrderAndModulesInInstallOrderWithinOne) {
    // Render is listed before Input on purpose: the frame decides the order of phases, not this
    // list.
    Add("t1", {FramePhase::Render, FramePhase::Input});
    Add("t2", {FramePhase::Input, FramePhase::Layout});
    Frame();
    EXPECT_EQ(Mine(), (J{"t1.Input", "t2.Input", "t2.Layout", "t1.Render"}));
}

TEST_F(ModuleTest, ReplacingKeepsThePlaceAndResetGoesLastInstalledFirst) {
    Add("t1", {FramePhase::Input});
    Add("t2", {FramePhase::Input});
    Add("t1", {FramePhase::Layout});  // same name: replaces in place
    Frame();
    EXPECT_EQ(Mine(), (J{"t2.Input", "t1.Layout"}));
    EngineModules::ResetAll();
    // The new t1 holds the old one's first place and so resets last; appended at the end, it would
    // have reset before t2.
    EXPECT_EQ(Mine(), (J{"t2.Reset", "t1.Reset"}));
}

// t2 must still get its step in the frame where t1 leaves; over two frames t1 steps once and t2
// twice.
TEST_F(ModuleTest, AModuleMayTakeItselfOutWhileStepping) {
    Add("t1", {FramePhase::Input}, [](FramePhase) { EngineModules::Uninstall("t1"); });
    Add("t2", {FramePhase::Input});
    Frame();
    Frame();
    EXPECT_EQ(Mine(), (J{"t1.Input", "t2.Input", "t2.Input"}));
    EXPECT_EQ(EngineModules::Find("t1"), nullptr);
}

}  // namespace
}  // namespace mv::test
