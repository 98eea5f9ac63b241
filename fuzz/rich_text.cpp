// Rich text comes from scripts and servers: any bytes must parse, the runs must
// cover the plain text in order, and links must lie inside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ui/text/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool rich : {true, false}) {
        mv::RichText r = mv::RichText::Parse(text, rich);
        size_t at = 0;
        for (const auto& run : r.runs) {
            if (run.start != at || run.end <= run.start) __builtin_trap();
            at = run.end;
        }
        if (at != r.text.size()) __builtin_trap();
        for (const auto& l : r.links)
            if (l.start > l.end || l.end > r.text.size()) __builtin_trap();
        if (mv::DecodeUtf8(mv::EncodeUtf8(r.text)) != r.text) __builtin_trap();
    }
    return 0;
}
