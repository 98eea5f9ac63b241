/*
 * Scrolls a content rectangle behind a view by changing its anchored position. Drag and wheel
 * events move the content at once, while Step, run from LateUpdate, does what needs time:
 * springing back, gliding, measuring drag speed and notifying. Everything is worked out from
 * viewBounds_ and contentBounds_, both in the view's local space, so UpdateBounds has to run
 * before CalculateOffset or any normalized position is computed. Scroll bars work in both
 * directions: their listeners set the normalized position, and Step writes size and value back to
 * them.
 */
#include "engine/ui/ScrollRect.h"

#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv {

namespace {

// Axis 0 is x and any other value is y. This one returns a reference, so callers can write a
// single axis in place.
float& At(Vector2& v, int a) { return a == 0 ? v.x : v.y; }
float At3(Vector3 v, int a) { return a == 0 ? v.x : v.y; }

// Mathf.SmoothDamp as script authors know it: a critically damped spring.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps omega finite when elasticity is 0.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True when the step has passed the target from either side. The result is pinned to the
    // target, which also makes the velocity 0, so the spring never swings past.
    if ((original - current > 0.0f) == (out > original)) {
        out = original;
        velocity = dt > 0 ? (out - original) / dt : 0;
    }
    return out;
}

}  // namespace

void ScrollRect::Declare(TypeBuilder<ScrollRect>& t) {
    t.Module("Engine")
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .Field("horizontalScrollbar", &ScrollRect::horizontalScrollbar)
        .Field("verticalScrollbar", &ScrollRect::verticalScrollbar)
        .Property("onValueChanged", [](ScrollRect& s) { return s.onValueChanged; })
        .Property("velocity", &ScrollRect::velocity, &ScrollRect::set_velocity)
        .Property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::set_normalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                  &ScrollRect::set_horizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                  &ScrollRect::set_verticalNormalizedPosition)
        .Property("viewRect", &ScrollRect::viewRect)
        .Method("StopMovement", &ScrollRect::StopMovement)
        .Method("OnBeginDrag", &ScrollRect::OnBeginDrag)
        .Method("OnDrag", &ScrollRect::OnDrag)
        .Method("OnEndDrag", &ScrollRect::OnEndDrag)
        .Method("OnScroll", &ScrollRect::OnScroll)
        .Enum<MovementType>("MovementType", {{"Unrestricted", MovementType::Unrestricted},
                                             {"Elastic", MovementType::Elastic},
                                             {"Clamped", MovementType::Clamped}});
}

RectTransform* ScrollRect::viewRect() const {
    // Without a viewport the object's own rectangle serves as the view.
    if (RectTransform* v = viewport.Get()) return v;
    return RectTransform::Of(gameObject());
}

void ScrollRect::OnEnable() {
    UIRegistry::EnsureModule();
    ListenToScrollbars();
}

// Moving a scroll bar moves the content (the bars are set back without notice).
void ScrollRect::ListenToScrollbars() {
    // The listeners hold a handle instead of `this`, and look it up on each call, because a bar
    // can outlive the scroll rect. heardH_ and heardV_ remember which bar already has a listener.
    // Step calls this every time, so a bar assigned later is picked up, and without that record
    // each step would add another listener.
    Handle<ScrollRect> self(this);
    if (Scrollbar* h = horizontalScrollbar.Get(); h && !(heardH_ == horizontalScrollbar)) {
        h->onValueChanged->AddListener([self](float v) {
            if (ScrollRect* s = self.Get()) s->SetNormalizedPosition(v, 0);
        });
        heardH_ = h;
    }
    if (Scrollbar* v = verticalScrollbar.Get(); v && !(heardV_ == verticalScrollbar)) {
        v->onValueChanged->AddListener([self](float value) {
            if (ScrollRect* s = self.Get()) s->SetNormalizedPosition(value, 1);
        });
        heardV_ = v;
    }
}

