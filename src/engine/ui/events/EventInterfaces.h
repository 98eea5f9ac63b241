#pragma once
// The events a component can take: it implements the handler and the event
// system calls it on the object the event is for (see ExecuteEvents.h).
#include "engine/ui/events/EventData.h"

namespace mv {

struct IEventSystemHandler {
    virtual ~IEventSystemHandler() = default;
};

#define MV_POINTER_HANDLER(Name, Method) \
    struct Name : virtual IEventSystemHandler { virtual void Method(const PointerEventPtr& eventData) = 0; };
#define MV_BASE_HANDLER(Name, Method) \
    struct Name : virtual IEventSystemHandler { virtual void Method(const BaseEventPtr& eventData) = 0; };

MV_POINTER_HANDLER(IPointerEnterHandler, OnPointerEnter)
MV_POINTER_HANDLER(IPointerExitHandler, OnPointerExit)
MV_POINTER_HANDLER(IPointerDownHandler, OnPointerDown)
MV_POINTER_HANDLER(IPointerUpHandler, OnPointerUp)
MV_POINTER_HANDLER(IPointerClickHandler, OnPointerClick)
MV_POINTER_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag)
MV_POINTER_HANDLER(IBeginDragHandler, OnBeginDrag)
MV_POINTER_HANDLER(IDragHandler, OnDrag)
MV_POINTER_HANDLER(IEndDragHandler, OnEndDrag)
MV_POINTER_HANDLER(IDropHandler, OnDrop)
MV_POINTER_HANDLER(IScrollHandler, OnScroll)
MV_BASE_HANDLER(ISelectHandler, OnSelect)
MV_BASE_HANDLER(IDeselectHandler, OnDeselect)
MV_BASE_HANDLER(IUpdateSelectedHandler, OnUpdateSelected)
MV_BASE_HANDLER(ISubmitHandler, OnSubmit)
MV_BASE_HANDLER(ICancelHandler, OnCancel)

#undef MV_POINTER_HANDLER
#undef MV_BASE_HANDLER

}  // namespace mv
