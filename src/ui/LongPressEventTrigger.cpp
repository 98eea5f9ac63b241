/*
 * A press is timed by polling. Pointer down stores the start time, release or leaving the object
 * ends the press, and Update compares the elapsed time each frame. longPressTriggered limits a
 * press to one firing until the next pointer down resets it.
 */
#include "ui/LongPressEventTrigger.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "ui/UIEventListener.h"
#include "ui/UISimpleEventListener.h"

namespace mv {

void LongPressEventTrigger::Declare(TypeBuilder<LongPressEventTrigger>& t) {
    t.Module("Mistvale")
        .Internal()
        .Field("durationThreshold", &LongPressEventTrigger::durationThreshold)
        .Field("isPointerDown", &LongPressEventTrigger::isPointerDown)
        .Field("longPressTriggered", &LongPressEventTrigger::longPressTriggered)
        .Field("timePressStarted", &LongPressEventTrigger::timePressStarted);
}

void LongPressEventTrigger::OnPointerDown(const PointerEventPtr&) {
    isPointerDown = true;
    longPressTriggered = false;
    timePressStarted = static_cast<float>(Time::time());
}

void LongPressEventTrigger::OnPointerUp(const PointerEventPtr&) { isPointerDown = false; }
void LongPressEventTrigger::OnPointerExit(const PointerEventPtr&) { isPointerDown = false; }

void LongPressEventTrigger::Update() {
    if (!isPointerDown || longPressTriggered) return;
    // With the default 1.0, a press begun at 10.0 still waits at 11.0 and fires on the first later
    // update.
    if (static_cast<float>(Time::time()) - timePressStarted <= durationThreshold) return;
    longPressTriggered = true;
    // The first listener's callback may destroy the object, so the handle is tested again before
    // the second lookup.
    Handle<GameObject> go(gameObject());
    if (auto* s = go->GetComponent<UISimpleEventListener>()) s->OnLongPressed();
    if (go)
        if (auto* l = go->GetComponent<UIEventListener>()) l->OnLongPressed();
}

}  // namespace mv