void ScrollRect::OnDisable() {
    // Ends the drag too, so after enabling again OnDrag does nothing until a new OnBeginDrag.
    dragging_ = scrolling_ = false;
    velocity_ = {};
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = viewRect();
    RectTransform* c = content.Get();
    if (!view) return;
    Rect vr = view->rect();
    viewBounds_ = {Vector3(vr.center()), Vector3(vr.size())};
    // Bounds stores a centre and half sizes, so the full size put in above is halved here.
    viewBounds_.extents = viewBounds_.extents * 0.5f;
    if (!c) {
        contentBounds_ = {};
        return;
    }
    // The content's corners in the view's space.
    auto corners = c->GetWorldCorners();
    Transform* vt = view->transform();
    // Taking the minimum and maximum over all four corners gives an upright box in the view's
    // space even if the content is rotated or scaled.
    Vector3 lo = vt->InverseTransformPoint(corners[0]), hi = lo;
    for (const Vector3& w : corners) {
        Vector3 p = vt->InverseTransformPoint(w);
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    Vector3 size = hi - lo, centre = (lo + hi) * 0.5f;
    // Content smaller than the view counts as the view's size, grown about its pivot.
    Vector3 excess = viewBounds_.size() - size;
    // With a view 100 wide, content 60 wide and pivot.x 0, the excess is 40 and the centre moves
    // right by 20. The left edge stays where it was and all the growth goes to the right.
    // CalculateOffset relies on the content being at least as large as the view, so that a gap can
    // open on only one side at a time.
    if (excess.x > 0) {
        centre.x -= excess.x * (c->pivot.x - 0.5f);
        size.x = viewBounds_.size().x;
    }
    if (excess.y > 0) {
        centre.y -= excess.y * (c->pivot.y - 0.5f);
        size.y = viewBounds_.size().y;
    }
    contentBounds_ = {centre, size * 0.5f};
}

Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset{};
    // Zero means nothing to correct, so unrestricted content is never pulled back.
    if (movementType == MovementType::Unrestricted) return offset;
    Vector3 mn = contentBounds_.min(), mx = contentBounds_.max();
    if (horizontal) {
        float lo = mn.x + delta.x, hi = mx.x + delta.x;
        float maxOffset = viewBounds_.max().x - hi, minOffset = viewBounds_.min().x - lo;
        // A negative minOffset is a gap at the left edge, a positive maxOffset one at the right.
        // For a view from 0 to 100 and content from -50 to 150 moved by 60, the left edge lands at
        // 10 and the offset is -10. The small tolerance keeps rounding errors from starting the
        // spring.
        if (minOffset < -0.001f) offset.x = minOffset;
        else if (maxOffset > 0.001f) offset.x = maxOffset;
    }
    if (vertical) {
        float lo = mn.y + delta.y, hi = mx.y + delta.y;
        float maxOffset = viewBounds_.max().y - hi, minOffset = viewBounds_.min().y - lo;
        if (maxOffset > 0.001f) offset.y = maxOffset;
        else if (minOffset < -0.001f) offset.y = minOffset;
    }
    return offset;
}

float ScrollRect::RubberDelta(float over, float viewSize) {
    if (viewSize <= 0) return 0;
    // Grows with the overshoot but stays below viewSize, and keeps the sign of `over`. Pulling 100
    // past the edge of a view 100 wide gives (1 - 1 / 1.55) * 100, about 35.5.
    return (1 - (1 / ((std::fabs(over) * 0.55f / viewSize) + 1))) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
    RectTransform* c = content.Get();
    if (!c) return;
    // An axis that is switched off keeps its present position, whatever the caller worked out for
    // it.
    if (!horizontal) p.x = c->anchoredPosition.x;
    if (!vertical) p.y = c->anchoredPosition.y;
    if (p != c->anchoredPosition) {
        c->SetAnchoredPosition(p);
        // The bounds were measured at the old position, and callers go on to use them.
        UpdateBounds();
    }
}

bool ScrollRect::LocalCursor(const PointerEventData& e, Vector2& out) const {
    Canvas* cv = Canvas::Find(gameObject());
    // The cursor is measured in the view's space, which stays put while the content moves under
    // it. No canvas means no camera, which is the straight-on case.
    return RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), e.position, cv ? cv->eventCamera() : nullptr, out);
}

void ScrollRect::OnInitializePotentialDrag(const PointerEventPtr& e) {
    // Stops a running glide even if no drag follows.
    if (e && e->button == PointerEventData::InputButton::Left) velocity_ = {};
}

