#pragma once
// Sets the scale factor of the root canvas on its object from the screen size, in
// the Layout phase before the canvas is placed: a constant factor, a factor that
// scales a reference resolution to the screen (matching its width, its height or
// a blend, or expanding or shrinking to fit both), or one from the screen's
// physical size.
#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class CanvasScaler : public Component {
public:
    MV_CLASS(CanvasScaler, Component)

    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;
    float referencePixelsPerUnit = 100;
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // 0 matches the width, 1 the height, in between a blend (in log space).
    float matchWidthOrHeight = 0;
    float fallbackScreenDPI = 96;
    float defaultSpriteDPI = 96;

    // The factor for a screen of this size (in pixels).
    float ScaleFor(float screenWidth, float screenHeight) const;
};

}  // namespace mv
