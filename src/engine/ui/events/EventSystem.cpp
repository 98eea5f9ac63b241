/*
 * Turns raw input events into UI callbacks and keeps the state that links one event to the next.
 * ProcessFrame feeds the frame's input to ProcessEvent, which looks up the pointer's data and
 * passes it to Press, Move or Release; these raycast first, then update hovering, pressing and
 * dragging from the topmost hit. Pointer state lives in pointers_ and the selection in selected_,
 * while enabled raycasters and event systems are found through the lists in UIRegistry. Handlers
 * run in the middle of these steps and may destroy objects, so objects are held as handles and
 * read again after calls.
 */
#include "engine/ui/events/EventSystem.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/SortingLayer.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/events/BaseRaycaster.h"
#include "engine/ui/events/ExecuteEvents.h"

namespace mv {

namespace {

// Compared with unscaled time, so pausing or slowing the game does not change what counts as a
// double click.
constexpr float kClickInterval = 0.3f;

// The mouse's buttons are pointers -1, -2, -3.
int MouseId(int button) { return -1 - std::clamp(button, 0, 2); }

// Walks up from a until it meets an object that b lies under. For A and B, both children of Panel,
// the walk rejects A and returns Panel. Null when either is null or they share no ancestor, which
// makes EnterExit run its chains up to the top of the hierarchy.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    if (!a || !b) return nullptr;
    for (Transform* t = a->transform(); t; t = t->parent())
        if (b->transform()->IsChildOf(t)) return t->gameObject();
    return nullptr;
}

}  // namespace

void RaycastResult::Declare(TypeBuilder<RaycastResult>& t) {
    t.Module("Engine")
        .Field("gameObject", &RaycastResult::gameObject)
        .Field("module", &RaycastResult::module)
        .Field("distance", &RaycastResult::distance)
        .Field("index", &RaycastResult::index)
        .Field("depth", &RaycastResult::depth)
        .Field("sortingLayer", &RaycastResult::sortingLayer)
        .Field("sortingOrder", &RaycastResult::sortingOrder)
        .Field("worldPosition", &RaycastResult::worldPosition)
        .Field("worldNormal", &RaycastResult::worldNormal)
        .Field("screenPosition", &RaycastResult::screenPosition)
        .Property("isValid", &RaycastResult::isValid);
}

void BaseEventData::Declare(TypeBuilder<BaseEventData>& t) {
    t.Module("Engine")
        .Field("used", &BaseEventData::used)
        .Method("Use", &BaseEventData::Use)
        .Method("Reset", &BaseEventData::Reset)
        .Property("selectedObject", &BaseEventData::selectedObject, &BaseEventData::set_selectedObject)
        .Constructor<>();
}

// The selection is not stored in the event: reading and writing it go to the current event system.
// With none enabled, reading gives null and writing does nothing.
GameObject* BaseEventData::selectedObject() const {
    EventSystem* es = EventSystem::current();
    return es ? es->currentSelectedGameObject() : nullptr;
}

void BaseEventData::set_selectedObject(GameObject* go) {
    if (EventSystem* es = EventSystem::current()) es->SetSelectedGameObject(go);
}

