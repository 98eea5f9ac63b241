/*
 * Registers the event types for scripts; each passes its builder to the DeclareOn template
 * inherited from UIEventList, so they expose the same operations.
 */
#include "engine/ui/UIEvents.h"

namespace mv {

void UIEvent::Declare(TypeBuilder<UIEvent>& t) { DeclareOn(t); }
void UIEventBool::Declare(TypeBuilder<UIEventBool>& t) { DeclareOn(t); }
void UIEventFloat::Declare(TypeBuilder<UIEventFloat>& t) { DeclareOn(t); }
void UIEventString::Declare(TypeBuilder<UIEventString>& t) { DeclareOn(t); }
void UIEventVector2::Declare(TypeBuilder<UIEventVector2>& t) { DeclareOn(t); }

}  // namespace mv
