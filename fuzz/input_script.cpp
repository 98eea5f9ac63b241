// Input scripts are files people and tools write: any bytes must either parse
// or fail with one "FILE:LINE: expected ..." line, and what parses must format
// back into lines that parse to the same events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/input/replay/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto events = mv::InputScript::Parse(text, "fuzz.jsonl");
        for (const auto& e : events) {
            if (e.atTime) continue;
            std::string line = mv::InputScript::Format(e.event, e.frame);
            auto again = mv::InputScript::Parse(line, "again");
            if (again.size() != 1 || mv::InputScript::Format(again[0].event, again[0].frame) != line) __builtin_trap();
        }
    } catch (const mv::InputScriptError& err) {
        std::string_view what = err.what();
        if (what.rfind("fuzz.jsonl:", 0) != 0 || what.find(": expected ") == std::string_view::npos) __builtin_trap();
    }
    return 0;
}
