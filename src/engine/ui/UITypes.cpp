/*
 * Offers the UI module's types to scripts and data files by registering each one with
 * TypeRegistry, after the font importer has been set up. The function only decides which types are
 * offered. What a type exposes is written in its own Declare function, as PointerEventData does,
 * so a new type needs both a Declare and a line in this list.
 */
#include "engine/ui/UITypes.h"

#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/events/BaseRaycaster.h"
#include "engine/ui/events/EventData.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/Physics2DRaycaster.h"
#include "engine/ui/layout/ContentSizeFitter.h"
#include "engine/ui/layout/LayoutElement.h"
#include "engine/ui/layout/LayoutGroup.h"
#include "engine/ui/text/Font.h"
#include "engine/ui/Text.h"

namespace mv {

void RegisterUITypes() {
    // The importer is in place before the Font type itself is registered further down.
    Font::RegisterImporter();
    TypeRegistry::Register<RectTransform>();
    TypeRegistry::Register<Canvas>();
    TypeRegistry::Register<CanvasScaler>();
    TypeRegistry::Register<CanvasGroup>();
    TypeRegistry::Register<Graphic>();
    TypeRegistry::Register<Image>();
    TypeRegistry::Register<RawImage>();
    TypeRegistry::Register<Font>();
    TypeRegistry::Register<Text>();
    TypeRegistry::Register<Mask>();
    TypeRegistry::Register<RectMask2D>();
    TypeRegistry::Register<RectOffset>();
    TypeRegistry::Register<LayoutElement>();
    TypeRegistry::Register<LayoutGroup>();
    TypeRegistry::Register<HorizontalOrVerticalLayoutGroup>();
    TypeRegistry::Register<HorizontalLayoutGroup>();
    TypeRegistry::Register<VerticalLayoutGroup>();
    TypeRegistry::Register<GridLayoutGroup>();
    TypeRegistry::Register<ContentSizeFitter>();
    // RaycastResult is a value record with no base, while the event data types below are classes
    // handed to handlers through shared_ptr, so the handlers of one event see each other's
    // changes.
    TypeRegistry::Register<RaycastResult>();
    // BaseEventData comes ahead of PointerEventData, and BaseRaycaster ahead of
    // Physics2DRaycaster, so these bases are registered before the types that derive from them.
    TypeRegistry::Register<BaseEventData>();
    TypeRegistry::Register<PointerEventData>();
    TypeRegistry::Register<BaseRaycaster>();
    TypeRegistry::Register<GraphicRaycaster>();
    TypeRegistry::Register<Physics2DRaycaster>();
    TypeRegistry::Register<EventSystem>();
    TypeRegistry::Register<UIEvent>();
    TypeRegistry::Register<UIEventBool>();
    TypeRegistry::Register<UIEventFloat>();
    TypeRegistry::Register<UIEventString>();
    TypeRegistry::Register<UIEventVector2>();
    TypeRegistry::Register<ColorBlock>();
    TypeRegistry::Register<SpriteState>();
    TypeRegistry::Register<Selectable>();
    TypeRegistry::Register<Button>();
    TypeRegistry::Register<Toggle>();
    TypeRegistry::Register<ToggleGroup>();
    TypeRegistry::Register<Slider>();
    TypeRegistry::Register<Scrollbar>();
    TypeRegistry::Register<ScrollRect>();
    TypeRegistry::Register<InputField>();
}

}  // namespace mv
