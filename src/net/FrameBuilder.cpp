/*
 * Writes a frame's fields in wire order, then complements the finished buffer.
 */
#include "net/FrameBuilder.h"

#include <limits>
#include <stdexcept>

#include "net/ResponseType.h"

namespace mv {

SocketStream FrameBuilder::Build(int32_t flag, int32_t compression, int32_t msgIndex, int32_t errCode, int32_t mainId,
                                 int32_t subId, std::string_view body, bool complement) {
    // Tested before the addition below, which therefore cannot overflow an int32_t.
    if (body.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - ResponseType::PACKET_HEAD_LENGTH))
        throw std::length_error("frame body too large");
    // The length counts the header too: a 6-byte body gives 20.
    int32_t total = static_cast<int32_t>(body.size()) + ResponseType::PACKET_HEAD_LENGTH;
    SocketStream s(total);
    s.WriteInt(total);
    s.WriteByte(flag);
    s.WriteByte(compression);
    s.WriteShort(msgIndex);
    s.WriteShort(errCode);
    s.WriteShort(mainId);
    s.WriteShort(subId);
    s.WriteString(body);
    // Comes last so that the length field is complemented too.
    if (complement) s.Encode();
    return s;
}

}  // namespace mv
