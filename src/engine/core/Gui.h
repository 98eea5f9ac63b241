#pragma once
// A tiny immediate-mode GUI recorder. OnGUI calls Gui::Label; a headless run has
// nothing to draw, so the labels of the last finished frame are kept for tests
// and tools to read.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"

namespace mv {

struct GuiLabel {
    Rect rect;
    std::string text;
    Color color;
    int fontSize = 0;  // 0: the skin's default size
};

class Gui {
public:
    static void Label(Rect rect, std::string_view text, Color color = {1, 1, 1, 1}, int fontSize = 0);
    // The labels drawn during the OnGUI phase of the last completed frame.
    static const std::vector<GuiLabel>& LastFrameLabels();

private:
    friend class Application;
    static void BeginFrame();
    static void EndFrame();
    static void Reset();
};

}  // namespace mv
