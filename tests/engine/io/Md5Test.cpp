/*
 * Checks MD5 digests of strings, streamed pieces and files. Published digests anchor the one-call
 * string form, which then serves as the reference for the streamed and file forms on pseudo-random
 * data. The generators have fixed seeds, so each run hashes the same bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "engine/io/Files.h"
#include "engine/io/Md5.h"

namespace mv {
namespace {

TEST(Md5Test, KnownDigestsAsLowerCaseHex) {
    struct Case { std::string in, hex; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5::OfString(c.in), c.hex) << c.in;
    }
}

TEST(Md5Test, StreamedPiecesEqualOneBufferAndObjectRestarts) {
    std::string data(300000, '\0');
    std::mt19937 rng(7);
    for (char& c : data) c = static_cast<char>(rng());
    Md5 m;
    // 4099 is 3 more than a multiple of MD5's 64-byte block, so the pieces keep starting at
    // shifting places within a block. The last of the 74 pieces is shorter, 773 bytes, hence the
    // min.
    for (size_t i = 0; i < data.size(); i += 4099) m.Update(data.data() + i, std::min<size_t>(4099, data.size() - i));
    std::string whole = Md5::OfString(data);
    EXPECT_EQ(m.FinalHex(), whole);
    // FinalHex must leave the object as good as new: without a reset, this digest would differ
    // from the known one for "abc".
    m.Update("abc", 3);
    EXPECT_EQ(m.FinalHex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, FileDigestMatchesBufferAcrossChunkBoundaries) {
    char tmpl[] = "/tmp/mv-md5-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::mt19937 rng(3);
    // Sizes around the read chunk make sure no tail or boundary byte is lost.
    for (size_t size : {size_t{0}, size_t{1}, size_t{262143}, size_t{262144}, size_t{262145}, size_t{1000003}}) {
        // The sizes cover an empty file, a single byte, one byte either side of 262144, and a file
        // that spans several chunks with a partial tail.
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        std::string path = dir + "/f" + std::to_string(size);
        ASSERT_TRUE(Files::WriteAtomic(path, data));
        EXPECT_EQ(Md5::OfFile(path), Md5::OfString(data)) << size;
    }
    Files::RemoveAll(dir);
}

TEST(Md5Test, UnreadableFileGivesCause) {
    std::string err;
    // Failure is nullopt and not a digest, so it cannot be mistaken for the digest of an empty
    // file.
    EXPECT_EQ(Md5::OfFile("/nonexistent/mv/file", &err), std::nullopt);
    EXPECT_NE(err.find("/nonexistent/mv/file"), std::string::npos) << err;
    err.clear();
    EXPECT_EQ(Md5::OfFile("/tmp", &err), std::nullopt);  // a folder cannot be read as bytes
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace mv