void PointerEventData::Declare(TypeBuilder<PointerEventData>& t) {
    t.Module("Engine")
        .Field("pointerId", &PointerEventData::pointerId)
        .Field("position", &PointerEventData::position)
        .Field("delta", &PointerEventData::delta)
        .Field("pressPosition", &PointerEventData::pressPosition)
        .Field("scrollDelta", &PointerEventData::scrollDelta)
        .Field("button", &PointerEventData::button)
        .Field("clickTime", &PointerEventData::clickTime)
        .Field("clickCount", &PointerEventData::clickCount)
        .Field("eligibleForClick", &PointerEventData::eligibleForClick)
        .Field("dragging", &PointerEventData::dragging)
        .Field("useDragThreshold", &PointerEventData::useDragThreshold)
        .Field("pointerEnter", &PointerEventData::pointerEnter)
        .Field("pointerPress", &PointerEventData::pointerPress)
        .Field("lastPress", &PointerEventData::lastPress)
        .Field("rawPointerPress", &PointerEventData::rawPointerPress)
        .Field("pointerDrag", &PointerEventData::pointerDrag)
        .Field("pointerCurrentRaycast", &PointerEventData::pointerCurrentRaycast)
        .Field("pointerPressRaycast", &PointerEventData::pointerPressRaycast)
        .Field("hovered", &PointerEventData::hovered)
        .Method("IsPointerMoving", &PointerEventData::IsPointerMoving)
        .Method("IsScrolling", &PointerEventData::IsScrolling)
        .Enum<InputButton>("InputButton", {{"Left", InputButton::Left}, {"Right", InputButton::Right},
                                           {"Middle", InputButton::Middle}})
        .Constructor<>();
}

// Abstract to scripts, although the C++ class has a body for each virtual. The defaults of INT_MIN
// for both priorities put a raycaster that does not override them behind one that does with a
// higher value.
void BaseRaycaster::Declare(TypeBuilder<BaseRaycaster>& t) {
    t.Module("Engine")
        .Abstract()
        .Property("eventCamera", &BaseRaycaster::eventCamera)
        .Property("sortOrderPriority", &BaseRaycaster::sortOrderPriority)
        .Property("renderOrderPriority", &BaseRaycaster::renderOrderPriority);
}

// Joining here and leaving in OnDisable keeps the list down to enabled raycasters. RaycastAll
// walks that list without copying it, so a Raycast override must not enable or disable a
// raycaster.
void BaseRaycaster::OnEnable() {
    UIRegistry::EnsureModule();
    UIRegistry::Join(UIRegistry::Get().raycasters, this);
}
void BaseRaycaster::OnDisable() { UIRegistry::Leave(UIRegistry::Get().raycasters, this); }

void EventSystem::Declare(TypeBuilder<EventSystem>& t) {
    t.Module("Engine")
        .Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .StaticProperty("current", &EventSystem::current)
        .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .Property("alreadySelecting", &EventSystem::alreadySelecting)
        .Method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
        .Method("IsPointerOverGameObject", [](EventSystem& es) { return es.IsPointerOverGameObject(-1); })
        .Method("IsPointerOverGameObject", [](EventSystem& es, int id) { return es.IsPointerOverGameObject(id); })
        .Method("RaycastAll", [](EventSystem& es, std::shared_ptr<PointerEventData> d) {
            // A script may pass null; it gets an empty list instead of a dereferenced null
            // pointer.
            return d ? es.RaycastAll(*d) : std::vector<RaycastResult>{};
        })
        .Method("GetPointerData", &EventSystem::GetPointerData);
}

// The front of the list is in charge. As OnDisable takes an event system off the list, disabling
// the current one hands control to the next one, or to none.
EventSystem* EventSystem::current() {
    auto& l = UIRegistry::Get().eventSystems;
    return l.empty() ? nullptr : l.front();
}

void EventSystem::Awake() { UIRegistry::EnsureModule(); }
void EventSystem::OnEnable() { UIRegistry::Join(UIRegistry::Get().eventSystems, this); }
// Forgets each pointer's press, drag and hover without sending up, end-drag or exit events. The
// selection is kept.
void EventSystem::OnDisable() {
    UIRegistry::Leave(UIRegistry::Get().eventSystems, this);
    pointers_.clear();
}
void EventSystem::Start() {
    // With nothing set, the call is skipped rather than made with null, so a selection made before
    // Start stays.
    if (firstSelectedGameObject) SetSelectedGameObject(firstSelectedGameObject.Get());
}

// Empty because the class has no static data: current() reads the registry's list each time.
void EventSystem::ResetStatics() {}

