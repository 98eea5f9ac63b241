#pragma once
// The names under which the facade registers each manager; scripts and stored
// data know them by these strings.
namespace mv::ManagerName {

inline constexpr const char* Const = "ConstManager";
inline constexpr const char* Lua = "LuaManager";
inline constexpr const char* Game = "GameLogicManager";
inline constexpr const char* Resource = "ResourceManager";
inline constexpr const char* Level = "LevelManager";
inline constexpr const char* Launch = "LaunchManager";
inline constexpr const char* Track = "TrackManager";
inline constexpr const char* Asset = "AssetManager";
inline constexpr const char* Bundle = "BundleManager";
inline constexpr const char* Display = "DisplayManager";
inline constexpr const char* Net = "NetManager";
inline constexpr const char* PlayerM = "SavoraManager";
inline constexpr const char* Platform = "PlatformManager";
inline constexpr const char* HttpTest = "HttpTestManager";

}  // namespace mv::ManagerName
