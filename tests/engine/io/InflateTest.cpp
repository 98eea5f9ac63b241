/*
 * Checks that Inflate restores what Deflate packed, tells broken input from output over the
 * caller's limit, and counts the bytes left after the stream.
 */
#include <gtest/gtest.h>

#include "engine/io/Inflate.h"

namespace mv {
namespace {

// Only a view of the string's bytes: a temporary passed here lives just until the end of the full
// expression, so the span must be used within it.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Inflate, RoundTripsUtf8Text) {
    std::string text = "{\"名字\":\"雾谷\",\"n\":1}";
    auto r = Inflate(Bytes(Deflate(text)));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.data, text);
}

TEST(Inflate, RejectsBrokenTruncatedAndOversized) {
    std::string big(100000, 'a');
    std::string z = Deflate(big);
    EXPECT_EQ(Inflate(Bytes(z.substr(0, z.size() / 2))).status, InflateStatus::Broken);
    EXPECT_EQ(Inflate(Bytes(std::string("not zlib at all"))).status, InflateStatus::Broken);
    // The output would be 100000 bytes, far over 1000. The next check passes exactly 100000, which
    // shows that the limit itself is still allowed.
    EXPECT_EQ(Inflate(Bytes(z), 1000).status, InflateStatus::TooLarge);
    EXPECT_TRUE(Inflate(Bytes(z), big.size()).ok());
}

// As an ordinary inflate does: what follows the end of the stream is left unread.
TEST(Inflate, IgnoresBytesAfterTheEndOfTheStream) {
    std::string z = Deflate(std::string("hello, hello"));
    auto r = Inflate(Bytes(z + "xyz"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.data, "hello, hello");
    EXPECT_EQ(r.trailingBytes, 3u);
    EXPECT_EQ(Inflate(Bytes(z)).trailingBytes, 0u);
}

}  // namespace
}  // namespace mv
