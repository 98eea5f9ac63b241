/*
 * Turns pointer presses and drags into values for two widgets, and places their rectangles from
 * those values. A pointer position becomes a fraction of the track in Fraction, then goes through
 * a setter into Set, which stores it, redraws and notifies listeners if the effective value
 * changed. UpdateVisuals runs the other way, from the value to anchors written by Span. Both
 * classes share the direction helpers, so a reversed direction is mirrored in the same way for
 * input and for drawing.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"

namespace mv {

namespace {
int AxisOf(SliderDirection d) { return d == SliderDirection::LeftToRight || d == SliderDirection::RightToLeft ? 0 : 1; }
bool Reversed(SliderDirection d) { return d == SliderDirection::RightToLeft || d == SliderDirection::TopToBottom; }
float& At(Vector2& v, int a) { return a == 0 ? v.x : v.y; }

const std::vector<std::pair<std::string, SliderDirection>> kDirections = {
    {"LeftToRight", SliderDirection::LeftToRight},
    {"RightToLeft", SliderDirection::RightToLeft},
    {"BottomToTop", SliderDirection::BottomToTop},
    {"TopToBottom", SliderDirection::TopToBottom}};

// Where a screen point lies along `track` in 0..1 for the direction.
bool Fraction(RectTransform* track, const PointerEventData& e, Component* self, SliderDirection dir, Vector2 offset,
              float& out) {
    Canvas* c = Canvas::Find(self->gameObject());
    Vector2 local;
    if (!track || !RectTransformUtility::ScreenPointToLocalPointInRectangle(track, e.position, c ? c->eventCamera() : nullptr, local))
        return false;
    // The offset runs from the handle's centre to the point where it was grabbed, so subtracting
    // it tracks the centre instead of the pointer. Slider passes zero.
    local -= offset;
    Rect r = track->rect();
    int axis = AxisOf(dir);
    float size = axis == 0 ? r.width : r.height;
    // An empty track would divide by zero. On false, out is left unassigned, so callers must not
    // read it.
    if (size <= 0) return false;
    // With rect.x = -50, width 200 and local.x = 30, f is 80 / 200 = 0.4; RightToLeft turns that
    // into 0.6. Points beyond the ends clamp to 0 or 1.
    float f = Mathf::Clamp01(((axis == 0 ? local.x - r.x : local.y - r.y)) / size);
    out = Reversed(dir) ? 1 - f : f;
    return true;
}

// Anchors a rectangle between two fractions of its parent along an axis.
void Span(RectTransform* r, int axis, float lo, float hi, bool keepSize) {
    Vector2 amin = r->anchorMin, amax = r->anchorMax;
    At(amin, axis) = lo;
    At(amax, axis) = hi;
    r->anchorMin = amin;
    r->anchorMax = amax;
    // Zero size delta and position make the rectangle fill exactly the span between its anchors. A
    // slider handle has both anchors at one point, so its size delta is its whole extent on this
    // axis and must be kept.
    if (!keepSize) {
        At(r->sizeDelta, axis) = 0;
        At(r->anchoredPosition, axis) = 0;
    }
    r->SyncThisOnly();
}
}  // namespace

void Slider::Declare(TypeBuilder<Slider>& t) {
    t.Module("Engine")
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field("direction", &Slider::direction)
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("m_Value", &Slider::m_Value)
        .Property("value", &Slider::value, &Slider::set_value)
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::set_normalizedValue)
        .Property("onValueChanged", [](Slider& s) { return s.onValueChanged; })
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .Method("OnDrag", &Slider::OnDrag)
        .Enum<SliderDirection>("Direction", kDirections);
}

// The bounds are ordered first because std::clamp requires lo <= hi; this lets minValue be larger
// than maxValue.
float Slider::Clamp(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

// Clamps on reading too, because m_Value and the bounds are public fields that can be written
// without going through Set.
float Slider::value() const { return Clamp(m_Value); }

float Slider::normalizedValue() const {
    // Equal bounds leave no range to divide by, so the slider counts as being at its start.
    if (Mathf::Approximately(minValue, maxValue)) return 0;
    return Mathf::InverseLerp(minValue, maxValue, value());
}

// With bounds 0..10 and wholeNumbers, 0.46 becomes 4.6 here and is stored as 5 by Set.
void Slider::set_normalizedValue(float v) { set_value(Mathf::Lerp(minValue, maxValue, v)); }

void Slider::Set(float v, bool notify) {
    float nv = Clamp(v);
    // Compares the clamped result with the stored value, so a drag that stays on the same whole
    // number raises no event.
    bool changed = nv != m_Value;
    m_Value = nv;
    // Redraws before notifying, so listeners already see the fill and handle in their new place.
    UpdateVisuals();
    if (changed && notify) onValueChanged->Invoke(nv);
}

// The handle's parent wins over the fill's. With neither set the result is null, which Fraction
// rejects, so dragging does nothing.
RectTransform* Slider::Track() const {
    if (RectTransform* h = handleRect.Get()) return h->parentRect();
    if (RectTransform* f = fillRect.Get()) return f->parentRect();
    return nullptr;
}

void Slider::UpdateVisuals() {
    int axis = AxisOf(direction);
    float n = normalizedValue();
    if (RectTransform* f = fillRect.Get()) {
        // At n = 0.25 the fill spans 0..0.25 and the handle sits at 0.25; reversed, the fill spans
        // 0.75..1 and the handle sits at 0.75.
        if (Reversed(direction)) Span(f, axis, 1 - n, 1, false);
        else Span(f, axis, 0, n, false);
    }
    if (RectTransform* h = handleRect.Get()) {
        float at = Reversed(direction) ? 1 - n : n;
        Span(h, axis, at, at, true);
    }
}

void Slider::UpdateDrag(const PointerEventData& e) {
    float f;
    if (Fraction(Track(), e, this, direction, {}, f)) set_normalizedValue(f);
}

void Slider::OnPointerDown(const PointerEventPtr& e) {
    if (!e || e->button != PointerEventData::InputButton::Left) return;
    // The base class gets the left press even when the slider is not interactable; only the jump
    // to the pressed point depends on that.
    Selectable::OnPointerDown(e);
    if (IsInteractable()) UpdateDrag(*e);
}

void Slider::OnDrag(const PointerEventPtr& e) {
    if (!e || !IsInteractable() || e->button != PointerEventData::InputButton::Left) return;
    UpdateDrag(*e);
}

void Slider::OnInitializePotentialDrag(const PointerEventPtr& e) {
    if (e) e->useDragThreshold = false;
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Brings an authored value into range without raising an event.
    m_Value = Clamp(m_Value);
    UpdateVisuals();
}

// Repeated each frame so that direct writes to the value, bounds or direction, which bypass Set,
// still show.
void Slider::LateUpdate() { UpdateVisuals(); }

void Scrollbar::Declare(TypeBuilder<Scrollbar>& t) {
    t.Module("Engine")
        .Field("handleRect", &Scrollbar::handleRect)
        .Field("direction", &Scrollbar::direction)
        .Field("m_Value", &Scrollbar::m_Value)
        .Field("m_Size", &Scrollbar::m_Size)
        .Field("numberOfSteps", &Scrollbar::numberOfSteps)
        .Property("value", &Scrollbar::value, &Scrollbar::set_value)
        .Property("size", &Scrollbar::size, &Scrollbar::set_size)
        .Property("onValueChanged", [](Scrollbar& s) { return s.onValueChanged; })
        .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify)
        .Enum<SliderDirection>("Direction", kDirections);
}

float Scrollbar::value() const {
    float v = Mathf::Clamp01(m_Value);
    // Snaps to evenly spaced stops that include both ends: with 5 steps, 0.6 * 4 = 2.4 rounds to 2
    // and gives 0.5. Requiring more than one step also avoids dividing by zero.
    if (numberOfSteps > 1) v = std::round(v * (numberOfSteps - 1)) / (numberOfSteps - 1);
    return v;
}

void Scrollbar::set_size(float s) {
    m_Size = Mathf::Clamp01(s);
    UpdateVisuals();
}

void Scrollbar::Set(float v, bool notify) {
    float old = value();
    // The raw value is stored, while clamping and snapping happen in value(). Comparing value()
    // before and after keeps moves within one step silent.
    m_Value = v;
    float nv = value();
    UpdateVisuals();
    if (notify && nv != old) onValueChanged->Invoke(nv);
}

void Scrollbar::UpdateVisuals() {
    RectTransform* h = handleRect.Get();
    if (!h) return;
    int axis = AxisOf(direction);
    float sz = Mathf::Clamp01(m_Size);
    // The handle's lower edge travels only over the free part of the track. With size 0.2 and
    // value 0.25, lo is 0.2 and the handle covers 0.2..0.4; reversed, lo becomes 1 - 0.2 - 0.2 =
    // 0.6 and it covers 0.6..0.8.
    float lo = value() * (1 - sz);
    if (Reversed(direction)) lo = 1 - sz - lo;
    Span(h, axis, lo, lo + sz, false);
}

void Scrollbar::OnInitializePotentialDrag(const PointerEventPtr& e) {
    if (e) e->useDragThreshold = false;
}

void Scrollbar::OnBeginDrag(const PointerEventPtr& e) {
    // Cleared first, so if the point cannot be converted the drag centres the handle on the
    // pointer instead of using the previous drag's offset.
    offset_ = {};
    RectTransform* h = handleRect.Get();
    if (!e || !h) return;
    Canvas* c = Canvas::Find(gameObject());
    Vector2 local;
    if (RectTransformUtility::ScreenPointToLocalPointInRectangle(h, e->position, c ? c->eventCamera() : nullptr, local))
        offset_ = local - h->rect().center();
}

void Scrollbar::OnDrag(const PointerEventPtr& e) {
    if (!e || !IsInteractable() || e->button != PointerEventData::InputButton::Left) return;
    RectTransform* h = handleRect.Get();
    RectTransform* track = h ? h->parentRect() : nullptr;
    if (!track) return;
    // The handle's centre follows the pointer within the part of the track it can reach.
    float f;
    if (!Fraction(track, *e, this, direction, offset_, f)) return;
    float sz = Mathf::Clamp01(m_Size);
    float room = 1 - sz;
    // Inverts the placement in UpdateVisuals. With size 0.2 the centre can reach 0.1..0.9, so f =
    // 0.3 gives (0.3 - 0.1) / 0.8 = 0.25. A handle that fills the track has no room to move and
    // yields 0.
    set_value(room > 0 ? Mathf::Clamp01((f - sz * 0.5f) / room) : 0);
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Scrollbar::LateUpdate() { UpdateVisuals(); }

}  // namespace mv
