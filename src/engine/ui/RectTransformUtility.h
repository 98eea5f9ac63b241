#pragma once
// Screen points against rect transforms: where a screen point falls in a
// rectangle's local space (through the rectangle's plane, seen by a camera or,
// for overlays, straight on), and whether it falls inside.
#include "engine/math/Math.h"

namespace mv {

class Camera;
class RectTransform;

class RectTransformUtility {
public:
    static bool ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 screenPoint, const Camera* cam,
                                                   Vector2& localPoint);
    static bool ScreenPointToWorldPointInRectangle(RectTransform* rect, Vector2 screenPoint, const Camera* cam,
                                                   Vector3& worldPoint);
    static bool RectangleContainsScreenPoint(RectTransform* rect, Vector2 screenPoint, const Camera* cam);
    static Vector2 WorldToScreenPoint(const Camera* cam, Vector3 worldPoint);
};

}  // namespace mv
