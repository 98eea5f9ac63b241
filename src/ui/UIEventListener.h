#pragma once
// The full UI event listener: forwards its object's pointer, drag and selection
// events (and long presses from a LongPressEventTrigger) to callbacks scripts
// set, usually Lua functions. For each event: nothing when the class-wide
// EnableInteration is false; else the plain callback if set; else the _P
// callback with delegateObject first; at most one runs. With PassThrough it
// refuses pointer hits, so touches reach what lies below. Main thread only.
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/events/EventInterfaces.h"

namespace mv {

using VoidDelegate = Delegate<GameObject*>;
using ParamedDelegate = Delegate<Variant, GameObject*>;
using PointerDelegate = Delegate<GameObject*, std::shared_ptr<PointerEventData>>;
using ParamedPointerDelegate = Delegate<Variant, GameObject*, std::shared_ptr<PointerEventData>>;

class UIEventListener : public Component,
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

    ParamedDelegate onClick_P;
    VoidDelegate onClick;
    VoidDelegate onDown;
    ParamedDelegate onDown_P;
    VoidDelegate onEnter;
    ParamedDelegate onEnter_P;
    VoidDelegate onExit;
    ParamedDelegate onExit_P;
    VoidDelegate onUp;
    ParamedDelegate onUp_P;
    VoidDelegate onSelect;
    VoidDelegate onUpdateSelect;
    ParamedDelegate onLongPress_P;
    VoidDelegate onLongPress;
    PointerDelegate onDrag;
    ParamedPointerDelegate onDrag_P;
    PointerDelegate onDragBegin;
    ParamedPointerDelegate onDragBegin_P;
    PointerDelegate onDragEnd;
    ParamedPointerDelegate onDragEnd_P;
    Variant parameter;
    Variant delegateObject;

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
    void Fire(const VoidDelegate& plain, const ParamedDelegate& paramed);
    void FirePointer(const PointerDelegate& plain, const ParamedPointerDelegate& paramed, const PointerEventPtr& e);
};

// Releases a value a listener holds for scripts: a Lua table is dropped (true);
// anything else is only forgotten (false). Nil counts as nothing held.
bool ReleaseScriptValue(Variant& v);

}  // namespace mv
