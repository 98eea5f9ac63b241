/*
 * Hooks the UI into the engine's frame phases and runs its layout pass. Input handling goes to the
 * event system, and the Layout phase calls RunLayout, whose steps each build on the one before. A
 * single flag records that the module is installed.
 */
#include "engine/ui/UIModule.h"

#include <memory>

#include "engine/core/EngineModule.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv {

namespace {
bool& Installed() {
    static bool installed = false;
    return installed;
}
}  // namespace

UIRegistry& UIRegistry::Get() {
    static UIRegistry r;
    return r;
}

void UIRegistry::EnsureModule() {
    if (!Installed()) UIModule::Install();
}

void UIModule::RunLayout() {
    Graphic::StepTweens();
    auto& reg = UIRegistry::Get();
    // Root canvases take the screen size first, so layouts below see it.
    std::vector<Canvas*> canvases = reg.canvases;
    // Walks a copy, so a canvas joining or leaving the registry meanwhile does not invalidate the
    // loop.
    for (Canvas* c : canvases)
        if (c->gameObject()->activeInHierarchy()) c->DriveRoot();
    LayoutRebuilder::RebuildAll();
    // Runs after the rebuild, so transforms are placed from the final rectangles.
    RectTransform::SyncAll();
    int order = 0;
    for (Canvas* c : Canvas::SortingCanvases()) {
        // Numbers canvases 0, 1, 2 and so on in sorted order.
        c->renderOrder_ = order++;
        c->Gather();
    }
    for (BaseRaycaster* r : reg.raycasters)
        if (auto* g = dynamic_cast<GraphicRaycaster*>(r)) g->Refresh();
}

void UIModule::Install() {
    // Set first, so an EnsureModule call made during installation does not install again.
    Installed() = true;
    // The event system reads the frame's input: the input module steps first.
    if (!EngineModules::Find("Input")) Input::InstallModule();
    EngineModules::Install(std::make_unique<FunctionModule>(
        "UI", std::initializer_list<FramePhase>{FramePhase::Input, FramePhase::Layout},
        [](FramePhase p) {
            if (p == FramePhase::Input) EventSystem::ProcessFrame();
            else if (p == FramePhase::Layout) UIModule::RunLayout();
        },
        [] {
            // Empties the registry's lists; the flag stays true, so EnsureModule does not add a
            // second module.
            UIRegistry::Get() = UIRegistry{};
            LayoutRebuilder::Reset();
            EventSystem::ResetStatics();
            Installed() = true;
        }));
}

}  // namespace mv
