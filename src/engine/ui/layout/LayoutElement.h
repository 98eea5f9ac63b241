#pragma once
// Authored sizes for the layout pass: any of minimum, preferred and flexible
// width and height (negative: leave it to the other elements of the object),
// a priority among the object's elements, or leaving the object out of its
// parent's group altogether.
#include "engine/core/Component.h"
#include "engine/ui/layout/LayoutInterfaces.h"

namespace mv {

class LayoutElement : public Component, public ILayoutElement, public ILayoutIgnorer {
public:
    MV_CLASS(LayoutElement, Component)

    bool m_IgnoreLayout = false;
    float m_MinWidth = -1;
    float m_MinHeight = -1;
    float m_PreferredWidth = -1;
    float m_PreferredHeight = -1;
    float m_FlexibleWidth = -1;
    float m_FlexibleHeight = -1;
    int m_LayoutPriority = 1;

    bool ignoreLayout() const override { return m_IgnoreLayout; }
    float minWidth() const override { return m_MinWidth; }
    float minHeight() const override { return m_MinHeight; }
    float preferredWidth() const override { return m_PreferredWidth; }
    float preferredHeight() const override { return m_PreferredHeight; }
    float flexibleWidth() const override { return m_FlexibleWidth; }
    float flexibleHeight() const override { return m_FlexibleHeight; }
    int layoutPriority() const override { return m_LayoutPriority; }

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace mv
