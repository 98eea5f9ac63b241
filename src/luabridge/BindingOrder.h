#pragma once
// The order in which the shell's classes are bound into Lua under `Mistvale`.
// Classes that do not exist in this build are skipped.
#include <string_view>

namespace mv {

inline constexpr std::string_view kMistvaleBindingOrder[] = {
    "UIUtility", "CardGrid", "AllyPos", "MoveBounding", "UIEventListener", "UISimpleEventListener",
    "LevelManager", "ConstManager", "SavoraManager", "TrackManager", "GameFacade", "GameEntry",
    "EventData", "EventManager", "ResourceManager", "AssetManager", "DisplayManager",
    "SceneSwitchController", "FlyNumber", "CharacterAnimation", "Character", "AnimationController",
    "Interaction", "EffectController", "NetManager", "BGM", "SpeedCompare", "PlatformManager",
    "AnimationUtility", "DualHPBar", "QuitGame", "RedDot", "GuideMask", "TextScroller",
    "MithrilShield", "Beam", "AvatarController", "AvatarGoldFX", "CardAnchor", "LuaWindow",
    "AutoClick", "LuaUIState", "LuaItems", "LandScapeController", "PalaceController", "UIPageView",
    "CardController", "CardSortingOrder", "Timer", "ImageGray", "CardEnergy", "MapMove",
    "LayoutControl", "StairController", "FileUtility", "AppUtility", "JavaBridge",
    "GameLogicManager", "BezierUtility", "ExternalLinkUtility", "CRandUtility", "SuperScrollView",
    "InputFieldCS", "TouchEffectController", "EffectMask", "UIRevertColor",
    // Types of the event and command pattern the scripts also see.
    "IMessage", "ControllerCommand", "ManagerInitedCommand",
};

// Bound at the root instead of under `Mistvale`.
inline constexpr std::string_view kRootBindings[] = {"RingPiece", "MovieControl", "ContentSizeExpand"};

}  // namespace mv
