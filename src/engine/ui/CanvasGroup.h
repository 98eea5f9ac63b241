#pragma once
// Alpha and interaction for a whole subtree: the alphas of nested groups
// multiply; interactable false switches off the selectables below; blocksRaycasts
// false lets pointer hits pass through the graphics below. ignoreParentGroups
// stops the groups above from counting. Read by the canvas in the Layout phase.
#include "engine/core/Component.h"

namespace mv {

class CanvasGroup : public Component {
public:
    MV_CLASS(CanvasGroup, Component)

    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // Whether the groups at and above `go` allow interaction.
    static bool AllowsInteraction(const GameObject* go);
};

}  // namespace mv