void EventSystem::SetSelectedGameObject(GameObject* go) {
    // A handler selecting again while selection changes would loop.
    if (selecting_) {
        LogError("Attempting to select " + (go ? go->name() : std::string("null")) + " while already selecting an object.");
        return;
    }
    // Selecting the selected object again sends nothing.
    if (selected_.Get() == go) return;
    // Execute catches std::exception from a handler, so a handler that throws one still lets the
    // flag be cleared at the end.
    selecting_ = true;
    auto data = std::make_shared<BaseEventData>();
    // The old object is told while selected_ still names it, and the new one only after selected_
    // has changed. currentSelectedGameObject therefore agrees with the event in both handlers.
    if (GameObject* old = selected_.Get()) ExecuteEvents::Execute<IDeselectHandler>(old, BaseEventPtr(data), &IDeselectHandler::OnDeselect);
    selected_ = go;
    if (go) ExecuteEvents::Execute<ISelectHandler>(go, BaseEventPtr(data), &ISelectHandler::OnSelect);
    selecting_ = false;
}

// Returns true when a belongs in front of b. Each key decides only if the ones before it tie: with
// equal layers, sorting order 5 beats 2 even if its hit is farther away. The module must hold a
// BaseRaycaster, since the static_cast does not check it.
bool EventSystem::RaycastComparer(const RaycastResult& a, const RaycastResult& b) {
    auto* ma = static_cast<BaseRaycaster*>(a.module.Get());
    auto* mb = static_cast<BaseRaycaster*>(b.module.Get());
    if (ma && mb && ma != mb) {
        // Camera depth counts only when both sides have a camera. An overlay has none, so it is
        // placed by its priorities instead.
        if (ma->eventCamera() && mb->eventCamera() && ma->cameraDepth() != mb->cameraDepth())
            return ma->cameraDepth() > mb->cameraDepth();
        if (ma->sortOrderPriority() != mb->sortOrderPriority()) return ma->sortOrderPriority() > mb->sortOrderPriority();
        if (ma->renderOrderPriority() != mb->renderOrderPriority())
            return ma->renderOrderPriority() > mb->renderOrderPriority();
    }
    // Layer IDs only identify a layer; their order comes from the value looked up for each ID.
    if (a.sortingLayer != b.sortingLayer)
        return SortingLayer::GetLayerValueFromID(a.sortingLayer) > SortingLayer::GetLayerValueFromID(b.sortingLayer);
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    // Depth is compared only within one raycaster, as each one numbers its own hits.
    if (a.depth != b.depth && ma == mb) return a.depth > b.depth;
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.index < b.index;
}

std::vector<RaycastResult> EventSystem::RaycastAll(const PointerEventData& data) {
    std::vector<RaycastResult> out;
    // Raycasters do not come and go while they cast: no copy of the list.
    for (BaseRaycaster* r : UIRegistry::Get().raycasters)
        if (r->isActiveAndEnabled()) r->Raycast(data, out);
    // The stable sort leaves full ties in the order the raycasters reported them.
    if (out.size() > 1) std::stable_sort(out.begin(), out.end(), RaycastComparer);
    return out;
}

void EventSystem::Raycast(PointerEventData& data) {
    auto hits = RaycastAll(data);
    // A miss stores an empty result, so the object hit by the previous raycast does not linger.
    data.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
}

// Answers from the hover state left by the last EnterExit, without a new raycast. An unknown
// pointer is over nothing.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    auto it = pointers_.find(pointerId);
    return it != pointers_.end() && it->second->pointerEnter;
}

PointerEventPtr EventSystem::GetPointerData(int pointerId) const {
    auto it = pointers_.find(pointerId);
    return it == pointers_.end() ? nullptr : it->second;
}