void ScrollRect::OnBeginDrag(const PointerEventPtr& e) {
    if (!e || e->button != PointerEventData::InputButton::Left || !isActiveAndEnabled() || !content) return;
    UpdateBounds();
    // The start points are only useful as a pair, so when the cursor misses the view's plane no
    // drag begins.
    if (!LocalCursor(*e, pointerStart_)) return;
    contentStart_ = content->anchoredPosition;
    dragging_ = true;
}

void ScrollRect::OnDrag(const PointerEventPtr& e) {
    if (!dragging_ || !e || e->button != PointerEventData::InputButton::Left || !isActiveAndEnabled() || !content) return;
    Vector2 cursor;
    if (!LocalCursor(*e, cursor)) return;
    UpdateBounds();
    // Computed from the start of the drag and not from the last event, so neither rounding nor the
    // rubber resistance builds up over many events.
    Vector2 position = contentStart_ + (cursor - pointerStart_);
    // contentBounds_ describes the content where it is now, so the move is passed relative to the
    // current position and not to contentStart_.
    Vector2 offset = CalculateOffset(position - content->anchoredPosition);
    position += offset;
    if (movementType == MovementType::Elastic) {
        Vector3 vs = viewBounds_.size();
        // The offset has already put the content back at the edge. Subtracting the damped
        // overshoot lets it out again by a part: 100 too far in a view of 100 shows as about 35.5.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, vs.x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, vs.y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(const PointerEventPtr& e) {
    if (e && e->button != PointerEventData::InputButton::Left) return;
    // velocity_ is left alone, so Step can carry on with the speed measured during the drag.
    dragging_ = false;
}

void ScrollRect::OnScroll(const PointerEventPtr& e) {
    if (!e || !isActiveAndEnabled() || !content) return;
    UpdateBounds();
    Vector2 delta = e->scrollDelta;
    // Wheel up is positive; the content moves down to show what is above.
    delta.y *= -1;
    if (vertical && !horizontal) {
        // With one scrolling axis, the stronger wheel direction drives it: a delta of (3, -1) on a
        // vertical list becomes (0, 3).
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    if (e->IsScrolling()) scrolling_ = true;
    Vector2 position = content->anchoredPosition + delta * scrollSensitivity;
    // Only Clamped is corrected here. Elastic content may overshoot, and Step brings it back.
    if (movementType == MovementType::Clamped) position += CalculateOffset(position - content->anchoredPosition);
    SetContentAnchoredPosition(position);
    UpdateBounds();
}

void ScrollRect::LateUpdate() { Step(Time::unscaledDeltaTime()); }

void ScrollRect::Step(float dt) {
    RectTransform* c = content.Get();
    if (!c) return;
    ListenToScrollbars();
    UpdateBounds();
    // With a zero delta this is how far the content is out of place right now.
    Vector2 offset = CalculateOffset({});
    if (!dragging_ && (offset != Vector2{} || velocity_ != Vector2{}) && dt > 0) {
        Vector2 position = c->anchoredPosition;
        for (int axis = 0; axis < 2; ++axis) {
            float& v = At(velocity_, axis);
            if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
                // While the wheel is turning the spring is three times slower, so it doesn't fight
                // the scrolling.
                float smooth = elasticity * (scrolling_ ? 3.0f : 1.0f);
                float cur = At(c->anchoredPosition, axis);
                At(position, axis) = SmoothDamp(cur, cur + At(offset, axis), v, smooth, dt);
                if (std::fabs(v) < 1) v = 0;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of the frame rate: at
                // 0.135, a speed of 1000 is 135 after one second, in however many steps.
                v *= std::pow(decelerationRate, dt);
                if (std::fabs(v) < 1) v = 0;
                At(position, axis) += v * dt;
            } else {
                v = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            // The glide may have carried the content past an edge, so the new position is trimmed
            // before it is applied.
            offset = CalculateOffset(position - c->anchoredPosition);
            position += offset;
        }
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia && dt > 0) {
        // Measures the real movement since the last recorded position and blends it in, a fifth of
        // the way at dt 0.02, so one jerky frame doesn't decide the release speed.
        Vector2 now = (c->anchoredPosition - prevPosition_) / dt;
        velocity_ = Vector2::Lerp(velocity_, now, dt * 10);
    }
    // Comparing the bounds as well as the position also catches a resized view or content.
    // hasPrev_ makes the first step with content notify in any case.
    bool moved = !hasPrev_ || !(viewBounds_ == prevViewBounds_) || !(contentBounds_ == prevContentBounds_) ||
                 c->anchoredPosition != prevPosition_;
    if (moved) {
        UpdateScrollbars();
        onValueChanged->Invoke(normalizedPosition());
        prevPosition_ = c->anchoredPosition;
        prevViewBounds_ = viewBounds_;
        prevContentBounds_ = contentBounds_;
        hasPrev_ = true;
    }
    // The wheel mark set by OnScroll lasts only until the end of the next step.
    scrolling_ = false;
}

float ScrollRect::horizontalNormalizedPosition() {
    UpdateBounds();
    float hidden = contentBounds_.size().x - viewBounds_.size().x;
    if (hidden <= 0) return viewBounds_.min().x > contentBounds_.min().x ? 1.0f : 0.0f;
    // The share of the hidden length lying before the view's left edge. With a view from 0 to 100
    // and content from -50 to 250, 200 is hidden and the result is 50 / 200 = 0.25. Content pulled
    // past an edge gives a value outside 0..1. When nothing is hidden, the line above answers 0 or
    // 1 and avoids dividing by zero.
    return (viewBounds_.min().x - contentBounds_.min().x) / hidden;
}

float ScrollRect::verticalNormalizedPosition() {
    UpdateBounds();
    float hidden = contentBounds_.size().y - viewBounds_.size().y;
    if (hidden <= 0) return viewBounds_.min().y > contentBounds_.min().y ? 1.0f : 0.0f;
    return (viewBounds_.min().y - contentBounds_.min().y) / hidden;
}

Vector2 ScrollRect::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void ScrollRect::set_normalizedPosition(Vector2 v) {
    SetNormalizedPosition(v.x, 0);
    SetNormalizedPosition(v.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
    RectTransform* c = content.Get();
    if (!c) return;
    // Pending layout can change the content's size, and the hidden length below has to be the
    // final one.
    if (RectTransform* root = LayoutRebuilder::LayoutRoot(c)) LayoutRebuilder::Rebuild(root);
    UpdateBounds();
    float hidden = At3(contentBounds_.size(), axis) - At3(viewBounds_.size(), axis);
    // The inverse of the normalized getters: for 0.25 with 200 hidden, the content's lower edge
    // belongs 50 before the view's. The value is not clamped, and the horizontal and vertical
    // switches are not consulted.
    float wantMin = At3(viewBounds_.min(), axis) - value * hidden;
    float shift = wantMin - At3(contentBounds_.min(), axis);
    if (std::fabs(shift) > 0.01f) {
        Vector2 p = c->anchoredPosition;
        At(p, axis) += shift;
        c->SetAnchoredPosition(p);
        // Otherwise a glide still running on this axis would carry the content away from the
        // position just set.
        At(velocity_, axis) = 0;
        UpdateBounds();
    }
}

void ScrollRect::UpdateScrollbars() {
    if (Scrollbar* h = horizontalScrollbar.Get()) {
        float cs = contentBounds_.size().x;
        // The handle shows the visible share of the content and shrinks as the content is pulled
        // past an edge: a view of 100 over content of 400 gives 0.25, but 0.2 when it is 20 too
        // far.
        h->set_size(cs > 0 ? Mathf::Clamp01((viewBounds_.size().x - std::fabs(CalculateOffset({}).x)) / cs) : 1);
        // A notifying setter would come back through the bar's listener into
        // SetNormalizedPosition, which can move the content and stop its glide.
        h->SetValueWithoutNotify(horizontalNormalizedPosition());
    }
    if (Scrollbar* v = verticalScrollbar.Get()) {
        float cs = contentBounds_.size().y;
        v->set_size(cs > 0 ? Mathf::Clamp01((viewBounds_.size().y - std::fabs(CalculateOffset({}).y)) / cs) : 1);
        v->SetValueWithoutNotify(verticalNormalizedPosition());
    }
}

}  // namespace mv
