#pragma once
// Sizes of the server frame's header.

namespace mv {

class ResponseType {
public:
    static constexpr int PACKET_HEAD_ID_LENGTH = 4;  // the length field
    static constexpr int PACKET_HEAD_LENGTH = 14;    // the whole header
};

}  // namespace mv