// Finds a pointer's data, making it on first use unless create is false. Callers pass false when
// an event makes sense only for a known pointer, such as the move or release of a touch.
PointerEventPtr EventSystem::Data(int id, bool create) {
    auto it = pointers_.find(id);
    if (it != pointers_.end()) return it->second;
    if (!create) return nullptr;
    auto d = std::make_shared<PointerEventData>();
    d->pointerId = id;
    // Reverses MouseId: button 1 has id -2, and -1 - (-2) gives 1, Right. Touch ids are not
    // negative and keep the default, Left.
    if (id < 0) d->button = static_cast<PointerEventData::InputButton>(-1 - id);
    pointers_[id] = d;
    return d;
}

// Moves a pointer's hover from its old object to a new one, telling only the objects whose state
// changes. If A and B are children of Panel, going from A to B sends exit to A and enter to B, and
// Panel hears nothing. Null for the new object means the pointer is over nothing.
void EventSystem::EnterExit(const PointerEventPtr& data, GameObject* newEnterRaw) {
    // Handlers may destroy what they are told about: every object is held as a
    // handle, and chains are taken before any handler runs.
    Handle<GameObject> newEnter(newEnterRaw);
    Handle<GameObject> old = data->pointerEnter;
    if (!newEnter || !old) {
        // If the old object is gone, its parents can no longer be found from it; the hovered list
        // still names the survivors that are owed an exit. The loop runs over a copy because
        // handlers can reach the event's own list.
        auto hovered = data->hovered;
        for (auto& h : hovered)
            if (GameObject* go = h.Get()) ExecuteEvents::Execute<IPointerExitHandler>(go, data, &IPointerExitHandler::OnPointerExit);
        data->hovered.clear();
        if (!newEnter) {
            data->pointerEnter = nullptr;
            return;
        }
    }
    if (old && old == newEnter) return;
    // Lists an object and its ancestors from the inside out, stopping before root. A null root
    // takes the list to the top; a null start gives an empty list.
    auto chain = [](GameObject* from, GameObject* root) {
        std::vector<Handle<GameObject>> out;
        for (Transform* t = from ? from->transform() : nullptr; t && t->gameObject() != root; t = t->parent())
            out.emplace_back(t->gameObject());
        return out;
    };
    GameObject* root = CommonRoot(data->pointerEnter.Get(), newEnter.Get());
    Handle<GameObject> rootHandle(root);
    for (auto& h : chain(data->pointerEnter.Get(), root)) {
        if (GameObject* go = h.Get()) ExecuteEvents::Execute<IPointerExitHandler>(go, data, &IPointerExitHandler::OnPointerExit);
        std::erase(data->hovered, h);
    }
    // Tested again because an exit handler may just have destroyed the object being entered.
    if (!newEnter) {
        data->pointerEnter = nullptr;
        return;
    }
    // Set before the enter handlers run, so they already see the new object in the event.
    data->pointerEnter = newEnter;
    for (auto& h : chain(newEnter.Get(), rootHandle.Get())) {
        if (GameObject* go = h.Get()) {
            ExecuteEvents::Execute<IPointerEnterHandler>(go, data, &IPointerEnterHandler::OnPointerEnter);
            data->hovered.push_back(h);
        }
    }
}

// Clears the selection when the press lands outside it. The nearest select handler is compared, so
// pressing a label inside the selected button keeps the button selected. Nothing new is selected
// here, and pressing empty space clears.
void EventSystem::DeselectIfSelectionChanged(GameObject* over) {
    GameObject* sel = ExecuteEvents::GetEventHandler<ISelectHandler>(over);
    if (sel != selected_.Get()) SetSelectedGameObject(nullptr);
}

