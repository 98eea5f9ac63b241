/*
 * Reads scripted input from text with one JSON object per line, replays it into the input queue
 * and records live input in the same format. Parse hands each line to ParseLine, which throws on
 * the first thing it does not accept. InputReplay keeps the parsed list and pushes each event once
 * its frame or time has come, from where it takes the same path as any other input. InputRecorder
 * goes the other way: it writes the events each frame took up through Format, one line per event.
 */
#include "engine/input/replay/InputScript.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/EngineModule.h"
#include "engine/core/Time.h"

namespace mv {

namespace {

using Json = nlohmann::json;

const char* EventName(InputEventType t) {
    switch (t) {
        case InputEventType::PointerDown: return "down";
        case InputEventType::PointerMove: return "move";
        case InputEventType::PointerUp: return "up";
        case InputEventType::PointerCancel: return "cancel";
        case InputEventType::Scroll: return "scroll";
        case InputEventType::KeyDown: return "keydown";
        case InputEventType::KeyUp: return "keyup";
        case InputEventType::Text: return "text";
    }
    return "?";
}

// Searches through EventName, so reading and writing share one set of names. On failure t is left
// as it was.
bool EventFromName(std::string_view n, InputEventType& t) {
    for (auto e : {InputEventType::PointerDown, InputEventType::PointerMove, InputEventType::PointerUp,
                   InputEventType::PointerCancel, InputEventType::Scroll, InputEventType::KeyDown, InputEventType::KeyUp,
                   InputEventType::Text})
        if (n == EventName(e)) {
            t = e;
            return true;
        }
    return false;
}

bool IsPointer(InputEventType t) {
    return t == InputEventType::PointerDown || t == InputEventType::PointerMove || t == InputEventType::PointerUp ||
           t == InputEventType::PointerCancel;
}

// Checks in order: valid JSON, when the event is due, its kind, the values of that kind, and last
// any leftover keys. where is the "file:line" text that starts each error.
ScriptedInput ParseLine(std::string_view text, const std::string& where) {
    // Always throws. The return type is there only so that the body can write return fail(...).
    auto fail = [&](const std::string& what) -> ScriptedInput { throw InputScriptError(where + ": expected " + what); };
    Json j;
    try {
        j = Json::parse(text.begin(), text.end());
    } catch (const Json::exception&) {
        return fail("a JSON object such as {\"frame\": 1, \"event\": \"down\", \"x\": 10, \"y\": 20}");
    }
    if (!j.is_object()) return fail("a JSON object");
    ScriptedInput s;
    auto number = [&](const char* key, bool required, double fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            if (required) fail(std::string("\"") + key + "\", a number");
            return fallback;
        }
        // Positions are floats: a number past their range is no position.
        if (!it->is_number() || !std::isfinite(static_cast<float>(it->get<double>())))
            fail(std::string("\"") + key + "\" to be a number");
        return it->get<double>();
    };
    // Refuses numbers written with a fraction, even 1.0, since JSON keeps those as floats. A
    // missing key gives the fallback without a range check.
    auto integer = [&](const char* key, int64_t lo, int64_t hi, int64_t fallback) {
        auto it = j.find(key);
        if (it == j.end()) return fallback;
        if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi)
            fail(std::string("\"") + key + "\" to be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return it->get<int64_t>();
    };
    bool hasFrame = j.contains("frame"), hasTime = j.contains("time");
    // Equal flags mean both keys or neither, so one comparison refuses both cases.
    if (hasFrame == hasTime) return fail("exactly one of \"frame\" and \"time\"");
    if (hasFrame) {
        s.frame = integer("frame", 1, INT64_C(1) << 40, 0);
    } else {
        s.atTime = true;
        s.time = number("time", true, 0);
        if (s.time < 0) return fail("\"time\" to be 0 or more");
    }
    auto ev = j.find("event");
    if (ev == j.end() || !ev->is_string() || !EventFromName(ev->get<std::string>(), s.event.type))
        return fail("\"event\": one of \"down\", \"move\", \"up\", \"cancel\", \"scroll\", \"keydown\", \"keyup\", \"text\"");
    // Grows with the keys that suit the kind of event. Both "frame" and "time" may stand here
    // because the check above has already refused a line with both.
    std::vector<std::string> allowed = {"frame", "time", "event"};
    InputEventType t = s.event.type;
    if (IsPointer(t)) {
        // A pointer event must give its position; without "id" and "button" it is the mouse with
        // the left button, the same defaults Format leaves out.
        s.event.position = {static_cast<float>(number("x", true, 0)), static_cast<float>(number("y", true, 0))};
        s.event.pointerId = static_cast<int>(integer("id", -1, 1 << 20, kMousePointer));
        s.event.button = static_cast<int>(integer("button", 0, 2, 0));
        allowed.insert(allowed.end(), {"x", "y", "id", "button"});
    } else if (t == InputEventType::Scroll) {
        s.event.scroll = {static_cast<float>(number("dx", false, 0)), static_cast<float>(number("dy", false, 0))};
        allowed.insert(allowed.end(), {"dx", "dy"});
    } else if (t == InputEventType::KeyDown || t == InputEventType::KeyUp) {
        auto k = j.find("key");
        // KeyCode::None is the lookup's answer for an unknown name, so the name "None" itself is
        // refused as well.
        if (k == j.end() || !k->is_string() || KeyCodeFromName(k->get<std::string>()) == KeyCode::None)
            return fail("\"key\": a key name such as \"Escape\", \"Return\", \"A\" or \"Alpha1\"");
        s.event.key = KeyCodeFromName(k->get<std::string>());
        allowed.push_back("key");
    } else {
        auto x = j.find("text");
        if (x == j.end() || !x->is_string()) return fail("\"text\": a string");
        s.event.text = x->get<std::string>();
        allowed.push_back("text");
    }
    // Turns a misspelt or misplaced key into an error instead of ignoring it, such as "dx" on a
    // "down" event.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            return fail(std::string("no key \"") + it.key() + "\" on a \"" + EventName(t) + "\" event");
    return s;
}

}  // namespace

