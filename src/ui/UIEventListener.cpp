/*
 * Forwards UI events of one object to the callbacks scripts put on its listener. Scripts obtain
 * the listener through Get or PGet and set fields on it. Pointer and selection events then go
 * through the shared Fire, and drag events through FirePointer, which also hands over the event
 * data. Both read the class-wide EnableInteration at the moment of the event, so switching it
 * affects all listeners of this class at once. Destruction drops the callbacks first and then the
 * two script values.
 */
#include "ui/UIEventListener.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/Image.h"

namespace mv {

bool ReleaseScriptValue(Variant& v) {
    // A script value can be a function or a table, and only the table counts. The type must be
    // read before the reset below, which leaves the value nil.
    bool table = v.type() == VType::Script && !v.AsFunction();
    v = Variant();
    return table;
}

// The strings are the names scripts use, and ApiDocsTest expects docs/lua-api.md to list the bound
// members, so adding or renaming one here needs the same change there. The CallbackType names
// follow the order in which the arguments are passed.
void UIEventListener::Declare(TypeBuilder<UIEventListener>& t) {
    t.Module("Mistvale")
        .Field("PassThrough", &UIEventListener::PassThrough)
        .StaticField("EnableInteration", &UIEventListener::EnableInteration)
        .Field("onClick_P", &UIEventListener::onClick_P)
        .Field("onClick", &UIEventListener::onClick)
        .Field("onDown", &UIEventListener::onDown)
        .Field("onDown_P", &UIEventListener::onDown_P)
        .Field("onEnter", &UIEventListener::onEnter)
        .Field("onEnter_P", &UIEventListener::onEnter_P)
        .Field("onExit", &UIEventListener::onExit)
        .Field("onExit_P", &UIEventListener::onExit_P)
        .Field("onUp", &UIEventListener::onUp)
        .Field("onUp_P", &UIEventListener::onUp_P)
        .Field("onSelect", &UIEventListener::onSelect)
        .Field("onUpdateSelect", &UIEventListener::onUpdateSelect)
        .Field("onLongPress_P", &UIEventListener::onLongPress_P)
        .Field("onLongPress", &UIEventListener::onLongPress)
        .Field("onDrag", &UIEventListener::onDrag)
        .Field("onDrag_P", &UIEventListener::onDrag_P)
        .Field("onDragBegin", &UIEventListener::onDragBegin)
        .Field("onDragBegin_P", &UIEventListener::onDragBegin_P)
        .Field("onDragEnd", &UIEventListener::onDragEnd)
        .Field("onDragEnd_P", &UIEventListener::onDragEnd_P)
        .Field("parameter", &UIEventListener::parameter)
        .Field("delegateObject", &UIEventListener::delegateObject)
        .Static("Get", &UIEventListener::Get)
        .Static("PGet", &UIEventListener::PGet)
        .Static("SetPassThrough", &UIEventListener::SetPassThrough)
        .Static("ClearListener", &UIEventListener::ClearListener)
        .Method("OnPointerClick", &UIEventListener::OnPointerClick)
        .Method("OnPointerDown", &UIEventListener::OnPointerDown)
        .Method("OnPointerEnter", &UIEventListener::OnPointerEnter)
        .Method("OnPointerExit", &UIEventListener::OnPointerExit)
        .Method("OnPointerUp", &UIEventListener::OnPointerUp)
        .Method("OnSelect", &UIEventListener::OnSelect)
        .Method("OnUpdateSelected", &UIEventListener::OnUpdateSelected)
        .Method("OnDrag", &UIEventListener::OnDrag)
        .Method("OnBeginDrag", &UIEventListener::OnBeginDrag)
        .Method("OnEndDrag", &UIEventListener::OnEndDrag)
        .Method("OnLongPressed", &UIEventListener::OnLongPressed)
        .CallbackType("VoidDelegate", {"go"})
        .CallbackType("ParamedDelegate", {"delegateObject", "go"})
        .CallbackType("PointerDelegate", {"go", "eventData"})
        .CallbackType("ParamedPointerDelegate", {"delegateObject", "go", "eventData"});
}

// A null object gives null, so callers must test the result before setting callbacks on it.
UIEventListener* UIEventListener::Get(GameObject* obj) {
    if (!obj) return nullptr;
    if (auto* l = obj->GetComponent<UIEventListener>()) return l;
    return obj->AddComponent<UIEventListener>();
}

// Replaces delegateObject even on a listener that was already there. The _P callbacks of an object
// share this one value, so the last PGet decides what they all receive.
UIEventListener* UIEventListener::PGet(GameObject* obj, const Variant& d) {
    UIEventListener* l = Get(obj);
    if (l) l->delegateObject = d;
    return l;
}

// Changes an existing listener only; unlike Get it adds none, so on an object without one the flag
// is not kept for later.
void UIEventListener::SetPassThrough(GameObject* obj, bool flag) {
    if (auto* l = obj ? obj->GetComponent<UIEventListener>() : nullptr) l->PassThrough = flag;
}

// Destroys the component and leaves the object itself. Null or an object without a listener is
// ignored.
void UIEventListener::ClearListener(GameObject* obj) {
    if (auto* l = obj ? obj->GetComponent<UIEventListener>() : nullptr) Object::Destroy(l);
}

bool UIEventListener::IsRaycastLocationValid(Vector2) { return !PassThrough; }


// Follows the same rule as Fire, which can't be used here because its delegate types carry no
// event data.
void UIEventListener::FirePointer(const PointerDelegate& plain, const ParamedPointerDelegate& paramed,
                                  const PointerEventPtr& e) {
    if (!EnableInteration) return;
    if (plain) plain(gameObject(), e);
    else if (paramed) paramed(delegateObject, gameObject(), e);
}

void UIEventListener::OnPointerClick(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onClick, onClick_P); }
void UIEventListener::OnPointerDown(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onDown, onDown_P); }
void UIEventListener::OnPointerEnter(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onEnter, onEnter_P); }
void UIEventListener::OnPointerExit(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onExit, onExit_P); }
void UIEventListener::OnPointerUp(const PointerEventPtr&) { Fire(EnableInteration, gameObject(), onUp, onUp_P); }
// Selection events have no _P form. The empty delegate tests false in Fire, so without a plain
// callback nothing runs.
void UIEventListener::OnSelect(const BaseEventPtr&) { Fire(EnableInteration, gameObject(), onSelect, {}); }
void UIEventListener::OnUpdateSelected(const BaseEventPtr&) { Fire(EnableInteration, gameObject(), onUpdateSelect, {}); }
// Takes no event data, since LongPressEventTrigger calls it from Update and not from a pointer
// event.
void UIEventListener::OnLongPressed() { Fire(EnableInteration, gameObject(), onLongPress, onLongPress_P); }
void UIEventListener::OnDrag(const PointerEventPtr& e) { FirePointer(onDrag, onDrag_P, e); }
void UIEventListener::OnBeginDrag(const PointerEventPtr& e) { FirePointer(onDragBegin, onDragBegin_P, e); }
void UIEventListener::OnEndDrag(const PointerEventPtr& e) { FirePointer(onDragEnd, onDragEnd_P, e); }

