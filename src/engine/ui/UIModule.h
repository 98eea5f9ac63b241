#pragma once
// The UI engine module and the lists it keeps. In the Input phase the current
// event system takes up this frame's input events; in the Layout phase dirty
// layouts are rebuilt, every rect transform places its Transform and the
// canvases gather their graphics (draw order, clipping, groups, screen
// rectangles for hit tests); in the Render phase the canvases hand their quads
// to the frame's draw list. Installed on first use, like the input module.
// Main thread only.
#include <algorithm>
#include <vector>

namespace mv {

class BaseRaycaster;
class Canvas;
class EventSystem;
class RectTransform;

struct UIRegistry {
    std::vector<RectTransform*> rects;    // enabled, any order
    std::vector<Canvas*> canvases;        // enabled, in enable order
    std::vector<EventSystem*> eventSystems;  // enabled, in enable order
    std::vector<BaseRaycaster*> raycasters;

    static UIRegistry& Get();
    // Installs the UI module if it is not there yet.
    static void EnsureModule();

    template <class T>
    static void Join(std::vector<T*>& list, T* item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    }
    template <class T>
    static void Leave(std::vector<T*>& list, T* item) {
        auto it = std::find(list.begin(), list.end(), item);
        if (it != list.end()) list.erase(it);
    }
};

class UIModule {
public:
    static void Install();
    // The Layout phase's work, for tests and ForceUpdateCanvases.
    static void RunLayout();
};

}  // namespace mv
