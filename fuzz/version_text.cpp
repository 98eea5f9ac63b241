// Version texts come from the update server: parsing and ordering must hold up to any
// bytes (no crash, no overflow) and ordering must stay a strict weak order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\n');
    std::string_view a = all.substr(0, cut);
    std::string_view b = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    bool ab = mv::Version::IsLower(a, b);
    bool ba = mv::Version::IsLower(b, a);
    if (ab && ba) __builtin_trap();
    if (mv::Version::IsLower(a, a)) __builtin_trap();
    (void)mv::Version::GeneratorVersionCode(std::string(a));
    mv::Version v("/nonexistent", "/nonexistent/");
    v._persistent_ver = std::string(a);
    v._streaming_ver = std::string(b);
    (void)v.Compare(std::string(b));
    (void)v.URLCompare();
    return 0;
}