// Skipped lines still count, so the numbers in errors and in ScriptedInput::line match the file.
// One bad line throws and no list is returned.
std::vector<ScriptedInput> InputScript::Parse(std::string_view text, const std::string& file) {
    std::vector<ScriptedInput> out;
    int line = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view l = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // After the last line pos goes one past text.size(), which ends the loop. Setting it to
        // text.size() would pass the loop's test again and never finish.
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++line;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        size_t first = l.find_first_not_of(" \t");
        // A '#' starts a comment only as the first character after blanks; later in a line it
        // belongs to the JSON.
        if (first == std::string_view::npos || l[first] == '#') continue;
        ScriptedInput s = ParseLine(l.substr(first), file + ":" + std::to_string(line));
        s.line = line;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<ScriptedInput> InputScript::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputScriptError(path + ": cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str(), path);
}

// Writes a line that ParseLine can read. JSON escapes a line break inside typed text, so an event
// never spreads over two lines.
std::string InputScript::Format(const InputEvent& e, int64_t frame) {
    Json j;
    j["frame"] = frame;
    j["event"] = EventName(e.type);
    if (IsPointer(e.type)) {
        j["x"] = e.position.x;
        j["y"] = e.position.y;
        // The defaults are left out to keep lines short; ParseLine fills in the same ones.
        if (e.pointerId != kMousePointer) j["id"] = e.pointerId;
        if (e.button != 0) j["button"] = e.button;
    } else if (e.type == InputEventType::Scroll) {
        j["dx"] = e.scroll.x;
        j["dy"] = e.scroll.y;
    } else if (e.type == InputEventType::KeyDown || e.type == InputEventType::KeyUp) {
        j["key"] = KeyCodeName(e.key);
    } else {
        j["text"] = e.text;
    }
    return j.dump();
}

namespace {

// next is the first event not yet pushed. It never passes events.size(), so the subtraction in
// Pending cannot wrap around.
struct ReplayState {
    std::vector<ScriptedInput> events;
    size_t next = 0;
};
ReplayState& Replay() {
    static ReplayState s;
    return s;
}

struct RecordState {
    std::unique_ptr<std::ofstream> out;
};
RecordState& Record() {
    static RecordState s;
    return s;
}

// Puts the input module in place before the caller installs its own. The recorder shares the Input
// phase with it and reads the list that module fills. The lookup by name avoids a second copy.
void EnsureInputFirst() {
    if (!EngineModules::Find("Input")) Input::InstallModule();
}

}  // namespace

void InputReplay::Install(std::vector<ScriptedInput> events) {
    EnsureInputFirst();
    // Replaces an earlier script and starts again from its first event.
    Replay() = {std::move(events), 0};
    EngineModules::Install(std::make_unique<FunctionModule>(
        "InputReplay", std::initializer_list<FramePhase>{FramePhase::Time},
        [](FramePhase) {
            ReplayState& r = Replay();
            int64_t frame = Time::frameCount();
            double now = Time::unscaledTime();
            while (r.next < r.events.size()) {
                const ScriptedInput& s = r.events[r.next];
                // The small margin absorbs rounding in a summed clock: ten steps of 0.1 give
                // 0.9999999999999999, which still counts as due for time 1. A frame that was
                // missed is caught up, because the test is "at or after".
                bool due = s.atTime ? now + 1e-9 >= s.time : frame >= s.frame;
                // Events go out strictly in list order: one that is due waits behind an earlier
                // one that is not.
                if (!due) break;
                Input::Push(s.event);
                ++r.next;
            }
        },
        [] { Replay() = {}; }));
}

size_t InputReplay::Pending() {
    const ReplayState& r = Replay();
    return r.events.size() - r.next;
}

bool InputRecorder::Install(const std::string& path, std::string* error) {
    // Opened before anything else changes, so a failure leaves no module installed and an earlier
    // recording in place. An existing file at the path is emptied.
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    EnsureInputFirst();
    Record().out = std::move(out);
    EngineModules::Install(std::make_unique<FunctionModule>(
        "InputRecord", std::initializer_list<FramePhase>{FramePhase::Input},
        [](FramePhase) {
            auto& out = Record().out;
            if (!out) return;
            // Stamps each event with the frame that took it up, not the one in which it was
            // pushed.
            for (const InputEvent& e : Input::FrameEvents()) *out << InputScript::Format(e, Time::frameCount()) << '\n';
        },
        [] { Flush(); }));
    return true;
}

// Does nothing when no recording was started. The stream stays open, so recording can go on after
// a flush.
void InputRecorder::Flush() {
    if (auto& out = Record().out) out->flush();
}

}  // namespace mv
