/*
 * Drives the frame parser with frames from the frame builder, cut into chunks at chosen places,
 * and checks which records come out and where the ring's indices end up. Small helpers build the
 * byte stream, and the fixture cuts it up and feeds it to a parser that works on a ring the test
 * can see. Records and unread bytes carry over from one feed to the next within a test, so a test
 * that feeds repeatedly either builds on them or clears them first. The last test uses a ring of 8
 * bytes on its own, to follow its index arithmetic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/io/Inflate.h"
#include "net/FrameBuilder.h"
#include "net/FrameParser.h"
#include "net/SocketLoopStream.h"

namespace mv {
namespace {

constexpr int32_t kRing = 12289;

// The defaults, module 1 and message 2, keep a frame from counting as a heartbeat, so a test names
// only the fields it cares about.
struct F {
    int32_t compression = 0, sn = 0, err = 0, module = 1, msg = 2;
    std::string body;
};

// The wire bytes (complemented) of one frame.
std::vector<uint8_t> Wire(const F& f) {
    SocketStream s = FrameBuilder::Build(4, f.compression, f.sn, f.err, f.module, f.msg, f.body);
    // position() marks the end of what was written, so the copy holds the frame and not the rest
    // of the buffer.
    return {s.srcBuf(), s.srcBuf() + s.position()};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Parser : public ::testing::Test {
protected:
    // The parser is built on this ring, so the ring is declared first. Tests move its indices
    // directly to set up a wrap.
    SocketLoopStream ring{kRing};
    FrameParser parser{ring};
    std::vector<ReceivedItem> out;
    std::string error;

    // Feeds wire bytes as chunks of the given sizes (the rest as a last chunk).
    bool FeedSplit(const std::vector<uint8_t>& wire, std::vector<size_t> sizes = {}) {
        size_t at = 0;
        // The full size as an extra last entry is cut down to what is left, so the given sizes
        // need not add up to the wire. A wire of 58 bytes with sizes {20} is fed as 20 and 38.
        sizes.push_back(wire.size());
        for (size_t n : sizes) {
            n = std::min(n, wire.size() - at);
            SocketStream chunk(4096 > static_cast<int32_t>(n) ? 4096 : static_cast<int32_t>(n));
            chunk.WriteBytes(wire.data() + at, n);
            at += n;
            if (!parser.Feed(chunk, out, &error)) return false;
            // Without this stop, sizes left over after the end would be fed as empty chunks.
            if (at == wire.size()) break;
        }
        return true;
    }
    // Throws, and so fails the test, when the index is out of range or the record is a SocketEvent
    // instead of a Response.
    const Response& R(size_t i) { return std::get<Response>(out.at(i)); }
};

TEST_F(Parser, FrameSplitOverChunksAppearsWithItsLastByte) {
    auto w = Wire({.sn = 5, .body = "{\"a\":1}"});
    // 2 bytes: the length field itself is split and must wait.
    ASSERT_TRUE(FeedSplit(std::vector<uint8_t>(w.begin(), w.begin() + 2)));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ring.Length(), 2);
    // The body has 7 bytes and the frame 21, so this feed brings the ring to 20 bytes, one short
    // of a record.
    ASSERT_TRUE(FeedSplit(std::vector<uint8_t>(w.begin() + 2, w.end() - 1)));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ring.Length(), static_cast<int32_t>(w.size()) - 1) << "an incomplete frame steps back over its length";
    ASSERT_TRUE(FeedSplit(std::vector<uint8_t>(w.end() - 1, w.end())));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(R(0).Datas, "{\"a\":1}");
    EXPECT_EQ(R(0).MsgIndex, 5);
    EXPECT_EQ(ring.Length(), 0);
}

TEST_F(Parser, SeveralFramesInOneChunkComeOutInOrder) {
    auto all = Concat({Wire({.sn = 1, .body = "one"}), Wire({.sn = 2, .body = ""}), Wire({.sn = 3, .body = "three"})});
    ASSERT_TRUE(FeedSplit(all));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(R(0).Datas, "one");
    EXPECT_EQ(R(1).Datas, "") << "length 14 is an empty body";
    EXPECT_EQ(R(2).Datas, "three");
    EXPECT_EQ(R(2).MsgIndex, 3);
}

TEST_F(Parser, HeaderFieldsAreSignExtended16BitValues) {
    // Each value is cut to 16 bits and read back signed: 0xFFFF becomes -1, 0x8000 becomes -32768,
    // and 70000 - 65536 leaves 4464.
    F f{.sn = 0xFFFF, .err = -7, .module = 0x8000, .msg = 70000, .body = "x"};
    ASSERT_TRUE(FeedSplit(Wire(f)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(R(0).MsgIndex, -1);
    EXPECT_EQ(R(0).ErrCode, -7);
    EXPECT_EQ(R(0).MainId, -32768);
    EXPECT_EQ(R(0).SubId, 4464);
}

TEST_F(Parser, HeartbeatIsModuleZeroMessageTenOnly) {
    struct Case { int32_t module, msg; bool heartbeat; } cases[] = {{0, 10, true}, {0, 11, false}, {1, 10, false}};
    for (auto c : cases) {
        out.clear();
        ASSERT_TRUE(FeedSplit(Wire({.module = c.module, .msg = c.msg, .body = "{}"})));
        ASSERT_EQ(out.size(), 1u);
        if (c.heartbeat) {
            ASSERT_TRUE(std::holds_alternative<SocketEvent>(out[0]));
            EXPECT_EQ(std::get<SocketEvent>(out[0]).event_type(), "HEARTBEAT");
        } else {
            ASSERT_TRUE(std::holds_alternative<Response>(out[0])) << c.module << "/" << c.msg;
            EXPECT_EQ(R(0).SubId, c.msg);
        }
    }
}

TEST_F(Parser, CompressionByteOneInflatesAnyOtherIsPlain) {
    auto sink = std::make_shared<MemorySink>();
    Log::AddSink(sink);
    // 9 + 500 + 2 = 511 characters, the size expected after the arrow in the log line.
    std::string text = "{\"list\":[" + std::string(500, '7') + "]}";
    std::string z = Deflate(text);
    auto all = Concat({Wire({.compression = 1, .body = z}), Wire({.compression = 2, .body = "plain"}),
                       Wire({.compression = 0xFF, .body = "also"})});
    ASSERT_TRUE(FeedSplit(all)) << error;
    Log::RemoveSink(sink);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(R(0).Datas, text);
    EXPECT_EQ(R(1).Datas, "plain");
    EXPECT_EQ(R(2).Datas, "also");
    EXPECT_TRUE(sink->Contains("Decompress " + std::to_string(z.size()) + " => " + std::to_string(text.size())));
}

TEST_F(Parser, BytesAfterACompressedBodysStreamAreIgnoredWithAWarning) {
    auto sink = std::make_shared<MemorySink>();
    Log::AddSink(sink);
    ASSERT_TRUE(FeedSplit(Wire({.compression = 1, .body = Deflate(std::string("{\"a\":1}")) + "\n\n"}))) << error;
    Log::RemoveSink(sink);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(R(0).Datas, "{\"a\":1}");
    EXPECT_TRUE(sink->Contains("Decompress: 2 bytes after the end of the stream ignored"));
}

TEST_F(Parser, IllFormedUtf8BecomesReplacementCharacters) {
    // The literal is split so that b is not read as another hex digit of the escape before it. The
    // lone FF gives one replacement character, and the cut-off three-byte sequence E9 9B gives
    // one, not two.
    ASSERT_TRUE(FeedSplit(Wire({.body = std::string("a\xFF" "b\xE9\x9B", 5)})));
    EXPECT_EQ(R(0).Datas, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    out.clear();
    ASSERT_TRUE(FeedSplit(Wire({.body = "雾谷 ok"})));
    EXPECT_EQ(R(0).Datas, "雾谷 ok");
}

TEST_F(Parser, LengthFieldAcrossTheWrapAndStepBackAcrossTheStart) {
    // Put the read index two bytes before the end of the ring.
    ring.SetBegin(kRing - 2);
    ring.SetEnd(kRing - 2);
    auto w = Wire({.sn = 9, .body = "wrapped"});
    // Length field split 2 | 2 over the wrap, and the frame incomplete: the read
    // index must step back across the start to the last bytes of the buffer.
    ASSERT_TRUE(FeedSplit(std::vector<uint8_t>(w.begin(), w.begin() + 6)));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ring.Begin(), kRing - 2);
    EXPECT_EQ(ring.End(), 4);
    ASSERT_TRUE(FeedSplit(std::vector<uint8_t>(w.begin() + 6, w.end())));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(R(0).Datas, "wrapped");
    EXPECT_EQ(R(0).MsgIndex, 9);
}

TEST_F(Parser, ManySmallChunksAcrossManyWraps) {
    std::vector<uint8_t> all;
    for (int i = 0; i < 300; ++i) {
        // Bodies run from 0 to 96 bytes. The 300 frames make 18204 bytes, more than the ring
        // holds, so the indices must wrap on the way.
        auto w = Wire({.sn = i, .body = std::string(static_cast<size_t>(i % 97), 'a' + i % 26)});
        all.insert(all.end(), w.begin(), w.end());
    }
    std::vector<size_t> sizes;
    // Sizes start 1, 38, 75 and grow by 37. The last one may reach past the end, which FeedSplit
    // trims.
    for (size_t at = 0, k = 0; at < all.size(); ++k) sizes.push_back(1 + (k * 37) % 4096), at += sizes.back();
    ASSERT_TRUE(FeedSplit(all, sizes)) << error;
    ASSERT_EQ(out.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(R(static_cast<size_t>(i)).MsgIndex, i);
        ASSERT_EQ(R(static_cast<size_t>(i)).Datas.size(), static_cast<size_t>(i % 97));
    }
}

TEST_F(Parser, LargestFrameTheRingHoldsFollowedByMoreInOneChunk) {
    // A frame of C - 1 bytes completes, and the frames behind it in the same chunk
    // are not lost to an overwrite.
    auto big = Wire({.sn = 1, .body = std::string(kRing - 1 - 14, 'b')});
    auto small = Wire({.sn = 2, .body = "after"});
    std::vector<uint8_t> all = Concat({big, small, small});
    // The first three chunks carry 12268 of the big frame's 12288 bytes. The last has its final 20
    // and two frames of 19, 58 in all, which do not fit behind the 12268 unread bytes, so the big
    // frame has to be taken out before the rest is copied in.
    ASSERT_TRUE(FeedSplit(all, {4096, 4096, 4096 - 20})) << error;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(R(0).Datas.size(), static_cast<size_t>(kRing - 15));
    EXPECT_EQ(R(2).Datas, "after");
}

TEST_F(Parser, BrokenStreams) {
    std::string notZlib = "definitely not zlib";
    std::string bomb = Deflate(std::string(100000, 'z'));
    struct Case {
        const char* what;
        std::vector<uint8_t> wire;
        size_t limit;
    } cases[] = {
        {"length below 14", [] {
             auto w = Wire({.body = "abcdef"});
             // Wire bytes are complemented and the length is stored low byte first, so index 0
             // changes its lowest byte.
             w[0] = static_cast<uint8_t>(~13);
             return w;
         }(), 1u << 24},
        {"length beyond the ring", [] {
             auto w = Wire({.body = "abcdef"});
             w[0] = static_cast<uint8_t>(~0x01);
             w[1] = static_cast<uint8_t>(~0x30);  // 0x3001 = 12289
             return w;
         }(), 1u << 24},
        {"negative length", [] {
             auto w = Wire({.body = "x"});
             // Sets the top bit of the highest length byte, which makes the 32-bit length
             // negative.
             w[3] = static_cast<uint8_t>(~0x80);
             return w;
         }(), 1u << 24},
        {"body that does not inflate", Wire({.compression = 1, .body = notZlib}), 1u << 24},
        {"body over the inflate limit", Wire({.compression = 1, .body = bomb}), 50000},
    };
    for (auto& c : cases) {
        // A faulty frame can leave bytes in the ring, which would spoil the next case.
        ring.Reset();
        out.clear();
        parser.SetInflateLimit(c.limit);
        auto all = Concat({Wire({.sn = 1, .body = "before"}), c.wire, Wire({.sn = 3, .body = "after"})});
        EXPECT_FALSE(FeedSplit(all)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        ASSERT_EQ(out.size(), 1u) << c.what << ": records before the fault stay, nothing after it";
        EXPECT_EQ(R(0).Datas, "before");
    }
}

TEST(SocketLoopStream, ReadsWrapAndRevert) {
    SocketLoopStream r(8);
    const uint8_t a[] = {1, 2, 3, 4, 5, 6};
    r.LoopCopy(a, 6);
    // Reads low byte first and moves the read index to 4, leaving 5 and 6 unread.
    EXPECT_EQ(r.ReadInt(), 0x04030201);
    const uint8_t b[] = {0xFE, 0xFF, 9, 10};
    r.LoopCopy(b, 4);  // wraps: end = 2
    EXPECT_EQ(r.End(), 2);
    EXPECT_EQ(r.Length(), 6);
    // GetData only looks: the ReadShort after it still starts at 5.
    EXPECT_EQ(r.GetData(3), (std::vector<uint8_t>{5, 6, 0xFE}));
    EXPECT_EQ(r.ReadShort(), 0x0605);
    EXPECT_EQ(r.ReadShort(), -2);
    EXPECT_EQ(r.ReadByte(), 9);
    // 1 - 6 + 8 = 3. The bytes there were read before but not yet overwritten, so they can be read
    // again.
    r.Revert(6);  // from index 1 back across the start
    EXPECT_EQ(r.Begin(), 3);
    EXPECT_EQ(r.ReadDataBlock(4), (std::vector<uint8_t>{4, 5, 6, 0xFE}));
    EXPECT_EQ(r.Begin(), 7);
    r.Reset();
    EXPECT_EQ(r.Length(), 0);
    EXPECT_EQ(r.Begin(), 0);
}

}  // namespace
}  // namespace mv