void UIEventListener::Awake() {
    // Its object takes touches even where the author switched that off.
    if (auto* img = GetComponent<Image>()) img->raycastTarget = true;
}

// Clearing the delegates lets go of the script functions they hold. The list is kept by hand, so a
// callback field added to the class needs a line here too.
void UIEventListener::OnDestroy() {
    onClick_P = nullptr;
    onClick = nullptr;
    onDown = nullptr;
    onDown_P = nullptr;
    onEnter = nullptr;
    onEnter_P = nullptr;
    onExit = nullptr;
    onExit_P = nullptr;
    onUp = nullptr;
    onUp_P = nullptr;
    onSelect = nullptr;
    onUpdateSelect = nullptr;
    onLongPress_P = nullptr;
    onLongPress = nullptr;
    onDrag = nullptr;
    onDrag_P = nullptr;
    onDragBegin = nullptr;
    onDragBegin_P = nullptr;
    onDragEnd = nullptr;
    onDragEnd_P = nullptr;
    for (Variant* v : {&parameter, &delegateObject}) {
        // Noted before the release, which clears the value. A table is released silently and nil
        // is skipped; anything else, such as a number or a function, is logged.
        bool held = !v->IsNil();
        if (!ReleaseScriptValue(*v) && held) LogInfo("怎么可能还是别的呢！！");
    }
}

}  // namespace mv
