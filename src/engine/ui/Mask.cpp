/*
 * Registers both clipping components under the Engine module; RectMask2D exposes no members, since
 * its rectangle is all it clips by.
 */
#include "engine/ui/Mask.h"

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"

namespace mv {

void Mask::Declare(TypeBuilder<Mask>& t) {
    t.Module("Engine").Field("showMaskGraphic", &Mask::showMaskGraphic).Method("MaskEnabled", &Mask::MaskEnabled);
}

void RectMask2D::Declare(TypeBuilder<RectMask2D>& t) { t.Module("Engine"); }

}  // namespace mv
