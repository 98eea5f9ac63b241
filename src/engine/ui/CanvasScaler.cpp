/*
 * Turns a screen size into a canvas scale factor according to the chosen mode. The constant modes
 * return straight from the first switch; the screen-relative mode goes on to compare the screen
 * with the reference resolution on each axis and merges the two ratios into one factor.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

namespace mv {

void CanvasScaler::Declare(TypeBuilder<CanvasScaler>& t) {
    t.Module("Engine")
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI)
        .Field("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI)
        .Enum<ScaleMode>("ScaleMode", {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                                       {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
                                       {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}})
        .Enum<ScreenMatchMode>("ScreenMatchMode", {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                                                   {"Expand", ScreenMatchMode::Expand},
                                                   {"Shrink", ScreenMatchMode::Shrink}});
}

float CanvasScaler::ScaleFor(float w, float h) const {
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize: return scaleFactor;
        case ScaleMode::ConstantPhysicalSize:
            // No screen reports its density here: the fallback stands for it.
            return defaultSpriteDPI > 0 ? fallbackScreenDPI / defaultSpriteDPI : 1.0f;
        case ScaleMode::ScaleWithScreenSize: break;
    }
    // Zero or negative sizes would divide by zero or feed log2 a value it has no finite result
    // for, so they give a neutral factor.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) return 1.0f;
    float sx = w / referenceResolution.x, sy = h / referenceResolution.y;
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand: return std::min(sx, sy);
        case ScreenMatchMode::Shrink: return std::max(sx, sy);
        case ScreenMatchMode::MatchWidthOrHeight: break;
    }
    // A blend in log space, so 2x wider and 2x narrower weigh alike.
    float lw = std::log2(sx), lh = std::log2(sy);
    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // With a reference of 800x600, a 1600x300 screen gives ratios 2 and 0.5, so logs 1 and -1; at
    // a match of 0.5 they cancel and the factor is 1, where a plain average would give 1.25.
    return std::pow(2.0f, lw + (lh - lw) * m);
}

}  // namespace mv
