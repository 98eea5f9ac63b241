#pragma once
// The base of the interactive widgets: interactable (and allowed by the canvas
// groups above), a state (normal, highlighted, pressed, selected, disabled)
// taken from the pointer and the selection, and the transition that shows it:
// a colour tint of the target graphic (CrossFadeColor over fadeDuration of real
// time) or a sprite swap of its image. A press selects it.
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/events/EventInterfaces.h"

namespace mv {

// The tint colours of a Selectable: a value record (`{"normalColor": ...}`).
struct ColorBlock {
    using Super = void;
    static constexpr std::string_view kClassName = "ColorBlock";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<ColorBlock>& t);

    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.961f, 0.961f, 0.961f, 1};
    Color pressedColor{0.784f, 0.784f, 0.784f, 1};
    Color selectedColor{0.961f, 0.961f, 0.961f, 1};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
    friend bool operator==(const ColorBlock&, const ColorBlock&) = default;
};

// The sprites of a sprite-swap transition: a value record.
struct SpriteState {
    using Super = void;
    static constexpr std::string_view kClassName = "SpriteState";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<SpriteState>& t);

    Handle<Sprite> highlightedSprite;
    Handle<Sprite> pressedSprite;
    Handle<Sprite> selectedSprite;
    Handle<Sprite> disabledSprite;
    friend bool operator==(const SpriteState&, const SpriteState&) = default;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    MV_CLASS(Selectable, Component)

    enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
    enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    bool m_Interactable = true;
    Transition transition = Transition::ColorTint;
    Handle<Graphic> targetGraphic;
    ColorBlock colors;
    SpriteState spriteState;

    bool interactable() const { return m_Interactable; }
    void set_interactable(bool on);
    // Interactable and no canvas group above forbids it.
    bool IsInteractable() const;
    SelectionState currentSelectionState() const;
    bool isPointerInside() const { return inside_; }
    bool isPointerDown() const { return down_; }
    bool hasSelection() const { return selected_; }
    // Makes it the event system's selected object.
    virtual void Select();

    void OnPointerDown(const PointerEventPtr& e) override;
    void OnPointerUp(const PointerEventPtr& e) override;
    void OnPointerEnter(const PointerEventPtr& e) override;
    void OnPointerExit(const PointerEventPtr& e) override;
    void OnSelect(const BaseEventPtr& e) override;
    void OnDeselect(const BaseEventPtr& e) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // Every enabled selectable.
    static const std::vector<Selectable*>& allSelectables();

protected:
    // Shows the current state (instant: without fading).
    void Evaluate(bool instant = false);
    virtual void DoStateTransition(SelectionState state, bool instant);

private:
    bool inside_ = false, down_ = false, selected_ = false;
};

}  // namespace mv
