/*
 * Translates SDL events into engine input events and hands them to Input::Push. PumpSdlEvents
 * drains the SDL queue and gives each event to PushSdlEvent, which fills one InputEvent and pushes
 * it at the end of its switch. Cases that return early push nothing: a quit request goes to the
 * application instead, and events without an engine counterpart are dropped. Polling goes through
 * the sdl:: pointers, so sdl::Load must have succeeded before the queue is pumped.
 */
#include "engine/input/sdl/SdlInput.h"

#include "engine/core/Application.h"
#include "engine/input/Input.h"
#include "engine/input/sdl/SdlLibrary.h"

namespace mv {

namespace {

// Maps an SDL key to the engine's KeyCode, or to None for a key the engine has no use for. The
// keys tested first are cast straight across, which relies on KeyCode giving them the same numbers
// as SDL.
KeyCode FromSdl(SDL_Keycode k) {
    if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == SDLK_SPACE || k == SDLK_RETURN || k == SDLK_ESCAPE ||
        k == SDLK_BACKSPACE || k == SDLK_TAB || k == SDLK_DELETE)
        return static_cast<KeyCode>(k);
    switch (k) {
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_PAGEUP: return KeyCode::PageUp;
        case SDLK_PAGEDOWN: return KeyCode::PageDown;
        case SDLK_INSERT: return KeyCode::Insert;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_LALT: return KeyCode::LeftAlt;
        case SDLK_RALT: return KeyCode::RightAlt;
        // The Android back button acts as Escape.
        case SDLK_AC_BACK: return KeyCode::Escape;
        default: break;
    }
    // Works by offset, so KeyCode must number F1 to F12 consecutively as SDL does: SDLK_F3 is
    // SDLK_F1 + 2 and becomes KeyCode::F1 + 2.
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    return KeyCode::None;
}

// SDL numbers left, middle and right as 1, 2 and 3; the engine uses 0, 2 and 1.
int Button(uint8_t b) { return b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : 0; }

}  // namespace

void PushSdlEvent(const SDL_Event& e, int width, int height) {
    InputEvent ev;
    switch (e.type) {
        case SDL_QUIT: Application::Quit(0); return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) return;  // touches come as finger events
            ev.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEventType::PointerDown : InputEventType::PointerUp;
            ev.button = Button(e.button.button);
            // SDL counts y down from the top row, so it is flipped: with a height of 720, y 0
            // becomes 719 and y 719 becomes 0.
            ev.position = {static_cast<float>(e.button.x), static_cast<float>(height - 1 - e.button.y)};
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            ev.type = InputEventType::PointerMove;
            ev.position = {static_cast<float>(e.motion.x), static_cast<float>(height - 1 - e.motion.y)};
            break;
        case SDL_MOUSEWHEEL:
            ev.type = InputEventType::Scroll;
            ev.scroll = {static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)};
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            ev.type = e.type == SDL_FINGERDOWN ? InputEventType::PointerDown
                      : e.type == SDL_FINGERUP ? InputEventType::PointerUp
                                               : InputEventType::PointerMove;
            // SDL finger ids are 64 bits wide. Keeping the low 31 bits leaves a value that is
            // never negative, so a touch cannot take the mouse's id of -1.
            ev.pointerId = static_cast<int>(e.tfinger.fingerId & 0x7fffffff);
            // Finger coordinates are fractions of the window, so they are scaled as well as
            // flipped: (0.5, 0.25) in an 800x600 window gives (400, 450).
            ev.position = {e.tfinger.x * width, (1 - e.tfinger.y) * height};
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A held key makes SDL send further key-down events; dropping them leaves one KeyDown
            // per press.
            if (e.key.repeat) return;
            ev.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
            ev.key = FromSdl(e.key.keysym.sym);
            // Typed characters still arrive through SDL_TEXTINPUT, even when their key has no
            // KeyCode.
            if (ev.key == KeyCode::None) return;
            break;
        case SDL_TEXTINPUT:
            ev.type = InputEventType::Text;
            ev.text = e.text.text;
            break;
        default: return;
    }
    Input::Push(std::move(ev));
}

void PumpSdlEvents(int width, int height) {
    SDL_Event e;
    while (sdl::SDL_PollEvent(&e)) PushSdlEvent(e, width, height);
}

}  // namespace mv
