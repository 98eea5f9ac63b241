#pragma once
// What event handlers receive. A RaycastResult is one object under a screen
// point; PointerEventData is one pointer's state (the mouse's buttons and each
// touch have their own), kept by the event system between its events.
#include <memory>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"

namespace mv {

class BaseRaycaster;
class EventSystem;

// A value record: scripts get a copy.
struct RaycastResult {
    using Super = void;
    static constexpr std::string_view kClassName = "RaycastResult";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<RaycastResult>& t);

    Handle<GameObject> gameObject;
    Handle<Component> module;  // the raycaster that found it
    float distance = 0;
    float index = 0;
    int depth = 0;
    int sortingLayer = 0;
    int sortingOrder = 0;
    Vector3 worldPosition{};
    Vector3 worldNormal{};
    Vector2 screenPosition{};

    bool isValid() const { return gameObject && module; }
    void Clear() { *this = RaycastResult{}; }
    friend bool operator==(const RaycastResult&, const RaycastResult&) = default;
};

class BaseEventData {
public:
    MV_CLASS(BaseEventData, void)
    virtual ~BaseEventData() = default;

    bool used = false;
    void Use() { used = true; }
    void Reset() { used = false; }
    GameObject* selectedObject() const;
    void set_selectedObject(GameObject* go);
};

class PointerEventData : public BaseEventData {
public:
    MV_CLASS(PointerEventData, BaseEventData)

    enum class InputButton { Left = 0, Right = 1, Middle = 2 };

    int pointerId = -1;
    Vector2 position{};
    Vector2 delta{};
    Vector2 pressPosition{};
    Vector2 scrollDelta{};
    InputButton button = InputButton::Left;
    float clickTime = 0;  // unscaled seconds of the last press
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    Handle<GameObject> pointerEnter;
    Handle<GameObject> pointerPress;
    Handle<GameObject> lastPress;
    Handle<GameObject> rawPointerPress;
    Handle<GameObject> pointerDrag;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Handle<GameObject>> hovered;

    bool IsPointerMoving() const { return delta.SqrMagnitude() > 0; }
    bool IsScrolling() const { return scrollDelta.SqrMagnitude() > 0; }
    GameObject* enterEventCamera() const { return nullptr; }
};

using BaseEventPtr = std::shared_ptr<BaseEventData>;
using PointerEventPtr = std::shared_ptr<PointerEventData>;

}  // namespace mv
