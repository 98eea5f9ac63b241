/*
 * Cuts a byte stream into messages. Feed complements a chunk, FeedDecoded moves it into the ring
 * piece by piece, TakeFrames lifts out each complete frame, and TakeRecord turns it into a
 * response or a heartbeat event. Partial frames stay in the ring between calls, and the first
 * failure is passed straight up as false.
 */
#include "net/FrameParser.h"

#include <algorithm>
#include <span>

#include "engine/core/Log.h"
#include "engine/io/Inflate.h"
#include "net/ResponseType.h"
#include "net/Utf8Text.h"

namespace mv {

bool FrameParser::Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool FrameParser::Feed(SocketStream& chunk, std::vector<ReceivedItem>& out, std::string* error) {
    chunk.Decode();
    return FeedDecoded(chunk.srcBuf(), static_cast<size_t>(chunk.position()), out, error);
}

bool FrameParser::FeedDecoded(const uint8_t* bytes, size_t n, std::vector<ReceivedItem>& out, std::string* error) {
    // The chunk goes in as far as the ring has room, whole frames come out, and so on:
    // unread bytes are never overwritten, and since no frame may exceed the ring a
    // well-formed stream always makes room.
    size_t done = 0;
    while (done < n) {
        int32_t room = _ring.Free();
        if (room <= 0) return Fail(error, "receive ring full without a whole frame");
        auto take = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(room), n - done));
        _ring.LoopCopy(bytes + done, take);
        done += static_cast<size_t>(take);
        if (!TakeFrames(out, error)) return false;
    }
    return true;
}

bool FrameParser::TakeRecord(const uint8_t* head, std::string body, size_t inflateLimit, std::vector<ReceivedItem>& out,
                             std::string* error) {
    // Joins two bytes, low byte first, as a signed number: 0A 00 gives 10 and FF FF gives -1.
    auto s16 = [&](int at) { return static_cast<int32_t>(static_cast<int16_t>(head[at] | head[at + 1] << 8)); };
    int32_t compression = head[1];
    int32_t msgIndex = s16(2), errCode = s16(4), mainId = s16(6), subId = s16(8);
    // Any other compression value leaves the body as it came.
    if (compression == 1) {
        auto r = Inflate(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                         inflateLimit);
        if (!r.ok()) return Fail(error, "compressed body: " + r.error);
        LogInfo("Decompress " + std::to_string(body.size()) + " => " + std::to_string(r.data.size()));
        body = std::move(r.data);
    }
    // Runs after inflating, since compressed bytes are not text yet.
    Utf8Text::Sanitize(body);

    // A heartbeat's body and numbers are dropped, though a compressed body must still have
    // inflated to get here.
    if (mainId == 0 && subId == 10) {
        out.emplace_back(SocketEvent(SocketEvent::HEARTBEAT));
    } else {
        Response resp;
        resp.MainId = mainId;
        resp.SubId = subId;
        resp.MsgIndex = msgIndex;
        resp.ErrCode = errCode;
        resp.Datas = std::move(body);
        out.emplace_back(std::move(resp));
    }
    return true;
}

bool FrameParser::TakeFrames(std::vector<ReceivedItem>& out, std::string* error) {
    const int32_t maxFrame = _ring.Capacity() - 1;
    // The length field takes four bytes, so three or fewer must wait for more.
    while (_ring.Length() > 3) {
        int32_t len = _ring.ReadInt();
        if (len < ResponseType::PACKET_HEAD_LENGTH || len > maxFrame)
            return Fail(error, "frame length " + std::to_string(len) + " outside 14.." + std::to_string(maxFrame));
        // ReadInt has already consumed the length field, so its size is added back. With len 20
        // and 12 bytes left, 12 + 4 = 16 is too few, and the field is put back to be read again.
        if (len > _ring.Length() + ResponseType::PACKET_HEAD_ID_LENGTH) {
            _ring.Revert(ResponseType::PACKET_HEAD_ID_LENGTH);  // the rest comes with a later chunk
            break;
        }
        // The header's 14 bytes less the four of the length field.
        uint8_t head[10];
        _ring.ReadInto(head, 10);
        // A length of exactly 14 gives an empty body.
        std::string body(static_cast<size_t>(len - ResponseType::PACKET_HEAD_LENGTH), '\0');
        _ring.ReadInto(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
        if (!TakeRecord(head, std::move(body), _inflateLimit.load(), out, error)) return false;
    }
    return true;
}

}  // namespace mv
