#pragma once
// The game-logic manager: sets the frame rate and screen at creation; extracts
// the built-in scripts ("lua_pack.zip" and "files.txt" of the install package)
// into the script folder on request.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Task.h"

namespace mv {

class GameLogicManager : public Component {
public:
    MV_CLASS(GameLogicManager, Component)

    // How the last extraction went. A task that awaits OnRecoverLuaFile (the launch
    // pipeline) reads it once the task has ended.
    enum class ExtractState : int { None = 0, Running = 1, Done = 2, Failed = 3 };
    ExtractState LastExtractResult = ExtractState::None;
    // Why the last extraction failed; empty otherwise.
    std::string LastExtractError;

    void Awake() override;

    // Frame-stepped: replaces the script folder with the built-in archive and list.
    // A failed read, copy or unpack ends it early (LastExtractResult Failed, the
    // cause logged); the files written so far stay.
    Task OnRecoverLuaFile();
    // Frame-stepped: ends at once when the script folder already holds "files.txt";
    // else progress 0.5, OnRecoverLuaFile to its end, progress 1.
    Task OnInitialExtractLuaFile();
    // Starts the Lua host when the script data root, its "lua/" folder and its
    // "files.txt" exist. True when the host was started.
    bool CheckExtractResource();
    void Run() { CheckExtractResource(); }
    float InitialExtractProgress() const { return _initialExtractProgress; }

    // Util.DataPath + "lua/" (32-bit) or "lua64/" (64-bit).
    static std::string ScriptFolder();

private:
    void Fail(const std::string& why);

    float _initialExtractProgress = 0;
};

}  // namespace mv
