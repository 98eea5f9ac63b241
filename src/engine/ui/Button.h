#pragma once
// A selectable that notifies onClick when clicked with the left button or
// submitted (Return while selected), if it is interactable.
#include <memory>

#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvents.h"

namespace mv {

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    MV_CLASS(Button, Selectable)

    std::shared_ptr<UIEvent> onClick = std::make_shared<UIEvent>();

    void OnPointerClick(const PointerEventPtr& e) override;
    void OnSubmit(const BaseEventPtr& e) override;
    // The click itself: notifies when active and interactable.
    void Press();
};

}  // namespace mv
