/*
 * Routes pointer clicks and submits into Press, the one place that checks state before invoking
 * onClick.
 */
#include "engine/ui/Button.h"

namespace mv {

void Button::Declare(TypeBuilder<Button>& t) {
    t.Module("Engine")
        .Property("onClick", [](Button& b) { return b.onClick; })
        .Method("OnPointerClick", &Button::OnPointerClick)
        .Method("OnSubmit", &Button::OnSubmit)
        .Method("Press", &Button::Press);
}

void Button::Press() {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick->Invoke();
}

void Button::OnPointerClick(const PointerEventPtr& e) {
    // A null event passes this test and still presses; an event from another button is dropped.
    if (e && e->button != PointerEventData::InputButton::Left) return;
    Press();
}

void Button::OnSubmit(const BaseEventPtr&) { Press(); }

}  // namespace mv
