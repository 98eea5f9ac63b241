#pragma once
// Turns a press held longer than durationThreshold seconds of game time (scaled:
// a paused game never fires) into one OnLongPressed on the object's
// UISimpleEventListener, then its UIEventListener. Placed on objects when
// authored; not bound into Lua.
#include "engine/core/Component.h"
#include "engine/ui/events/EventInterfaces.h"

namespace mv {

class LongPressEventTrigger : public Component,
                              public IPointerDownHandler,
                              public IPointerUpHandler,
                              public IPointerExitHandler {
public:
    MV_CLASS(LongPressEventTrigger, Component)

    float durationThreshold = 1.0f;
    bool isPointerDown = false;
    bool longPressTriggered = false;
    float timePressStarted = 0;

    void OnPointerDown(const PointerEventPtr& e) override;
    void OnPointerUp(const PointerEventPtr& e) override;
    void OnPointerExit(const PointerEventPtr& e) override;
    void Update() override;
};

}  // namespace mv
