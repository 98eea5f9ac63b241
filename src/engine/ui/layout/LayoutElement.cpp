/*
 * Exposes the authored sizes to the type system and asks for a new layout when the component is
 * switched on or off.
 */
#include "engine/ui/layout/LayoutElement.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv {

void LayoutElement::Declare(TypeBuilder<LayoutElement>& t) {
    t.Module("Engine")
        .Field("ignoreLayout", &LayoutElement::m_IgnoreLayout)
        .Field("minWidth", &LayoutElement::m_MinWidth)
        .Field("minHeight", &LayoutElement::m_MinHeight)
        .Field("preferredWidth", &LayoutElement::m_PreferredWidth)
        .Field("preferredHeight", &LayoutElement::m_PreferredHeight)
        .Field("flexibleWidth", &LayoutElement::m_FlexibleWidth)
        .Field("flexibleHeight", &LayoutElement::m_FlexibleHeight)
        .Field("layoutPriority", &LayoutElement::m_LayoutPriority);
}

// Groups gather only enabled elements, so switching this component changes the sizes and the
// ignore flag they see; both directions need a rebuild.
void LayoutElement::OnEnable() { LayoutRebuilder::MarkLayoutForRebuild(RectTransform::Of(gameObject())); }
void LayoutElement::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(RectTransform::Of(gameObject())); }

}  // namespace mv
