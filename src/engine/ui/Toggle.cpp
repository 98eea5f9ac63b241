/*
 * Flips an on/off state and keeps grouped toggles to at most one on. Clicks, submits and the
 * setters end in Toggle::Set, which applies the group's rule, stores the state, has the group turn
 * the others off, updates the graphic and then notifies. Membership follows activity: a toggle
 * registers with its group when enabled and leaves when disabled, so the group's checks cover only
 * registered toggles.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace mv {

void Toggle::Declare(TypeBuilder<Toggle>& t) {
    t.Module("Engine")
        .Field("toggleTransition", &Toggle::toggleTransition)
        .Field("graphic", &Toggle::graphic)
        .Field("m_IsOn", &Toggle::m_IsOn)
        .Field("m_Group", &Toggle::m_Group)
        .Property("isOn", &Toggle::isOn, &Toggle::set_isOn)
        .Property("group", &Toggle::group, &Toggle::set_group)
        .Property("onValueChanged", [](Toggle& x) { return x.onValueChanged; })
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Method("Set", [](Toggle& x, bool on) { x.set_isOn(on); })
        .Method("OnPointerClick", &Toggle::OnPointerClick)
        .Method("OnSubmit", &Toggle::OnSubmit)
        .Enum<ToggleTransition>("ToggleTransition", {{"None", ToggleTransition::None}, {"Fade", ToggleTransition::Fade}});
}

void Toggle::set_group(ToggleGroup* g) {
    // Leaves the old group before the handle is replaced, since afterwards that group could no
    // longer be reached from here.
    if (ToggleGroup* old = m_Group.Get()) old->UnregisterToggle(this);
    m_Group = g;
    // An inactive toggle only remembers the group; OnEnable registers it later.
    if (g && isActiveAndEnabled()) {
        g->RegisterToggle(this);
        if (m_IsOn) g->NotifyToggleOn(this);
    }
}

void Toggle::Set(bool on, bool notify) {
    if (m_IsOn == on) {
        // No change means no event, but the graphic is still snapped to the state, ending a fade
        // in progress.
        ShowGraphic(true);
        return;
    }
    ToggleGroup* g = m_Group.Get();
    // In a group that needs one on, the one that is on stays on.
    if (!on && g && isActiveAndEnabled() && !g->allowSwitchOff && g->AnyTogglesOn() && g->ActiveToggles().size() == 1) {
        ShowGraphic(true);
        return;
    }
    // Stored before the group or any listener is called, so callbacks already see the new state.
    // If A is on and B is switched on, B is stored as on, A goes off and reports false, and B
    // reports true last.
    m_IsOn = on;
    if (on && g && isActiveAndEnabled()) g->NotifyToggleOn(this, notify);
    ShowGraphic(toggleTransition == ToggleTransition::None);
    // Sends the current m_IsOn, not the argument, because a listener called through the group may
    // have changed it again.
    if (notify) onValueChanged->Invoke(m_IsOn);
}

void Toggle::ShowGraphic(bool instant) {
    if (Graphic* g = graphic.Get()) g->CrossFadeAlpha(m_IsOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

void Toggle::OnPointerClick(const PointerEventPtr& e) {
    // A null event is accepted and treated like a left click, so the method can be called without
    // pointer data.
    if (e && e->button != PointerEventData::InputButton::Left) return;
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    set_isOn(!m_IsOn);
}

void Toggle::OnSubmit(const BaseEventPtr&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    set_isOn(!m_IsOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = m_Group.Get()) {
        g->RegisterToggle(this);
        // Turns the other toggles off without events. Among several authored as on, the last one
        // enabled therefore stays on.
        if (m_IsOn) g->NotifyToggleOn(this, false);
    }
    ShowGraphic(true);
}

void Toggle::OnDisable() {
    if (ToggleGroup* g = m_Group.Get()) g->UnregisterToggle(this);
    Selectable::OnDisable();
}

void Toggle::Start() { ShowGraphic(true); }

void ToggleGroup::Declare(TypeBuilder<ToggleGroup>& t) {
    t.Module("Engine")
        .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .Method("NotifyToggleOn", [](ToggleGroup& g, Toggle* x) { g.NotifyToggleOn(x); })
        .Method("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
        .Method("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(); })
        .Method("EnsureValidState", &ToggleGroup::EnsureValidState);
}

void ToggleGroup::RegisterToggle(Toggle* t) {
    // Null and repeated registrations are ignored, so set_group and OnEnable can both register the
    // same toggle.
    if (t && std::find(toggles_.begin(), toggles_.end(), Handle<Toggle>(t)) == toggles_.end()) toggles_.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) { std::erase(toggles_, Handle<Toggle>(t)); }

void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
    // Walks a copy because listeners may register or unregister toggles while they are being
    // called.
    for (auto& h : std::vector<Handle<Toggle>>(toggles_)) {
        Toggle* t = h.Get();
        if (!t || t == on || !t->m_IsOn) continue;
        // Writes the state directly instead of calling Set, so turning a sibling off does not run
        // the group rule again. The sibling's own transition setting decides whether its graphic
        // fades.
        t->m_IsOn = false;
        t->ShowGraphic(t->toggleTransition == Toggle::ToggleTransition::None);
        if (notify) t->onValueChanged->Invoke(false);
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(toggles_.begin(), toggles_.end(), [](const Handle<Toggle>& h) { return h && h->m_IsOn; });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (auto& h : toggles_)
        if (h && h->m_IsOn) out.push_back(h.Get());
    return out;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    bool old = allowSwitchOff;
    // Set refuses to turn off the only toggle that is on unless switching off is allowed, so the
    // rule is lifted for the loop and then restored. Afterwards none may be on, even in a group
    // that normally requires one.
    allowSwitchOff = true;
    for (auto& h : std::vector<Handle<Toggle>>(toggles_))
        if (Toggle* t = h.Get()) notify ? t->set_isOn(false) : t->SetIsOnWithoutNotify(false);
    allowSwitchOff = old;
}

void ToggleGroup::EnsureValidState() {
    if (allowSwitchOff || AnyTogglesOn()) return;
    for (auto& h : toggles_)
        if (Toggle* t = h.Get()) {
            // Picks the first registered toggle that still resolves, and notifies its listeners.
            // Returning at once matters: a listener may have changed toggles_, which would
            // invalidate this loop.
            t->set_isOn(true);
            return;
        }
}

}  // namespace mv
