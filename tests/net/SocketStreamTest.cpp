/*
 * Checks the byte buffer behind the network frames and the frame that a request turns into. The
 * stream tests pin down its sizing, its little-endian writes, its refusal to grow and its in-place
 * complement. The request tests undo that complement with Plain and then compare the 14-byte
 * header and the UTF-8 body.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "net/FrameBuilder.h"
#include "net/Request.h"
#include "net/SocketStream.h"

namespace mv {
namespace {

std::vector<uint8_t> Plain(const SocketStream& s) {
    std::vector<uint8_t> v(s.srcBuf(), s.srcBuf() + s.position());
    // Frame bytes are stored complemented, so flipping the bits again gives the plain value: 0xFB
    // becomes 0x04.
    for (auto& b : v) b = static_cast<uint8_t>(~b);
    return v;
}

TEST(SocketStream, InitStreamSizesOrDropsTheBuffer) {
    SocketStream s;
    s.InitStream(8);
    EXPECT_EQ(s.Length(), 8);
    s.WriteInt(7);
    EXPECT_EQ(s.position(), 4);
    s.InitStream(0);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.position(), 0);
    s.InitStream(-3);
    EXPECT_FALSE(s.HasBuffer());
    EXPECT_THROW(s.WriteByte(1), std::out_of_range);
}

TEST(SocketStream, WritesLittleEndianLowBitsAndNeverGrow) {
    SocketStream s(7);
    s.WriteInt(0x01020304);
    s.WriteShort(70000);  // 70000 & 0xFFFF = 4464 = 0x1170
    s.WriteByte(0x1FF);
    const uint8_t want[] = {0x04, 0x03, 0x02, 0x01, 0x70, 0x11, 0xFF};
    EXPECT_TRUE(std::equal(want, want + 7, s.srcBuf()));
    // The 7 bytes are used up (4 + 2 + 1), so the write throws and leaves the position alone.
    EXPECT_THROW(s.WriteShort(1), std::out_of_range);
    EXPECT_EQ(s.position(), 7);
}

TEST(SocketStream, ComplementTwiceRestoresEveryLengthAndAlignment) {
    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), 0);
    // The offsets vary the alignment and the lengths sit around 32, so work done in wider blocks
    // must still get its first and last bytes right.
    for (size_t off : {0u, 1u, 7u}) {
        for (size_t n : {0u, 1u, 31u, 32u, 33u, 255u}) {
            auto copy = data;
            SocketStream::Complement(copy.data() + off, n);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(copy[off + i], static_cast<uint8_t>(~data[off + i]));
            ASSERT_EQ(copy[off + n], data[off + n]) << "wrote past the end";
            SocketStream::Complement(copy.data() + off, n);
            ASSERT_EQ(copy, data);
        }
    }
}

TEST(Request, FrameIsHeaderThenUtf8BodyComplemented) {
    Request r;
    r.MsgIndex = 70000;
    r.MainId = 3;
    r.SubId = 1001;
    r.Data = "{\"名\":1}";
    SocketStream f = r.ToFrame();
    int32_t n = static_cast<int32_t>(r.Data.size());
    ASSERT_EQ(f.position(), n + 14);
    auto p = Plain(f);
    // The body is 9 bytes because 名 takes three in UTF-8, so the length field reads 23; MsgIndex
    // keeps only its low 16 bits, 0x1170.
    std::vector<uint8_t> head = {static_cast<uint8_t>(n + 14), 0, 0, 0, 4, 0, 0x70, 0x11, 0, 0, 3, 0, 0xE9, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 14), head);
    EXPECT_EQ(std::string(p.begin() + 14, p.end()), r.Data);
}

TEST(Request, EmptyBodyMakesA14ByteFrame) {
    Request r;
    EXPECT_EQ(r.ToFrame().position(), 14);
    EXPECT_EQ(r.MsgIndex, -1);
    EXPECT_EQ(r.Flag, 4);
}

}  // namespace
}  // namespace mv
