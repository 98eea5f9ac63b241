#pragma once
// This frame's pointers, touches, keys and typed text. Every source (a window, an
// input script, scripts that inject input for tests) pushes InputEvents; the
// input module takes them up at the start of each frame (the Input phase), in
// the order pushed, and they stay this frame's state until the next frame.
// Screen positions are in pixels, origin at the bottom-left. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"

namespace mv {

// Key codes as scripts of such engines name them; letters and digits are their
// lower-case ASCII codes.
enum class KeyCode : int32_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,  // the back key of phones
    Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    UpArrow = 273, DownArrow, RightArrow, LeftArrow, Insert, Home, End, PageUp, PageDown,
    F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    RightShift = 303, LeftShift, RightControl, LeftControl, RightAlt, LeftAlt,
    Mouse0 = 323, Mouse1, Mouse2,
};

// The name scripts and input files use ("Escape", "A", "Alpha1", "Mouse0"); None
// for an unknown name.
KeyCode KeyCodeFromName(std::string_view name);
const char* KeyCodeName(KeyCode k);

enum class InputEventType : uint8_t { PointerDown, PointerMove, PointerUp, PointerCancel, Scroll, KeyDown, KeyUp, Text };

// Pointer id kMousePointer is the mouse; touches carry their finger id (>= 0).
inline constexpr int kMousePointer = -1;

struct InputEvent {
    InputEventType type = InputEventType::PointerMove;
    int pointerId = kMousePointer;
    int button = 0;           // mouse button: 0 left, 1 right, 2 middle
    Vector2 position;         // pointer events
    Vector2 scroll;           // Scroll
    KeyCode key = KeyCode::None;
    std::string text;         // Text: what was typed (UTF-8)
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen; a value record for scripts (`Engine.Input.GetTouch(0).phase`).
struct Touch {
    using Super = void;
    static constexpr std::string_view kClassName = "Touch";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<Touch>& t);
    friend bool operator==(const Touch&, const Touch&) = default;

    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

class Input {
public:
    MV_CLASS(Input, void)

    // Any source, main thread: taken up by the next frame's Input phase.
    static void Push(InputEvent e);
    // The events this frame took up, in order (the event system reads them).
    static const std::vector<InputEvent>& FrameEvents();

    static Vector2 mousePosition();
    static Vector2 mouseScrollDelta();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static int touchCount();
    static Touch GetTouch(int index);  // a default Touch when out of range
    static const std::vector<Touch>& touches();
    static bool GetKey(KeyCode k);
    static bool GetKeyDown(KeyCode k);
    static bool GetKeyUp(KeyCode k);
    static bool anyKey();
    static bool anyKeyDown();
    // Text typed this frame.
    static const std::string& inputString();

    static inline bool multiTouchEnabled = true;

    // Input scripts call for tests (taken up by the next frame, like any source).
    static void SimulatePointer(InputEventType type, float x, float y, int pointerId = kMousePointer, int button = 0);
    static void SimulateKey(InputEventType type, KeyCode key);
    static void SimulateText(const std::string& text);
    static void SimulateScroll(float dx, float dy);

    // The input module: the Input phase and the reset (installed with the core).
    static void InstallModule();
};

// The key codes as scripts see them: `Engine.KeyCode.Escape` (a number that the
// key queries take, as they take the names).
namespace script {
class KeyCode {
    MV_CLASS(KeyCode, void)
};
}  // namespace script

}  // namespace mv
