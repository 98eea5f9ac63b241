#pragma once
// Sizes its own rectangle along each axis to the minimum or preferred size its
// object's layout elements report (a text's, a group's), or leaves that axis.
#include "engine/core/Component.h"
#include "engine/ui/layout/LayoutInterfaces.h"

namespace mv {

class ContentSizeFitter : public Component, public ILayoutSelfController {
public:
    MV_CLASS(ContentSizeFitter, Component)

    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }

    void OnEnable() override;
    void OnDisable() override;

private:
    void Fit(int axis);
};

}  // namespace mv
