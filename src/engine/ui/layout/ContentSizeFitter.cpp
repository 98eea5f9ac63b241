/*
 * Takes a size from the object's layout elements and writes it to the same object's rectangle, one
 * axis per call. Both layout setters end in Fit, and the component stays registered with the
 * rebuilder from OnEnable until OnDisable.
 */
#include "engine/ui/layout/ContentSizeFitter.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv {

void ContentSizeFitter::Declare(TypeBuilder<ContentSizeFitter>& t) {
    t.Module("Engine")
        .Field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .Field("verticalFit", &ContentSizeFitter::verticalFit)
        .Method("SetLayoutHorizontal", &ContentSizeFitter::SetLayoutHorizontal)
        .Method("SetLayoutVertical", &ContentSizeFitter::SetLayoutVertical)
        .Enum<FitMode>("FitMode", {{"Unconstrained", FitMode::Unconstrained},
                                   {"MinSize", FitMode::MinSize},
                                   {"PreferredSize", FitMode::PreferredSize}});
}

void ContentSizeFitter::OnEnable() {
    UIRegistry::EnsureModule();
    LayoutRebuilder::AddController(this);
}
void ContentSizeFitter::OnDisable() { LayoutRebuilder::RemoveController(this); }

void ContentSizeFitter::Fit(int axis) {
    FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    RectTransform* r = RectTransform::Of(gameObject());
    // An Unconstrained axis is not written at all, so it keeps whatever size it had; an object
    // without a rectangle is skipped the same way.
    if (mode == FitMode::Unconstrained || !r) return;
    float size = mode == FitMode::MinSize ? LayoutUtility::GetMinSize(r, axis) : LayoutUtility::GetPreferredSize(r, axis);
    r->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

}  // namespace mv
