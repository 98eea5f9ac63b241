#pragma once
// Input scripts: one JSON object per line, each an input event at a frame
// number or at a time, so a headless run can click through a game and a
// person's window session can be recorded and replayed exactly.
//
//   {"frame": 10, "event": "down", "x": 400, "y": 300}            mouse (id -1), left button
//   {"frame": 12, "event": "up", "x": 400, "y": 300, "button": 0}
//   {"time": 1.5, "event": "move", "x": 420, "y": 300, "id": 0}     touch 0
//   {"frame": 20, "event": "scroll", "dy": -1}
//   {"frame": 21, "event": "keydown", "key": "Escape"}  ... "keyup"
//   {"frame": 22, "event": "text", "text": "你好"}
//
// "frame" counts frames from 1; "time" is seconds of unscaled time since the
// first frame. Events go in at the first frame that reaches them, in file order
// (a line waits for the lines before it). Positions are screen pixels from the
// bottom-left. Blank lines and lines starting with "#" are skipped. A line that
// is not such an event is an error naming the file, the line and what was
// expected.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/Input.h"

namespace mv {

class InputScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptedInput {
    bool atTime = false;
    int64_t frame = 0;
    double time = 0;
    InputEvent event;
    int line = 0;
};

class InputScript {
public:
    // Throws InputScriptError "FILE:LINE: expected ...".
    static std::vector<ScriptedInput> Parse(std::string_view text, const std::string& file);
    static std::vector<ScriptedInput> ReadFile(const std::string& path);
    // One line (without the newline) for an event taken up at `frame`.
    static std::string Format(const InputEvent& e, int64_t frame);
};

// Pushes a script's events as their frames and times come (installed as the
// engine module "InputReplay", stepping in the Time phase so the frame's Input
// phase takes them up).
class InputReplay {
public:
    static void Install(std::vector<ScriptedInput> events);
    static size_t Pending();
};

// Writes every input event each frame takes up to a file, in the script format
// (module "InputRecord", stepping in the Input phase after the input module).
class InputRecorder {
public:
    // False (and `error`) when the file cannot be written.
    static bool Install(const std::string& path, std::string* error);
    static void Flush();
};

}  // namespace mv
