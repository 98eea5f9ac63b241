/*
 * Prepares a fresh engine, game folder and data folder for each test, then drives the shell
 * through boot, frames and Lua. A test writes its scripts first, calls Boot, and only then uses
 * Run or Global, which need the Lua manager to exist.
 */
#include "support/ShellFixture.h"

#include "app/ShellTypes.h"
#include "core/EventManager.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "luabridge/LuaManager.h"

namespace mv::test {

void ShellFixture::SetUp() {
    RegisterShellTypes();
    Application::ResetForTests();
    Log::AddSink(log);
    Application::SetPersistentDataPath(data.str());
    Application::SetDataPath(game.str());
    std::filesystem::create_directories(game / "scriptroot/lua");
}

void ShellFixture::TearDown() {
    Application::ResetForTests();
    Log::RemoveSink(log);
}

void ShellFixture::Script(const std::string& name, const std::string& code) {
    // WriteFile creates missing folders, so a name may contain subfolders.
    WriteFile(game / "scriptroot/lua" / name, code);
}

void ShellFixture::Boot(std::map<std::string, Variant> bootFields) {
    // The fields must be in place before AddComponent, because GameEntry wakes inside that call.
    GameEntry::SetBootFields(std::move(bootFields));
    GameObject::Create("Facade");
    GameObject::Create("EventSystem");
    GameObject::Create("Canvas");
    GameObject::Create("Boot")->AddComponent<GameEntry>();
}

void ShellFixture::Frames(int n) { Application::RunFrames(n); }

GameFacade* ShellFixture::Facade() const { return GameFacade::Instance(); }

LuaManager* ShellFixture::Lua() const {
    return Facade() ? Facade()->GetManager<LuaManager>(ManagerName::Lua) : nullptr;
}

// The assertions return from Run only; the calling test goes on after a failure unless it checks
// for one.
void ShellFixture::Run(const std::string& code) {
    ASSERT_NE(Lua(), nullptr);
    ASSERT_TRUE(Lua()->lua);
    std::string error;
    ASSERT_TRUE(Lua()->lua->DoString(code, "=test", &error)) << error;
}

Variant ShellFixture::Global(const std::string& dottedName) { return Lua()->lua->GetValue(dottedName); }

}  // namespace mv::test
