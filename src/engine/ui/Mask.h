#pragma once
// Clipping of the graphics below an object. A Mask clips by the stencil: the
// graphic on its object writes the stencil (shown or not, by showMaskGraphic) and
// the maskable graphics below draw only where it wrote. A RectMask2D clips by its
// rectangle, without the stencil. Pointer hits on clipped graphics count only
// inside the mask's rectangle, for both. Read by the canvas in the Layout phase.
#include "engine/core/Component.h"

namespace mv {

class Mask : public Component {
public:
    MV_CLASS(Mask, Component)

    bool showMaskGraphic = true;

    bool MaskEnabled() const { return isActiveAndEnabled(); }
};

class RectMask2D : public Component {
public:
    MV_CLASS(RectMask2D, Component)
};

}  // namespace mv
