#pragma once
// The simple UI event listener: as UIEventListener without drag events and
// without PassThrough, with its own class-wide EnableInteration. When it goes,
// `parameter` and `delegateObject` are released (a Lua table at once); its
// callbacks are left as they are.
#include "ui/UIEventListener.h"

namespace mv {

class UISimpleEventListener : public Component,
                              public ListenerCallbacks,
                              public IPointerClickHandler,
                              public IPointerDownHandler,
                              public IPointerEnterHandler,
                              public IPointerExitHandler,
                              public IPointerUpHandler,
                              public ISelectHandler,
                              public IUpdateSelectedHandler {
public:
    MV_CLASS(UISimpleEventListener, Component)

    static inline bool EnableInteration = true;

    static UISimpleEventListener* Get(GameObject* obj);
    static UISimpleEventListener* PGet(GameObject* obj, const Variant& delegateObject);

    void OnPointerClick(const PointerEventPtr& e) override;
    void OnPointerDown(const PointerEventPtr& e) override;
    void OnPointerEnter(const PointerEventPtr& e) override;
    void OnPointerExit(const PointerEventPtr& e) override;
    void OnPointerUp(const PointerEventPtr& e) override;
    void OnSelect(const BaseEventPtr& e) override;
    void OnUpdateSelected(const BaseEventPtr& e) override;
    void OnLongPressed();

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace mv
