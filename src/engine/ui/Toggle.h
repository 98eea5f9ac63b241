#pragma once
// An on/off selectable: a click or a submit flips isOn and notifies
// onValueChanged; its graphic (the check mark) shows while on, fading over 0.1 s
// of real time with toggleTransition Fade. In a ToggleGroup at most one toggle
// is on (exactly one unless allowSwitchOff).
#include <memory>
#include <vector>

#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvents.h"

namespace mv {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    MV_CLASS(Toggle, Selectable)

    enum class ToggleTransition { None = 0, Fade = 1 };

    ToggleTransition toggleTransition = ToggleTransition::Fade;
    Handle<Graphic> graphic;
    bool m_IsOn = false;
    std::shared_ptr<UIEventBool> onValueChanged = std::make_shared<UIEventBool>();

    bool isOn() const { return m_IsOn; }
    void set_isOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    ToggleGroup* group() const { return m_Group.Get(); }
    void set_group(ToggleGroup* g);

    void OnPointerClick(const PointerEventPtr& e) override;
    void OnSubmit(const BaseEventPtr& e) override;

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

    // The group field as authored (joined when enabled).
    Handle<ToggleGroup> m_Group;

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowGraphic(bool instant);
};

class ToggleGroup : public Component {
public:
    MV_CLASS(ToggleGroup, Component)

    bool allowSwitchOff = false;

    void NotifyToggleOn(Toggle* t, bool notify = true);
    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool notify = true);
    // With switching off not allowed, turns the first toggle on when none is.
    void EnsureValidState();

    void Start() override { EnsureValidState(); }

private:
    std::vector<Handle<Toggle>> toggles_;
};

}  // namespace mv
