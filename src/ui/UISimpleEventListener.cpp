/*
 * Forwards pointer, selection and long-press events to script callbacks through the shared Fire,
 * for objects that need no drag handling. Scripts fetch the listener with Get or PGet and fill its
 * fields; each event then passes this class's own EnableInteration, so switching off
 * UIEventListener does not silence this one. An object can carry both listener kinds, and
 * LongPressEventTrigger calls this one first.
 */
#include "ui/UISimpleEventListener.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"

namespace mv {

// Only the two delegate types without event data are named here, because no callback of this class
// receives any. Bound names must match their entries in docs/lua-api.md, which ApiDocsTest
// compares.
void UISimpleEventListener::Declare(TypeBuilder<UISimpleEventListener>& t) {
    t.Module("Mistvale")
        .StaticField("EnableInteration", &UISimpleEventListener::EnableInteration)
        .Field("onClick_P", &UISimpleEventListener::onClick_P)
        .Field("onClick", &UISimpleEventListener::onClick)
        .Field("onDown", &UISimpleEventListener::onDown)
        .Field("onDown_P", &UISimpleEventListener::onDown_P)
        .Field("onEnter", &UISimpleEventListener::onEnter)
        .Field("onEnter_P", &UISimpleEventListener::onEnter_P)
        .Field("onExit", &UISimpleEventListener::onExit)
        .Field("onExit_P", &UISimpleEventListener::onExit_P)
        .Field("onUp", &UISimpleEventListener::onUp)
        .Field("onUp_P", &UISimpleEventListener::onUp_P)
        .Field("onLongPress_P", &UISimpleEventListener::onLongPress_P)
        .Field("onLongPress", &UISimpleEventListener::onLongPress)
        .Field("onSelect", &UISimpleEventListener::onSelect)
        .Field("onUpdateSelect", &UISimpleEventListener::onUpdateSelect)
        .Field("parameter", &UISimpleEventListener::parameter)
        .Field("delegateObject", &UISimpleEventListener::delegateObject)
        .Static("Get", &UISimpleEventListener::Get)
        .Static("PGet", &UISimpleEventListener::PGet)
        .Method("OnPointerClick", &UISimpleEventListener::OnPointerClick)
        .Method("OnPointerDown", &UISimpleEventListener::OnPointerDown)
        .Method("OnPointerEnter", &UISimpleEventListener::OnPointerEnter)
        .Method("OnPointerExit", &UISimpleEventListener::OnPointerExit)
        .Method("OnPointerUp", &UISimpleEventListener::OnPointerUp)
        .Method("OnSelect", &UISimpleEventListener::OnSelect)
        .Method("OnUpdateSelected", &UISimpleEventListener::OnUpdateSelected)
        .Method("OnLongPressed", &UISimpleEventListener::OnLongPressed)
        .CallbackType("VoidDelegate", {"go"})
        .CallbackType("ParamedDelegate", {"delegateObject", "go"});
}

// Finds or adds this class's own component; a UIEventListener on the same object does not count.
// Null gives null.
UISimpleEventListener* UISimpleEventListener::Get(GameObject* obj) {
    if (!obj) return nullptr;
    if (auto* l = obj->GetComponent<UISimpleEventListener>()) return l;
    return obj->AddComponent<UISimpleEventListener>();
}

// Overwrites delegateObject on an existing listener as well, so it changes what _P callbacks set
// earlier will receive.
UISimpleEventListener* UISimpleEventListener::PGet(GameObject* obj, const Variant& d) {
    UISimpleEventListener* l = Get(obj);
    if (l) l->delegateObject = d;
    return l;
}


void UISimpleEventListener::OnPointerClick(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onClick, onClick_P); }
void UISimpleEventListener::OnPointerDown(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onDown, onDown_P); }
void UISimpleEventListener::OnPointerEnter(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onEnter, onEnter_P); }
void UISimpleEventListener::OnPointerExit(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onExit, onExit_P); }
void UISimpleEventListener::OnPointerUp(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onUp, onUp_P); }
// The empty second delegate means there is no _P fallback: with onSelect unset the event is
// dropped.
void UISimpleEventListener::OnSelect(const BaseEventPtr&) { Fire(EnableInteration, gameObject(), onSelect, {}); }
void UISimpleEventListener::OnUpdateSelected(const BaseEventPtr&) { Fire(EnableInteration, gameObject(), onUpdateSelect, {}); }
void UISimpleEventListener::OnLongPressed() { Fire(EnableInteration, gameObject(), onLongPress, onLongPress_P); }

// Turns hits on for the object's Image even if it was authored with them off, since otherwise the
// Image would not be a raycast target. Objects without an Image are left alone.
void UISimpleEventListener::Awake() {
    if (auto* img = GetComponent<Image>()) img->raycastTarget = true;
}

// The results are ignored, so unlike UIEventListener this class logs nothing when a value was not
// a table.
void UISimpleEventListener::OnDestroy() {
    ReleaseScriptValue(parameter);
    ReleaseScriptValue(delegateObject);
}

}  // namespace mv