void EventSystem::Press(const PointerEventPtr& d, Vector2 pos) {
    // Enter and exit handlers see the movement up to the press; delta is then zeroed before the
    // down event.
    d->delta = pos - d->position;
    d->position = pos;
    Raycast(*d);
    Handle<GameObject> over = d->pointerCurrentRaycast.gameObject;
    // Hovering belongs to touches and the mouse's left-button pointer.
    if (d->pointerId >= -1) EnterExit(d, over.Get());
    d->eligibleForClick = true;
    d->delta = {};
    d->dragging = false;
    d->useDragThreshold = true;
    d->pressPosition = pos;
    d->pointerPressRaycast = d->pointerCurrentRaycast;
    DeselectIfSelectionChanged(over.Get());
    Handle<GameObject> pressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over.Get(), d, &IPointerDownHandler::OnPointerDown);
    // An object that handles only clicks still becomes the pressed object, which Release needs in
    // order to click it.
    if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over.Get());
    float now = static_cast<float>(Time::unscaledTime());
    // Each press is measured against the one before it. On one object, presses at 1.0, 1.2 and 1.6
    // seconds count 1, 2 and 1, because the last gap is 0.4. A press on nothing counts 1.
    if (pressed && pressed == d->lastPress && now - d->clickTime < kClickInterval)
        ++d->clickCount;
    else
        d->clickCount = 1;
    d->clickTime = now;
    d->pointerPress = pressed;
    // A press on nothing leaves lastPress as it was.
    if (pressed) d->lastPress = pressed;
    d->rawPointerPress = over;
    d->pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over.Get());
    if (GameObject* drag = d->pointerDrag.Get())
        ExecuteEvents::Execute<IInitializePotentialDragHandler>(drag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventSystem::Drag(const PointerEventPtr& d) {
    GameObject* drag = d->pointerDrag.Get();
    // Runs on each move, but does nothing unless the press found a drag handler and the pointer
    // really moved.
    if (!drag || !d->IsPointerMoving()) return;
    if (!d->dragging) {
        float t = static_cast<float>(pixelDragThreshold);
        // Squares are compared to avoid a square root. With the default of 10, a move of 6 by 8
        // pixels gives 36 + 64 = 100 and begins the drag.
        if (!d->useDragThreshold || (d->pressPosition - d->position).SqrMagnitude() >= t * t) {
            ExecuteEvents::Execute<IBeginDragHandler>(drag, d, &IBeginDragHandler::OnBeginDrag);
            d->dragging = true;
        }
    }
    if (!d->dragging) return;
    // A drag takes the press away: no click follows.
    if (GameObject* press = d->pointerPress.Get(); press && press != d->pointerDrag.Get()) {
        ExecuteEvents::Execute<IPointerUpHandler>(press, d, &IPointerUpHandler::OnPointerUp);
        d->eligibleForClick = false;
        d->pointerPress = nullptr;
        d->rawPointerPress = nullptr;
    }
    if (GameObject* dg = d->pointerDrag.Get()) ExecuteEvents::Execute<IDragHandler>(dg, d, &IDragHandler::OnDrag);
}

void EventSystem::Move(const PointerEventPtr& d, Vector2 pos, bool hover) {
    d->delta = pos - d->position;
    d->position = pos;
    Raycast(*d);
    if (hover) EnterExit(d, d->pointerCurrentRaycast.gameObject.Get());
    Drag(d);
}

void EventSystem::Release(const PointerEventPtr& d, Vector2 pos, bool isTouch) {
    d->delta = pos - d->position;
    d->position = pos;
    Raycast(*d);
    Handle<GameObject> over = d->pointerCurrentRaycast.gameObject;
    if (GameObject* press = d->pointerPress.Get())
        ExecuteEvents::Execute<IPointerUpHandler>(press, d, &IPointerUpHandler::OnPointerUp);
    GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over.Get());
    // Read again after OnPointerUp, which may have destroyed the pressed object.
    GameObject* press = d->pointerPress.Get();
    if (press && press == clickHandler && d->eligibleForClick)
        ExecuteEvents::Execute<IPointerClickHandler>(press, d, &IPointerClickHandler::OnPointerClick);
    else if (d->pointerDrag && d->dragging)
        ExecuteEvents::ExecuteHierarchy<IDropHandler>(over.Get(), d, &IDropHandler::OnDrop);
    d->eligibleForClick = false;
    d->pointerPress = nullptr;
    d->rawPointerPress = nullptr;
    // End drag comes after click or drop, so a drop handler still finds dragging true and
    // pointerDrag set.
    if (GameObject* drag = d->pointerDrag.Get(); drag && d->dragging)
        ExecuteEvents::Execute<IEndDragHandler>(drag, d, &IEndDragHandler::OnEndDrag);
    d->dragging = false;
    d->pointerDrag = nullptr;
    if (isTouch) {
        EnterExit(d, nullptr);
        // The caller must hold its own pointer to the data, as ProcessEvent does; a reference to
        // the map's entry would dangle after this.
        pointers_.erase(d->pointerId);
    } else if (!(over == d->pointerEnter)) {
        EnterExit(d, over.Get());
    }
}

