#pragma once
// Boots the shell in-process on a throw-away game folder: the boot objects of the
// first scene, GameEntry with the given boot fields, and the scripts given as
// files of scriptroot/lua/. Every test starts from a clean engine.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Variant.h"
#include "support/TestSupport.h"

namespace mv {
class GameFacade;
class LuaManager;
}

namespace mv::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes GAME/scriptroot/lua/<name>.
    void Script(const std::string& name, const std::string& code);
    // Creates the boot scene objects and the boot component; GameEntry wakes at once.
    void Boot(std::map<std::string, Variant> bootFields = {{"LoadFromBundle", false}});
    // Runs n frames.
    void Frames(int n);

    GameFacade* Facade() const;
    LuaManager* Lua() const;
    // Runs Lua code in the host's machine (the host must exist); fails the test on error.
    void Run(const std::string& code);
    // A Lua global read back as a Variant (dotted names allowed).
    Variant Global(const std::string& dottedName);

    std::shared_ptr<MemorySink> log = std::make_shared<MemorySink>();
    TempDir game;
    TempDir data;
};

}  // namespace mv::test
