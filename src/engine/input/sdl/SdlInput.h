#pragma once
// Turns a window's SDL events into InputEvents for Input::Push: mouse buttons,
// motion and wheel, touches, keys and typed text (screen positions from the
// bottom-left). A close request asks the application to quit. Main thread only.
#include <SDL.h>

namespace mv {

// Pushes what `e` means; `width`/`height` are the window's drawable size.
void PushSdlEvent(const SDL_Event& e, int width, int height);
// Every pending event of the SDL queue, through PushSdlEvent.
void PumpSdlEvents(int width, int height);

}  // namespace mv
