/*
 * Collects labels into one list while a frame runs and publishes them when it ends, so readers get
 * the last finished frame whole.
 */
#include "engine/core/Gui.h"

namespace mv {

namespace {
struct GuiState {
    std::vector<GuiLabel> current;
    std::vector<GuiLabel> last;
};
GuiState& G() {
    static GuiState g;
    return g;
}
}  // namespace

void Gui::Label(Rect rect, std::string_view text, Color color, int fontSize) {
    G().current.push_back({rect, std::string(text), color, fontSize});
}

const std::vector<GuiLabel>& Gui::LastFrameLabels() { return G().last; }

void Gui::BeginFrame() { G().current.clear(); }

void Gui::EndFrame() {
    auto& g = G();
    // Swapping hands over the strings without copying and keeps both buffers' capacity for later
    // frames.
    g.last.swap(g.current);
    g.current.clear();
}

void Gui::Reset() { G() = GuiState{}; }

}  // namespace mv
