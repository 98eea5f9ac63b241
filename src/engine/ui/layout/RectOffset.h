#pragma once
// Padding of a layout group: left, right, top and bottom, in canvas units. A
// value record (copied to scripts; `{"left": 4, "top": 2}` in data files).
#include <string_view>

namespace mv {

template <class T> class TypeBuilder;

struct RectOffset {
    using Super = void;
    static constexpr std::string_view kClassName = "RectOffset";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<RectOffset>& t);

    int left = 0, right = 0, top = 0, bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
    friend bool operator==(const RectOffset&, const RectOffset&) = default;
};

}  // namespace mv
