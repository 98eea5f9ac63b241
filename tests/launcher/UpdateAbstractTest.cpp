/*
 * Compares a local and a remote text list and sorts the differences into add, replace and delete
 * records. Bundle lines read `key|crc|size|md5` and script lines `key|md5`; the static _Organize
 * functions turn them into keyed entries that keep the order of the file, and the two compare
 * calls fill the records from such entries. Records pile up over several compares until
 * ClearRecords. Refused lines show up in the log, which the tests read through a memory sink.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "launcher/UpdateAbstract.h"

namespace mv {
namespace {

class UpdateAbstractTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so the sink is taken out again after each test;
    // otherwise it would go on collecting the lines of later tests.
    void SetUp() override { Log::AddSink(log_); }
    void TearDown() override { Log::RemoveSink(log_); }

    // Keys come out in iteration order, so comparing them with a KeyList checks the order as well
    // as the content.
    template <class Dict>
    static std::vector<std::string> Keys(const Dict& d) {
        std::vector<std::string> out;
        for (const auto& [k, v] : d) out.push_back(k);
        return out;
    }
    // The unused int only tells this overload from the one above: both take one container of a
    // deduced type and would otherwise be the same template. This one reads entry pointers, the
    // other key and value pairs.
    template <class List>
    static std::vector<std::string> Keys(const List& l, int) {
        std::vector<std::string> out;
        for (const auto& e : l) out.push_back(e->key);
        return out;
    }

    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
    UpdateAbstract abs_;
};

using KeyList = std::vector<std::string>;

// Bundle b differs in every field. Its record takes the md5 "z" from the remote line but keeps the
// local crc 2 and size 20, not 3 and 25. Bundle c is known only remotely, so its remote line is
// taken whole.
TEST_F(UpdateAbstractTest, BundleCompareReplacesWithRemoteMd5AndLocalSize) {
    std::string local = "a|1|10|x\nb|2|20|y\n";
    std::string remote = "a|1|10|x\nb|3|25|z\nc|4|5|w\n";
    abs_.BundleCompare(local, remote);
    EXPECT_TRUE(log_->Contains("BundleCompare " + std::to_string(local.size()) + " " + std::to_string(remote.size())));

    const auto& rep = abs_.BundleRecords(FileState::Replace);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0]->key, "b");
    EXPECT_EQ(rep[0]->fmd5, "z");
    EXPECT_EQ(rep[0]->size, 20.0f);
    EXPECT_EQ(rep[0]->crc, "2");
    EXPECT_EQ(rep[0]->state, FileState::Replace);
    EXPECT_EQ(rep[0], *abs_.local_bundle_abs.Find("b"));  // the local entry itself

    const auto& add = abs_.BundleRecords(FileState::Add);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0]->key, "c");
    EXPECT_EQ(add[0]->state, FileState::Add);
    EXPECT_TRUE(abs_.BundleRecords(FileState::Delete).empty());
    EXPECT_EQ((*abs_.local_bundle_abs.Find("a"))->state, FileState::Stay);
    // Replaced bundles are logged with the same "ADD ==>" mark as new ones, and the line shows the
    // mixed entry: local crc and size, remote md5.
    EXPECT_TRUE(log_->Contains("ADD ==> b|2|20|z"));
    EXPECT_TRUE(log_->Contains("ADD ==> c|4|5|w"));
}

// Adds follow the order of the remote list (new2 before new1), deletes that of the local list
// (gone before old). b is replaced because its md5 went from 2 to 5; a is the same in both and
// gets no record, although its position changed.
TEST_F(UpdateAbstractTest, LuaFileCompareAddsReplacesAndDeletesInFileOrder) {
    abs_.LuaFileCompare("/lua/a.lua|1\n/lua/b.lua|2\n/lua/gone.lua|3\n/lua/old.lua|4\n",
                        "/lua/new2.lua|9\n/lua/b.lua|5\n/lua/a.lua|1\n/lua/new1.lua|8\n");
    EXPECT_TRUE(log_->Contains("LuaCompare "));
    const auto& rep = abs_.FileRecords(FileState::Replace);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0]->key, "/lua/b.lua");
    EXPECT_EQ(rep[0]->md5, "5");
    EXPECT_EQ(Keys(abs_.FileRecords(FileState::Add), 0), (KeyList{"/lua/new2.lua", "/lua/new1.lua"}));
    EXPECT_EQ(Keys(abs_.FileRecords(FileState::Delete), 0), (KeyList{"/lua/gone.lua", "/lua/old.lua"}));
    EXPECT_EQ(Keys(abs_.remote_file_abs), (KeyList{"/lua/new2.lua", "/lua/b.lua", "/lua/a.lua", "/lua/new1.lua"}));
}

TEST_F(UpdateAbstractTest, IdenticalListsLeaveRecordsEmptyAndComparesAppend) {
    std::string list = "a|1|10|x\nb|2|20|y";
    abs_.BundleCompare(list, list);
    abs_.LuaFileCompare("/lua/a.lua|1", "/lua/a.lua|1");
    for (FileState s : {FileState::Add, FileState::Delete, FileState::Replace}) {
        EXPECT_TRUE(abs_.BundleRecords(s).empty());
        EXPECT_TRUE(abs_.FileRecords(s).empty());
    }
    // Unchanged entries are not collected: the map does not even hold a list for Stay.
    EXPECT_EQ(abs_.bundle_records.count(FileState::Stay), 0u);

    // With an empty local list each remote line is an add. The second compare adds c again instead
    // of merging it, which gives two records, so ClearRecords has to run before a compare that
    // should start afresh.
    abs_.BundleCompare("", "c|1|1|m");
    abs_.BundleCompare("", "c|1|1|m");
    EXPECT_EQ(abs_.BundleRecords(FileState::Add).size(), 2u);
    abs_.ClearRecords();
    EXPECT_TRUE(abs_.BundleRecords(FileState::Add).empty());
}

TEST_F(UpdateAbstractTest, LineEndsAndBlankLinesDoNotMatter) {
    // The third text has blank lines in front and between, a doubled carriage return and no final
    // line break, and still yields the same two entries.
    const std::string texts[] = {
        "a|1|10|x\nb|2|2.5|y\n",
        "a|1|10|x\r\nb|2|2.5|y\r\n",
        "\r\n\na|1|10|x\r\r\n\nb|2|2.5|y",
    };
    for (const auto& t : texts) {
        auto d = UpdateAbstract::_OrganizeCRC(t);
        ASSERT_EQ(Keys(d), (KeyList{"a", "b"})) << t;
        EXPECT_EQ((*d.Find("a"))->crc, "1");
        EXPECT_EQ((*d.Find("b"))->size, 2.5f);
        EXPECT_EQ((*d.Find("b"))->fmd5, "y");
        auto f = UpdateAbstract::_OrganizeMD5("/lua/a.lua|m1\r\n/lua/b.lua|m2\r\n");
        EXPECT_EQ((*f.Find("/lua/b.lua"))->md5, "m2");
    }
}

// A script line needs exactly two fields, so both one and three are refused. A bundle line needs
// at least four and ignores the rest; its size must be a plain number that is not negative, which
// drops "nan", "-3" and "ten".
TEST_F(UpdateAbstractTest, MalformedLinesAreSkipped) {
    auto f = UpdateAbstract::_OrganizeMD5("/lua/ok.lua|m\n/lua/three.lua|m|extra\n/lua/one.lua\n/lua/ok.lua|again\n");
    EXPECT_EQ(Keys(f), (KeyList{"/lua/ok.lua"}));
    EXPECT_EQ((*f.Find("/lua/ok.lua"))->md5, "m");  // the first of a repeated key stays

    auto b = UpdateAbstract::_OrganizeCRC("ok|1|2|m|extra|fields\nshort|1|2\nnan|1|nan|m\nneg|1|-3|m\nword|1|ten|m\n");
    EXPECT_EQ(Keys(b), (KeyList{"ok"}));
    EXPECT_EQ((*b.Find("ok"))->fmd5, "m");
}

// Blanks around the number, a single leading plus and an exponent are accepted. A sign without
// digits, a second sign, a blank inside, a minus, "inf" or trailing letters refuse the whole line,
// so the key is missing rather than present with size 0.
TEST_F(UpdateAbstractTest, SizesReadAsAnOrdinaryFloatParseReadsThem) {
    struct Case { const char* size; bool ok; float value; };
    const Case cases[] = {
        {"12", true, 12}, {" 12", true, 12}, {"12 ", true, 12}, {"+12", true, 12}, {" +2.5\t", true, 2.5f},
        {"1e3", true, 1000}, {"0", true, 0},
        {"", false, 0},   {" ", false, 0},   {"+", false, 0},   {"++1", false, 0}, {"+ 1", false, 0},
        {"-3", false, 0}, {"+-3", false, 0}, {"1 2", false, 0}, {"inf", false, 0}, {"12kb", false, 0},
    };
    for (const auto& c : cases) {
        auto d = UpdateAbstract::_OrganizeCRC(std::string("k|1|") + c.size + "|m\n");
        ASSERT_EQ(d.Contains("k"), c.ok) << "'" << c.size << "'";
        if (c.ok) {
            EXPECT_EQ((*d.Find("k"))->size, c.value) << c.size;
        }
    }
}

// A remote line that cannot be read says nothing about whether the bundle is gone.
TEST_F(UpdateAbstractTest, ARefusedRemoteLineKeepsItsLocalBundle) {
    // The remote line of b has a size that is no number and that of c has two fields only. Both
    // keys are still recognised, so their bundles stay; d has no remote line at all and is the
    // only delete.
    abs_.BundleCompare("a|1|10|x\nb|2|20|y\nc|3|30|z\nd|4|40|w\n",
                       "a|1|10|x\nb|9|ten|y2\nc|3\n");
    EXPECT_TRUE(abs_.BundleRecords(FileState::Replace).empty());
    EXPECT_TRUE(abs_.BundleRecords(FileState::Add).empty());
    EXPECT_EQ(Keys(abs_.BundleRecords(FileState::Delete), 0), (KeyList{"d"}));
    for (const char* key : {"b", "c"}) {
        EXPECT_EQ((*abs_.local_bundle_abs.Find(key))->state, FileState::Stay) << key;
        EXPECT_TRUE(log_->Contains(std::string("BundleCRC.txt: the remote line of ") + key +
                                   " was refused; the local bundle is kept"))
            << key;
    }
}

// `rooted` is true for script keys, which may start with one slash, and false for bundle keys,
// which may not. Two dots are refused only as a whole path segment: "/lua/..x.lua" and "x..y"
// pass, "a/../../b" does not. The key with a zero byte is built with its length, 8, because a
// plain literal would end at "/lua/a".
TEST_F(UpdateAbstractTest, UnsafeKeysAreLoggedAndSkipped) {
    struct Case { std::string key; bool rooted; bool safe; };
    const Case cases[] = {
        {"/lua/a/b.lua", true, true},      {"lua/x.lua", true, true},       {"/lua/./x.lua", true, true},
        {"/lua/..x.lua", true, true},      {"a/b.unity3d", false, true},    {"x..y", false, true},
        {"/lua/../../x", true, false},     {"../x", true, false},           {"//etc/passwd", true, false},
        {"/lua\\x.lua", true, false},      {"C:/x.lua", true, false},       {std::string("/lua/a\0b", 8), true, false},
        {"", true, false},                 {"/", true, false},              {"/abs.bundle", false, false},
        {"a/../../b", false, false},       {"a\\b", false, false},          {"..", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateAbstract::IsSafeKey(c.key, c.rooted), c.safe) << c.key;
        // Cleared for each case, so that an error logged for an earlier key cannot count for this
        // one.
        log_->Clear();
        if (c.rooted) {
            auto d = UpdateAbstract::_OrganizeMD5(c.key + "|m\n");
            EXPECT_EQ(d.Contains(c.key), c.safe) << c.key;
        } else {
            auto d = UpdateAbstract::_OrganizeCRC(c.key + "|1|1|m\n");
            EXPECT_EQ(d.Contains(c.key), c.safe) << c.key;
        }
        bool logged = false;
        for (const auto& l : log_->Lines()) logged |= l.level == LogLevel::Error && l.text.find("unsafe key") != std::string::npos;
        EXPECT_EQ(logged, !c.safe) << c.key;
    }
    // An unsafe remote key never reaches the download or delete lists.
    abs_.LuaFileCompare("/lua/../../../home/x|1\n", "/lua/../../etc/cron|2\n/lua/a.lua|3\n");
    // The local list holds an unsafe key too. It is dropped while parsing, so it does not turn
    // into a delete although the remote list lacks it.
    EXPECT_EQ(Keys(abs_.FileRecords(FileState::Add), 0), (KeyList{"/lua/a.lua"}));
    EXPECT_TRUE(abs_.FileRecords(FileState::Delete).empty());
}

}  // namespace
}  // namespace mv
