/*
 * Queues input events and turns them into the state that the queries answer from for one frame.
 * Push and the Simulate calls only append to the queue. BeginFrame, run in the Input phase, moves
 * the queue into the frame's list, clears what lasts a single frame and applies the events in
 * order. All of this lives in one shared State, so a pushed event is invisible to the queries
 * until the next BeginFrame. The rest maps key codes to names and back and declares the types to
 * scripts.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>

#include "engine/core/EngineModule.h"

namespace mv {

namespace {

struct KeyName {
    KeyCode code;
    const char* name;
};

// Keys whose names cannot be worked out from their codes; letters, digits and F1 to F12 are
// computed instead. KeyCodeFromName, KeyCodeName and the script constants all read this table, so
// a new row serves all three.
constexpr KeyName kNamed[] = {
    {KeyCode::Backspace, "Backspace"}, {KeyCode::Tab, "Tab"}, {KeyCode::Return, "Return"},
    {KeyCode::Escape, "Escape"}, {KeyCode::Space, "Space"}, {KeyCode::Delete, "Delete"},
    {KeyCode::UpArrow, "UpArrow"}, {KeyCode::DownArrow, "DownArrow"}, {KeyCode::RightArrow, "RightArrow"},
    {KeyCode::LeftArrow, "LeftArrow"}, {KeyCode::Insert, "Insert"}, {KeyCode::Home, "Home"}, {KeyCode::End, "End"},
    {KeyCode::PageUp, "PageUp"}, {KeyCode::PageDown, "PageDown"}, {KeyCode::RightShift, "RightShift"},
    {KeyCode::LeftShift, "LeftShift"}, {KeyCode::RightControl, "RightControl"},
    {KeyCode::LeftControl, "LeftControl"}, {KeyCode::RightAlt, "RightAlt"}, {KeyCode::LeftAlt, "LeftAlt"},
    {KeyCode::Mouse0, "Mouse0"}, {KeyCode::Mouse1, "Mouse1"}, {KeyCode::Mouse2, "Mouse2"},
};

// Two lifetimes are mixed here. The mouse position, held, keysHeld and touches carry over from
// frame to frame, while frame, down, up, keysDown, keysUp, scroll and typed are rebuilt by each
// BeginFrame. Events pushed between two of those calls wait in queued.
struct State {
    std::vector<InputEvent> queued;
    std::vector<InputEvent> frame;
    Vector2 mouse;
    Vector2 scroll;
    std::array<bool, 3> held{}, down{}, up{};
    std::vector<Touch> touches;
    std::set<int32_t> keysHeld, keysDown, keysUp;
    std::string typed;
    bool installed = false;
};

// Built at the first call, so it is ready for whoever pushes first, whatever the order of static
// initialisation.
State& S() {
    static State s;
    return s;
}

// Guards the three-element button arrays; it must come before any indexing with a caller's number.
bool ValidButton(int b) { return b >= 0 && b < 3; }

void BeginFrame() {
    State& s = S();
    // Clear before swap: the queue then gets back an empty vector with its storage kept. Without
    // the clear, last frame's events would land in the queue and be applied again.
    s.frame.clear();
    s.frame.swap(s.queued);
    s.down = {};
    s.up = {};
    s.keysDown.clear();
    s.keysUp.clear();
    s.scroll = {};
    s.typed.clear();
    // Ended touches leave; the rest stand still until an event moves them.
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    // Deltas restart at zero because the events below add to them. A finger without an event this
    // frame therefore reads as Stationary with no movement.
    for (Touch& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    for (const InputEvent& e : s.frame) {
        switch (e.type) {
            case InputEventType::PointerDown:
            case InputEventType::PointerMove:
            case InputEventType::PointerUp:
            case InputEventType::PointerCancel: {
                if (e.pointerId == kMousePointer) {
                    // The position is taken before the button is checked, so an event with an
                    // unknown button still moves the mouse.
                    s.mouse = e.position;
                    if (!ValidButton(e.button)) break;
                    if (e.type == InputEventType::PointerDown) {
                        s.held[e.button] = s.down[e.button] = true;
                    } else if (e.type == InputEventType::PointerUp || e.type == InputEventType::PointerCancel) {
                        // A release counts only if the button was held, so a stray one leaves no
                        // trace. Press and release within one frame leave down and up both true
                        // and held false.
                        if (s.held[e.button]) s.up[e.button] = true;
                        s.held[e.button] = false;
                    }
                    break;
                }
                auto it = std::find_if(s.touches.begin(), s.touches.end(),
                                       [&](const Touch& t) { return t.fingerId == e.pointerId; });
                if (e.type == InputEventType::PointerDown) {
                    if (it == s.touches.end()) {
                        s.touches.push_back({e.pointerId, e.position, {}, TouchPhase::Began, 1});
                    } else {
                        // The id is still listed, for example when a finger lifted and came down
                        // again within one frame, since ended touches leave only at the next
                        // BeginFrame. The entry is reused so that an id never appears twice.
                        it->deltaPosition = e.position - it->position;
                        it->position = e.position;
                        it->phase = TouchPhase::Began;
                    }
                } else if (it != s.touches.end()) {
                    // Several moves in one frame add up: from x 10 to 14 and then 19 gives 4 + 5 =
                    // 9. The delta has to be taken before the position is overwritten.
                    it->deltaPosition += e.position - it->position;
                    it->position = e.position;
                    // An end or a cancel replaces any phase, but a move does not replace Began, so
                    // a script still sees the start of a touch that moved in its first frame.
                    if (e.type == InputEventType::PointerUp) it->phase = TouchPhase::Ended;
                    else if (e.type == InputEventType::PointerCancel) it->phase = TouchPhase::Canceled;
                    else if (it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
                }
                break;
            }
            case InputEventType::Scroll: s.scroll += e.scroll; break;
            case InputEventType::KeyDown: {
                auto k = static_cast<int32_t>(e.key);
                // A key already held does not go down again, so the repeated KeyDown events of a
                // long press give one keysDown entry. The test must come before the insert into
                // keysHeld.
                if (!s.keysHeld.count(k)) s.keysDown.insert(k);
                s.keysHeld.insert(k);
                break;
            }
            case InputEventType::KeyUp: {
                auto k = static_cast<int32_t>(e.key);
                // erase returns how many entries it removed; a release of a key that was not held
                // gives 0 and is ignored.
                if (s.keysHeld.erase(k)) s.keysUp.insert(k);
                break;
            }
            case InputEventType::Text: s.typed += e.text; break;
        }
    }
}

// Lets sources push without any setup. InstallModule sets the same flag, so an explicit install
// beforehand also keeps this from installing a second module.
void EnsureModule() {
    if (S().installed) return;
    S().installed = true;
    Input::InstallModule();
}

// The casts matter: std::tolower is undefined for negative values, which a plain char may have for
// bytes above 127.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Numbers are taken as codes without a check that such a key exists; any other value goes through
// the name lookup.
KeyCode KeyArg(const Variant& v) {
    if (v.IsNumber()) return static_cast<KeyCode>(v.AsInt());
    return KeyCodeFromName(v.AsString());
}

}  // namespace

// Names match in any case ("escape", "Escape").
KeyCode KeyCodeFromName(std::string_view name) {
    for (const auto& k : kNamed)
        if (SameLetters(name, k.name)) return k.code;
    // Both cases give the lower-case code: "C" and "c" are 99. A lone digit matches nothing here
    // and ends as None, because digits are named "Alpha0" to "Alpha9".
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(c);
    }
    // The digit's own character is the code: "Alpha7" gives '7', which is 55.
    if (name.size() == 6 && SameLetters(name.substr(0, 5), "Alpha") && name[5] >= '0' && name[5] <= '9')
        return static_cast<KeyCode>(name[5]);
    // The length test keeps a lone "F" a letter, which was handled above. "F5" gives 282 + 5 - 1 =
    // 286; "F0" and "F13" fall outside the range and give None.
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return KeyCode::None;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + n - 1);
    }
    return KeyCode::None;
}

// Gives names that KeyCodeFromName reads back to the same code: 99 becomes "C", and "C" becomes
// 99. The pointers refer to string literals, so callers may keep them and must not free them.
const char* KeyCodeName(KeyCode k) {
    for (const auto& n : kNamed)
        if (n.code == k) return n.name;
    static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* digits[] = {"Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4",
                                   "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9"};
    static const char* fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    auto v = static_cast<int>(k);
    if (v >= 'a' && v <= 'z') return letters[v - 'a'];
    if (v >= '0' && v <= '9') return digits[v - '0'];
    if (v >= static_cast<int>(KeyCode::F1) && v <= static_cast<int>(KeyCode::F12))
        return fkeys[v - static_cast<int>(KeyCode::F1)];
    return "None";
}

void Input::Push(InputEvent e) {
    EnsureModule();
    S().queued.push_back(std::move(e));
}

// The reference stays valid, but the next BeginFrame replaces what it shows; copy the events to
// keep them longer.
const std::vector<InputEvent>& Input::FrameEvents() { return S().frame; }
Vector2 Input::mousePosition() { return S().mouse; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
bool Input::GetMouseButton(int b) { return ValidButton(b) && S().held[b]; }
bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && S().down[b]; }
bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && S().up[b]; }
int Input::touchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int i) {
    const auto& t = S().touches;
    return i >= 0 && i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : Touch{};
}
const std::vector<Touch>& Input::touches() { return S().touches; }
bool Input::GetKey(KeyCode k) { return S().keysHeld.count(static_cast<int32_t>(k)) > 0; }
bool Input::GetKeyDown(KeyCode k) { return S().keysDown.count(static_cast<int32_t>(k)) > 0; }
bool Input::GetKeyUp(KeyCode k) { return S().keysUp.count(static_cast<int32_t>(k)) > 0; }
// Keys and mouse buttons count, touches do not.
bool Input::anyKey() {
    const State& s = S();
    return !s.keysHeld.empty() || s.held[0] || s.held[1] || s.held[2];
}
bool Input::anyKeyDown() {
    const State& s = S();
    return !s.keysDown.empty() || s.down[0] || s.down[1] || s.down[2];
}
const std::string& Input::inputString() { return S().typed; }

// Registers BeginFrame for the Input phase, together with a function that resets the state.
void Input::InstallModule() {
    S().installed = true;
    EngineModules::Install(std::make_unique<FunctionModule>(
        "Input", std::initializer_list<FramePhase>{FramePhase::Input}, [](FramePhase) { BeginFrame(); }, [] {
            // Drops queued events and held keys along with everything else. The flag is set again
            // because a fresh State has it false, and the next Push would then install another
            // module.
            S() = State{};
            S().installed = true;
            multiTouchEnabled = true;
        }));
}

void Input::SimulatePointer(InputEventType type, float x, float y, int pointerId, int button) {
    InputEvent e;
    e.type = type;
    e.position = {x, y};
    e.pointerId = pointerId;
    // An unknown button becomes the left one instead of being passed on, where BeginFrame would
    // ignore its press.
    e.button = ValidButton(button) ? button : 0;
    Push(std::move(e));
}

void Input::SimulateKey(InputEventType type, KeyCode key) {
    InputEvent e;
    e.type = type;
    e.key = key;
    Push(std::move(e));
}

void Input::SimulateText(const std::string& text) {
    InputEvent e;
    e.type = InputEventType::Text;
    e.text = text;
    Push(std::move(e));
}

void Input::SimulateScroll(float dx, float dy) {
    InputEvent e;
    e.type = InputEventType::Scroll;
    e.scroll = {dx, dy};
    Push(std::move(e));
}

// Publishes every key as a plain integer, which KeyArg turns back into a code. The letter
// constants carry lower-case codes, so A is 97, as in the enum.
void script::KeyCode::Declare(TypeBuilder<script::KeyCode>& t) {
    t.Module("Engine");
    for (const auto& k : kNamed) t.Constant(k.name, static_cast<int64_t>(k.code));
    for (char c = 'A'; c <= 'Z'; ++c) t.Constant(std::string(1, c), static_cast<int64_t>(c - 'A' + 'a'));
    for (char d = '0'; d <= '9'; ++d) t.Constant(std::string("Alpha") + d, static_cast<int64_t>(d));
    // The mv:: is needed: inside this method a bare KeyCode means the script class, not the enum.
    for (int f = 1; f <= 12; ++f) t.Constant("F" + std::to_string(f), static_cast<int64_t>(mv::KeyCode::F1) + f - 1);
    t.Constant("None", static_cast<int64_t>(0));
}

void Touch::Declare(TypeBuilder<Touch>& t) {
    t.Module("Engine")
        .Field("fingerId", &Touch::fingerId)
        .Field("position", &Touch::position)
        .Field("deltaPosition", &Touch::deltaPosition)
        .Field("phase", &Touch::phase)
        .Field("tapCount", &Touch::tapCount)
        .Enum<TouchPhase>("TouchPhase", {{"Began", TouchPhase::Began}, {"Moved", TouchPhase::Moved},
                                         {"Stationary", TouchPhase::Stationary}, {"Ended", TouchPhase::Ended},
                                         {"Canceled", TouchPhase::Canceled}});
}

void Input::Declare(TypeBuilder<Input>& t) {
    t.Module("Engine")
        .StaticProperty("mousePosition", [] { return Vector3(Input::mousePosition()); })
        .StaticProperty("mouseScrollDelta", &Input::mouseScrollDelta)
        .StaticProperty("touchCount", &Input::touchCount)
        .StaticProperty("touches", [] { return Input::touches(); })
        .Static("GetTouch", &Input::GetTouch)
        .StaticProperty("anyKey", &Input::anyKey)
        .StaticProperty("anyKeyDown", &Input::anyKeyDown)
        .StaticProperty("inputString", [] { return Input::inputString(); })
        .StaticProperty("multiTouchEnabled", [] { return Input::multiTouchEnabled; },
                        [](bool on) { Input::multiTouchEnabled = on; })
        .Static("GetMouseButton", &Input::GetMouseButton)
        .Static("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .Static("GetMouseButtonUp", &Input::GetMouseButtonUp)
        // Keys by code (KeyCode.Escape) or by name ("escape" and "Escape" alike).
        .Static("GetKey", [](const Variant& k) { return Input::GetKey(KeyArg(k)); })
        .Static("GetKeyDown", [](const Variant& k) { return Input::GetKeyDown(KeyArg(k)); })
        .Static("GetKeyUp", [](const Variant& k) { return Input::GetKeyUp(KeyArg(k)); })
        // Injected input for tests: `Engine.Input.SimulateDown(x, y [, id [, button]])` and so on.
        .Static("SimulateDown", [](float x, float y, const Variant& id, const Variant& button) {
            // A nil id falls back to the mouse pointer and a nil button to the left one, so
            // scripts may pass x and y alone. A finger id of 0 or more makes it a touch.
            SimulatePointer(InputEventType::PointerDown, x, y, static_cast<int>(id.AsInt(kMousePointer)), static_cast<int>(button.AsInt(0)));
        })
        .Static("SimulateMove", [](float x, float y, const Variant& id) {
            SimulatePointer(InputEventType::PointerMove, x, y, static_cast<int>(id.AsInt(kMousePointer)));
        })
        .Static("SimulateUp", [](float x, float y, const Variant& id, const Variant& button) {
            SimulatePointer(InputEventType::PointerUp, x, y, static_cast<int>(id.AsInt(kMousePointer)), static_cast<int>(button.AsInt(0)));
        })
        .Static("SimulateClick", [](float x, float y) {
            // Both events are taken up by the same frame: GetMouseButtonDown(0) and
            // GetMouseButtonUp(0) are then true together, while GetMouseButton(0) is false.
            SimulatePointer(InputEventType::PointerDown, x, y);
            SimulatePointer(InputEventType::PointerUp, x, y);
        })
        .Static("SimulateScroll", [](float dx, float dy) { SimulateScroll(dx, dy); })
        .Static("SimulateKeyDown", [](const Variant& k) { SimulateKey(InputEventType::KeyDown, KeyArg(k)); })
        .Static("SimulateKeyUp", [](const Variant& k) { SimulateKey(InputEventType::KeyUp, KeyArg(k)); })
        .Static("SimulateText", [](std::string s) { SimulateText(s); });
}

}  // namespace mv
