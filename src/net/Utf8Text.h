#pragma once
// Decoding received bodies as UTF-8: valid text passes through untouched, every
// ill-formed sequence becomes U+FFFD, so scripts only ever see well-formed text.
#include <string>
#include <string_view>

namespace mv {

class Utf8Text {
public:
    static bool IsValid(std::string_view bytes);
    // Replaces ill-formed sequences in place (one U+FFFD per maximal ill-formed part).
    static void Sanitize(std::string& text);
};

}  // namespace mv
