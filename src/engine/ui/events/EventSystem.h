#pragma once
// The scene's event system: it takes up this frame's input events in the Input
// phase, in the order they came, and turns them into UI events.
//
//   pointer down: raycast, enter/exit, deselect when pressing elsewhere, down to
//     the nearest handler up the hierarchy (else the nearest click handler is
//     the pressed object), click count (presses within 0.3 s of real time on the
//     same object), potential-drag to the nearest drag handler
//   pointer move: enter/exit (touches only while down), begin drag once the
//     pointer is pixelDragThreshold pixels from where it was pressed (the press
//     then gets its up and no click), drag
//   pointer up: up, click when released over the pressed object and no drag
//     began, else drop on the object under it; end drag; a touch then leaves
//   scroll: to the nearest scroll handler under the mouse
//   keys: Return submits and Escape cancels on the selected object
//   each frame: update-selected on the selected object
//
// The mouse has one pointer per button (-1 left, -2 right, -3 middle); each touch
// is its own pointer, by finger id. Raycasts ask every enabled raycaster and
// sort the hits: camera depth, sort-order and render-order priority, sorting
// layer, sorting order, depth (topmost first), distance. The current event
// system is the first enabled one. Main thread only.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/events/EventData.h"

namespace mv {

struct InputEvent;

class EventSystem : public Component {
public:
    MV_CLASS(EventSystem, Component)

    Handle<GameObject> firstSelectedGameObject;
    bool sendNavigationEvents = true;
    int pixelDragThreshold = 10;

    static EventSystem* current();
    GameObject* currentSelectedGameObject() const { return selected_.Get(); }
    void SetSelectedGameObject(GameObject* go);
    bool alreadySelecting() const { return selecting_; }

    // Every hit under the pointer's position, sorted topmost first.
    std::vector<RaycastResult> RaycastAll(const PointerEventData& eventData);
    static bool RaycastComparer(const RaycastResult& a, const RaycastResult& b);
    // Whether a pointer (the mouse's left button when -1) is over a UI object.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // The pointer's data, or null when the pointer is not known.
    PointerEventPtr GetPointerData(int pointerId) const;

    // Takes up one input event (the Input phase calls this for each).
    void ProcessEvent(const InputEvent& e);
    // The end of a frame's input: update-selected to the selected object.
    void FinishFrame();

    // Input phase: the current event system takes up the frame's events.
    static void ProcessFrame();
    static void ResetStatics();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    PointerEventPtr Data(int pointerId, bool create = true);
    void Raycast(PointerEventData& data);
    void Press(const PointerEventPtr& data, Vector2 pos);
    void Move(const PointerEventPtr& data, Vector2 pos, bool hover);
    void Release(const PointerEventPtr& data, Vector2 pos, bool isTouch);
    void Drag(const PointerEventPtr& data);
    void EnterExit(const PointerEventPtr& data, GameObject* newEnter);
    void DeselectIfSelectionChanged(GameObject* over);

    std::map<int, PointerEventPtr> pointers_;
    Handle<GameObject> selected_;
    bool selecting_ = false;
};

}  // namespace mv
