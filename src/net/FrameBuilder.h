#pragma once
// Builds one complete server frame: 14-byte header, body, every byte complemented.
#include <cstdint>
#include <string_view>

#include "net/SocketStream.h"

namespace mv {

class FrameBuilder {
public:
    // The numeric fields are written as their low 16 bits (flag and compression:
    // low 8 bits). `complement` false leaves the bytes plain (tools and tests).
    static SocketStream Build(int32_t flag, int32_t compression, int32_t msgIndex, int32_t errCode, int32_t mainId,
                              int32_t subId, std::string_view body, bool complement = true);
};

}  // namespace mv
