/*
 * Turns pointer and selection events into one visual state for a widget. The handlers only set the
 * flags inside_, down_ and selected_ and then call Evaluate, which derives the state afresh and
 * passes it to DoStateTransition to tint or swap the target graphic. A shared list holds the
 * enabled widgets, kept up by OnEnable and OnDisable.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/events/EventSystem.h"

namespace mv {

namespace {
std::vector<Selectable*>& All() {
    // Created on first use, so it doesn't depend on the order in which static objects are
    // initialised. It holds plain pointers, so an entry must be gone before its widget is.
    static std::vector<Selectable*> list;
    return list;
}
}  // namespace

void ColorBlock::Declare(TypeBuilder<ColorBlock>& t) {
    t.Module("Engine")
        .Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier)
        .Field("fadeDuration", &ColorBlock::fadeDuration);
}

void SpriteState::Declare(TypeBuilder<SpriteState>& t) {
    t.Module("Engine")
        .Field("highlightedSprite", &SpriteState::highlightedSprite)
        .Field("pressedSprite", &SpriteState::pressedSprite)
        .Field("selectedSprite", &SpriteState::selectedSprite)
        .Field("disabledSprite", &SpriteState::disabledSprite);
}

void Selectable::Declare(TypeBuilder<Selectable>& t) {
    // m_Interactable is registered as the bare member, while interactable goes through
    // set_interactable, which also drops the selection and updates the display. The image property
    // is a view of targetGraphic and reads as null when that graphic is not an Image.
    t.Module("Engine")
        .Field("m_Interactable", &Selectable::m_Interactable)
        .Property("interactable", &Selectable::interactable, &Selectable::set_interactable)
        .Field("transition", &Selectable::transition)
        .Field("targetGraphic", &Selectable::targetGraphic)
        .Field("colors", &Selectable::colors)
        .Field("spriteState", &Selectable::spriteState)
        .Property("image", [](Selectable& s) { return dynamic_cast<Image*>(s.targetGraphic.Get()); },
                  [](Selectable& s, Image* i) { s.targetGraphic = i; })
        .Property("currentSelectionState", &Selectable::currentSelectionState)
        .Method("IsInteractable", &Selectable::IsInteractable)
        .Method("Select", &Selectable::Select)
        .Method("OnPointerDown", &Selectable::OnPointerDown)
        .Method("OnPointerUp", &Selectable::OnPointerUp)
        .Method("OnPointerEnter", &Selectable::OnPointerEnter)
        .Method("OnPointerExit", &Selectable::OnPointerExit)
        .Method("OnSelect", &Selectable::OnSelect)
        .Method("OnDeselect", &Selectable::OnDeselect)
        .StaticProperty("allSelectablesCount", [] { return static_cast<int>(All().size()); })
        .Enum<Transition>("Transition", {{"None", Transition::None}, {"ColorTint", Transition::ColorTint},
                                         {"SpriteSwap", Transition::SpriteSwap}, {"Animation", Transition::Animation}})
        .Enum<SelectionState>("SelectionState", {{"Normal", SelectionState::Normal},
                                                 {"Highlighted", SelectionState::Highlighted},
                                                 {"Pressed", SelectionState::Pressed},
                                                 {"Selected", SelectionState::Selected},
                                                 {"Disabled", SelectionState::Disabled}});
}

// This is the live list, so enabling or disabling a widget while looping over it can invalidate
// the loop's iterators.
const std::vector<Selectable*>& Selectable::allSelectables() { return All(); }

void Selectable::set_interactable(bool on) {
    // Written before the selection is cleared, so an Evaluate run during that already sees the
    // widget as disabled.
    m_Interactable = on;
    if (!on && EventSystem::current() && EventSystem::current()->currentSelectedGameObject() == gameObject())
        EventSystem::current()->SetSelectedGameObject(nullptr);
    Evaluate();
}

bool Selectable::IsInteractable() const { return m_Interactable && CanvasGroup::AllowsInteraction(gameObject()); }

Selectable::SelectionState Selectable::currentSelectionState() const {
    // The order of the checks is the priority. A widget that is held, selected and under the
    // pointer shows Pressed, and after the release it shows Selected, not Highlighted.
    if (!IsInteractable()) return SelectionState::Disabled;
    if (down_) return SelectionState::Pressed;
    if (selected_) return SelectionState::Selected;
    if (inside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::Select() {
    // A request made while the event system is in the middle of changing the selection is dropped,
    // so selections don't nest.
    if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting()) es->SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(const PointerEventPtr& e) {
    // A call without an event counts as a left press.
    if (e && e->button != PointerEventData::InputButton::Left) return;
    if (IsInteractable()) Select();
    // Recorded even when the widget can't be used. The state is still Disabled then, but if it
    // becomes usable while held, the next Evaluate shows Pressed.
    down_ = true;
    Evaluate();
}

void Selectable::OnPointerUp(const PointerEventPtr& e) {
    if (e && e->button != PointerEventData::InputButton::Left) return;
    down_ = false;
    Evaluate();
}

void Selectable::OnPointerEnter(const PointerEventPtr&) {
    inside_ = true;
    Evaluate();
}

void Selectable::OnPointerExit(const PointerEventPtr&) {
    inside_ = false;
    Evaluate();
}

void Selectable::OnSelect(const BaseEventPtr&) {
    selected_ = true;
    Evaluate();
}

void Selectable::OnDeselect(const BaseEventPtr&) {
    selected_ = false;
    Evaluate();
}

void Selectable::Awake() {
    UIRegistry::EnsureModule();
    // A graphic that was assigned beforehand is kept, and only an empty slot takes the one on this
    // object.
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    // The check keeps the widget from being listed twice.
    if (std::find(All().begin(), All().end(), this) == All().end()) All().push_back(this);
    // Instant, so the widget appears in its proper state without fading from an old tint.
    Evaluate(true);
}

void Selectable::OnDisable() {
    std::erase(All(), this);
    // The matching exit, up or deselect event may not arrive while disabled, and a flag left set
    // would show a wrong state on the next enable.
    inside_ = down_ = selected_ = false;
    // Calls the transition directly, because Evaluate does nothing for a widget that isn't active
    // and enabled, and the last tint or sprite would stay on the graphic.
    DoStateTransition(SelectionState::Normal, true);
}

void Selectable::Evaluate(bool instant) {
    if (!isActiveAndEnabled()) return;
    DoStateTransition(currentSelectionState(), instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    Graphic* g = targetGraphic.Get();
    // Without a target graphic the state is still tracked, just not shown. The transitions None
    // and Animation also change nothing here.
    if (!g) return;
    if (transition == Transition::ColorTint) {
        Color c;
        switch (state) {
            case SelectionState::Normal: c = colors.normalColor; break;
            case SelectionState::Highlighted: c = colors.highlightedColor; break;
            case SelectionState::Pressed: c = colors.pressedColor; break;
            case SelectionState::Selected: c = colors.selectedColor; break;
            case SelectionState::Disabled: c = colors.disabledColor; break;
        }
        g->CrossFadeColor(c * colors.colorMultiplier, instant ? 0 : colors.fadeDuration, true, true);
    } else if (transition == Transition::SpriteSwap) {
        auto* img = dynamic_cast<Image*>(g);
        if (!img) return;
        // Normal has no sprite of its own, so it leaves this null and clears the override. A state
        // whose sprite is unassigned does the same.
        Sprite* s = nullptr;
        switch (state) {
            case SelectionState::Highlighted: s = spriteState.highlightedSprite.Get(); break;
            case SelectionState::Pressed: s = spriteState.pressedSprite.Get(); break;
            case SelectionState::Selected: s = spriteState.selectedSprite.Get(); break;
            case SelectionState::Disabled: s = spriteState.disabledSprite.Get(); break;
            default: break;
        }
        img->overrideSprite = s;
    }
}

}  // namespace mv