void EventSystem::ProcessEvent(const InputEvent& e) {
    bool mouse = e.pointerId == kMousePointer;
    switch (e.type) {
        case InputEventType::PointerDown:
            Press(Data(mouse ? MouseId(e.button) : e.pointerId), e.position);
            break;
        case InputEventType::PointerMove:
            if (mouse) {
                // The left button's pointer tracks hovering; pressed buttons drag.
                Move(Data(-1), e.position, true);
                // These two exist only once their button has been pressed, and they do not hover,
                // so one mouse move does not send enter twice.
                for (int id : {-2, -3})
                    if (auto d = Data(id, false)) Move(d, e.position, false);
            } else if (auto d = Data(e.pointerId, false)) {
                Move(d, e.position, true);
            }
            break;
        case InputEventType::PointerUp:
        case InputEventType::PointerCancel:
            if (auto d = Data(mouse ? MouseId(e.button) : e.pointerId, false)) Release(d, e.position, !mouse);
            break;
        case InputEventType::Scroll: {
            auto d = Data(-1);
            d->scrollDelta = e.scroll;
            // A scroll event brings no new position here: the raycast uses the one stored by
            // earlier events.
            Raycast(*d);
            GameObject* handler = ExecuteEvents::GetEventHandler<IScrollHandler>(d->pointerCurrentRaycast.gameObject.Get());
            if (handler) ExecuteEvents::ExecuteHierarchy<IScrollHandler>(handler, d, &IScrollHandler::OnScroll);
            // Cleared so that IsScrolling is false in later events of this pointer.
            d->scrollDelta = {};
            break;
        }
        case InputEventType::KeyDown: {
            GameObject* sel = selected_.Get();
            if (!sel || !sendNavigationEvents) break;
            auto data = std::make_shared<BaseEventData>();
            if (e.key == KeyCode::Return)
                ExecuteEvents::Execute<ISubmitHandler>(sel, BaseEventPtr(data), &ISubmitHandler::OnSubmit);
            else if (e.key == KeyCode::Escape)
                ExecuteEvents::Execute<ICancelHandler>(sel, BaseEventPtr(data), &ICancelHandler::OnCancel);
            break;
        }
        default: break;
    }
}

void EventSystem::FinishFrame() {
    if (GameObject* sel = selected_.Get()) {
        auto data = std::make_shared<BaseEventData>();
        ExecuteEvents::Execute<IUpdateSelectedHandler>(sel, BaseEventPtr(data), &IUpdateSelectedHandler::OnUpdateSelected);
    }
}

void EventSystem::ProcessFrame() {
    EventSystem* es = current();
    if (!es || !es->isActiveAndEnabled()) return;
    // A handler may destroy the event system between two events, so the handle is tested before
    // each one. The choice of event system is made once and holds for the whole frame.
    Handle<EventSystem> h(es);
    for (const InputEvent& e : Input::FrameEvents()) {
        if (!h) return;
        h->ProcessEvent(e);
    }
    if (h) h->FinishFrame();
}

}  // namespace mv
