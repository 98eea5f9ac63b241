#pragma once
// A value between minValue and maxValue (whole numbers optionally) set by
// pressing or dragging along the handle's or fill's parent rectangle in its
// direction; the fill rectangle stretches up to the value and the handle sits
// at it. onValueChanged notifies every change. A Scrollbar is a handle of
// `size` (a fraction of its track) moved to `value` (0..1), optionally in
// numberOfSteps steps.
#include <memory>

#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvents.h"

namespace mv {

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    MV_CLASS(Slider, Selectable)

    using Direction = SliderDirection;

    Handle<RectTransform> fillRect;
    Handle<RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    float m_Value = 0;
    std::shared_ptr<UIEventFloat> onValueChanged = std::make_shared<UIEventFloat>();

    float value() const;
    void set_value(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float normalizedValue() const;
    void set_normalizedValue(float v);

    void OnPointerDown(const PointerEventPtr& e) override;
    void OnDrag(const PointerEventPtr& e) override;
    void OnInitializePotentialDrag(const PointerEventPtr& e) override;

    void OnEnable() override;
    void LateUpdate() override;

private:
    void Set(float v, bool notify);
    void UpdateVisuals();
    void UpdateDrag(const PointerEventData& e);
    RectTransform* Track() const;
    float Clamp(float v) const;
};

class Scrollbar : public Selectable, public IDragHandler, public IBeginDragHandler, public IInitializePotentialDragHandler {
public:
    MV_CLASS(Scrollbar, Selectable)

    using Direction = SliderDirection;

    Handle<RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    float m_Value = 0;
    float m_Size = 0.2f;
    int numberOfSteps = 0;
    std::shared_ptr<UIEventFloat> onValueChanged = std::make_shared<UIEventFloat>();

    float value() const;
    void set_value(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float size() const { return m_Size; }
    void set_size(float s);

    void OnBeginDrag(const PointerEventPtr& e) override;
    void OnDrag(const PointerEventPtr& e) override;
    void OnInitializePotentialDrag(const PointerEventPtr& e) override;

    void OnEnable() override;
    void LateUpdate() override;

private:
    void Set(float v, bool notify);
    void UpdateVisuals();
    Vector2 offset_{};
};

}  // namespace mv
