/*
 * Builds small zip archives in memory or in a temporary directory and checks that ZipArchive lists
 * their entries, hands out their bytes, and reports failure for absent, foreign or damaged input.
 * ReadInPieces takes the streaming way, OpenEntry and then Read until it returns 0, while
 * ReadEntry fetches an entry in one call. The damaged entry goes through both, since each has to
 * notice the bad checksum.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/io/Files.h"
#include "engine/io/ZipArchive.h"
#include "support/ZipBuilder.h"

namespace mv {
namespace {

using test::ZipBuilder;

// A null reader and a negative Read both clear ok. Bytes gathered before a failure are still
// returned, so callers must look at ok before they use the text.
std::string ReadInPieces(ZipArchive& z, uint64_t index, size_t piece, bool* ok) {
    std::string out;
    auto r = z.OpenEntry(index);
    *ok = r != nullptr;
    if (!r) return out;
    std::string buf(piece, '\0');
    for (;;) {
        int64_t n = r->Read(buf.data(), buf.size());
        if (n < 0) {
            *ok = false;
            return out;
        }
        if (n == 0) return out;
        out.append(buf.data(), static_cast<size_t>(n));
    }
}

TEST(ZipArchiveTest, ListsEntriesInOrderWithKindsAndReadsThemInPieces) {
    std::string big(100000, 'q');
    // Breaks up the run of q's: i = 7 gives 'h', i = 28 gives 'c' (28 % 26 = 2). Lost or swapped
    // pieces then show up in the comparison more readily.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    std::string buf = ZipBuilder()
                          .Dir("lua/")
                          .File("lua/Main.lua", big)
                          .Symlink("lua/link", "/etc/passwd")
                          .File("stored.txt", "plain", true)
                          .ToBuffer();
    std::string err;
    auto z = ZipArchive::OpenBuffer(buf, &err);
    ASSERT_TRUE(z) << err;
    const auto& es = z->Entries();
    ASSERT_EQ(es.size(), 4u);
    struct Want { const char* name; uint64_t size; bool dir, link; };
    // A link's size is the length of its target text: "/etc/passwd" has 11 characters.
    const Want want[] = {{"lua/", 0, true, false},
                         {"lua/Main.lua", big.size(), false, false},
                         {"lua/link", 11, false, true},
                         {"stored.txt", 5, false, false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(es[i].index, i);
        EXPECT_EQ(es[i].name, want[i].name);
        EXPECT_EQ(es[i].size, want[i].size) << want[i].name;
        EXPECT_EQ(es[i].isDir, want[i].dir) << want[i].name;
        EXPECT_EQ(es[i].isSymlink, want[i].link) << want[i].name;
    }
    bool ok = false;
    // 100000 bytes in pieces of 2048 need at least 49 reads, so the reader must keep its position
    // between calls.
    EXPECT_EQ(ReadInPieces(*z, 1, 2048, &ok), big);
    EXPECT_TRUE(ok);
    std::string whole;
    ASSERT_TRUE(z->ReadEntry(3, whole));
    EXPECT_EQ(whole, "plain");
    EXPECT_FALSE(z->ReadEntry(99, whole, &err));
}

TEST(ZipArchiveTest, OpensFilesAndRefusesWhatIsNoArchive) {
    char tmpl[] = "/tmp/mv-zip-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ASSERT_TRUE(ZipBuilder().File("a.txt", "A").Write(dir + "/a.zip"));
    auto z = ZipArchive::Open(dir + "/a.zip");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Entries().at(0).name, "a.txt");

    std::string err;
    EXPECT_FALSE(ZipArchive::Open(dir + "/missing.zip", &err));
    EXPECT_NE(err.find("missing.zip"), std::string::npos) << err;
    ASSERT_TRUE(Files::WriteAtomic(dir + "/junk.zip", "this is not a zip archive at all"));
    EXPECT_FALSE(ZipArchive::Open(dir + "/junk.zip", &err));
    // Begins with the signature of a local file header, but no central directory follows it.
    EXPECT_FALSE(ZipArchive::OpenBuffer("PK\x03\x04 broken", &err));
    Files::RemoveAll(dir);
}

TEST(ZipArchiveTest, CorruptedEntryDataFailsTheRead) {
    std::string content = "stored content whose checksum will not match";
    // Stored without compression, so the content can be found as plain bytes in the buffer.
    std::string buf = ZipBuilder().File("x.txt", content, true).ToBuffer();
    size_t at = buf.find(content);
    ASSERT_NE(at, std::string::npos);
    // Turns the 'r' of "stored" into 'R'. The length stays the same, so only the checksum can
    // tell.
    buf[at + 3] ^= 0x20;
    auto z = ZipArchive::OpenBuffer(buf);
    // Opening still succeeds: the damage shows only when the entry is read.
    ASSERT_TRUE(z);
    bool ok = true;
    ReadInPieces(*z, 0, 4096, &ok);
    EXPECT_FALSE(ok);
    std::string out, err;
    EXPECT_FALSE(z->ReadEntry(0, out, &err));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace mv
