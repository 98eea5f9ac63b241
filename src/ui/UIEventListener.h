#pragma once
// The full UI event listener: forwards its object's pointer, drag and selection
// events (and long presses from a LongPressEventTrigger) to callbacks scripts
// set, usually Lua functions. For each event: nothing when the class-wide
// EnableInteration is false; else the plain callback if set; else the _P
// callback with delegateObject first; at most one runs. With PassThrough it
// refuses pointer hits, so touches reach what lies below. Main thread only.
#include <memory>

#include "engine/core/Component.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/events/EventInterfaces.h"
#include "ui/ListenerCallbacks.h"

namespace mv {

class UIEventListener : public Component,
                        public ListenerCallbacks,
                        public ICanvasRaycastFilter,
                        public IPointerClickHandler,
                        public IPointerDownHandler,
                        public IPointerEnterHandler,
                        public IPointerExitHandler,
                        public IPointerUpHandler,
                        public ISelectHandler,
                        public IUpdateSelectedHandler,
                        public IDragHandler,
                        public IBeginDragHandler,
                        public IEndDragHandler {
public:
    MV_CLASS(UIEventListener, Component)

    bool PassThrough = false;
    static inline bool EnableInteration = true;

    // The shared callbacks are in ListenerCallbacks; the drag ones only here.
    PointerDelegate onDrag;
    ParamedPointerDelegate onDrag_P;
    PointerDelegate onDragBegin;
    ParamedPointerDelegate onDragBegin_P;
    PointerDelegate onDragEnd;
    ParamedPointerDelegate onDragEnd_P;

    // The listener on `obj`, added first when it has none.
    static UIEventListener* Get(GameObject* obj);
    static UIEventListener* PGet(GameObject* obj, const Variant& delegateObject);
    static void SetPassThrough(GameObject* obj, bool flag);
    static void ClearListener(GameObject* obj);

    bool IsRaycastLocationValid(Vector2 screenPoint) override;
    void OnPointerClick(const PointerEventPtr& e) override;
    void OnPointerDown(const PointerEventPtr& e) override;
    void OnPointerEnter(const PointerEventPtr& e) override;
    void OnPointerExit(const PointerEventPtr& e) override;
    void OnPointerUp(const PointerEventPtr& e) override;
    void OnSelect(const BaseEventPtr& e) override;
    void OnUpdateSelected(const BaseEventPtr& e) override;
    void OnDrag(const PointerEventPtr& e) override;
    void OnBeginDrag(const PointerEventPtr& e) override;
    void OnEndDrag(const PointerEventPtr& e) override;
    void OnLongPressed();

    void Awake() override;
    void OnDestroy() override;

private:
    void FirePointer(const PointerDelegate& plain, const ParamedPointerDelegate& paramed, const PointerEventPtr& e);
};

}  // namespace mv
