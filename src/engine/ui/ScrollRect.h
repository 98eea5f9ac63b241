#pragma once
// A viewport over a larger content rectangle, moved by dragging and the scroll
// wheel. Unrestricted lets the content go anywhere; Elastic lets it go past the
// edges while dragged (resisting more the further it goes) and springs it back
// over `elasticity` seconds; Clamped keeps it inside. Released with inertia it
// glides on, its velocity shrinking to decelerationRate per second, and stops
// below 1 unit per second. Steps run in LateUpdate on real (unscaled) time.
// The normalized position is 0..1 on each axis (0: left / bottom edge showing);
// onValueChanged notifies it whenever the content or the view moved.
#include <memory>

#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/events/EventInterfaces.h"

namespace mv {

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    MV_CLASS(ScrollRect, Component)

    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    Handle<RectTransform> content;
    Handle<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    Handle<Scrollbar> horizontalScrollbar;
    Handle<Scrollbar> verticalScrollbar;
    std::shared_ptr<UIEventVector2> onValueChanged = std::make_shared<UIEventVector2>();

    Vector2 velocity() const { return velocity_; }
    void set_velocity(Vector2 v) { velocity_ = v; }
    Vector2 normalizedPosition();
    void set_normalizedPosition(Vector2 v);
    float horizontalNormalizedPosition();
    void set_horizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
    float verticalNormalizedPosition();
    void set_verticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
    void StopMovement() { velocity_ = {}; }
    bool dragging() const { return dragging_; }
    RectTransform* viewRect() const;

    void OnInitializePotentialDrag(const PointerEventPtr& e) override;
    void OnBeginDrag(const PointerEventPtr& e) override;
    void OnDrag(const PointerEventPtr& e) override;
    void OnEndDrag(const PointerEventPtr& e) override;
    void OnScroll(const PointerEventPtr& e) override;

    // One step of the movement (LateUpdate on unscaled time); tests call it with
    // fixed steps.
    void Step(float deltaTime);
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;

    // The offset that brings the content (moved by `delta`) back inside the view.
    Vector2 CalculateOffset(Vector2 delta) const;
    static float RubberDelta(float overStretching, float viewSize);

private:
    void UpdateBounds();
    void SetContentAnchoredPosition(Vector2 p);
    void SetNormalizedPosition(float v, int axis);
    void UpdateScrollbars();
    bool LocalCursor(const PointerEventData& e, Vector2& out) const;

    void ListenToScrollbars();
    Handle<Scrollbar> heardH_, heardV_;
    Bounds viewBounds_, contentBounds_, prevViewBounds_, prevContentBounds_;
    Vector2 velocity_{}, prevPosition_{}, pointerStart_{}, contentStart_{};
    bool dragging_ = false, scrolling_ = false, hasPrev_ = false;
};

}  // namespace mv
