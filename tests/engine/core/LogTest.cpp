// The console and file sinks: where each level goes, colour tags, repeated errors,
// time stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "support/TestSupport.h"

namespace mv {
namespace {

// A stream the test reads back.
class Capture {
public:
    // A temporary file without a name that the system removes on close, so runs leave nothing
    // behind and cannot collide.
    Capture() : f_(std::tmpfile()) {}
    ~Capture() { std::fclose(f_); }
    std::FILE* get() const { return f_; }
    std::string Text() const {
        // C streams need a flush or a reposition between writing and reading. The flush also makes
        // text visible that the sink left in the stream's buffer.
        std::fflush(f_);
        std::string out;
        std::rewind(f_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f_)) > 0;) out.append(buf, n);
        return out;
    }

private:
    std::FILE* f_;
};

// Counts matches that do not overlap, as the search goes on behind each one: "aa" is found twice
// in "aaaa". The searched text must not be empty, or the position would never advance.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class ConsoleSinkTest : public ::testing::Test {
protected:
    // Time stands still unless a test advances it, so the one-second windows of repeated lines do
    // not depend on the machine's speed.
    void SetUp() override { Clock::Set(clock); }
    void TearDown() override { Clock::Set(nullptr); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Capture out, err;
};

TEST_F(ConsoleSinkTest, WarningsAndErrorsGoToStandardErrorTheRestToStandardOutput) {
    {
        // The sink lives in an inner block so that it is destroyed, and has written what it still
        // held, before the streams are read.
        ConsoleSink sink(out.get(), err.get(), false);
        sink.Write(LogLevel::Info, "plain");
        sink.Write(LogLevel::Warning, "careful");
        sink.Write(LogLevel::Error, "broken");
    }
    EXPECT_EQ(out.Text(), "plain\n");
    EXPECT_EQ(err.Text(), "[warning] careful\n[error] broken\n");
}

TEST_F(ConsoleSinkTest, ColourTagsBecomeTerminalColoursOrAreDropped) {
    const std::string text = "<color=red>a<color=cyan>b</color>c</color> <color=#ff00ff>d</color>";
    {
        ConsoleSink plain(out.get(), err.get(), false);
        plain.Write(LogLevel::Info, text);
    }
    EXPECT_EQ(out.Text(), "abc d\n");
    // A closing tag goes back to the enclosing colour, so red is set again before "c", and to a
    // reset when nothing encloses it. A hex colour is rendered as a reset too.
    EXPECT_EQ(RenderColourTags(text, true), "\x1b[31ma\x1b[36mb\x1b[31mc\x1b[0m \x1b[0md\x1b[0m");
    // A tag left open is closed by a reset at the end, so the colour does not run into later
    // output.
    EXPECT_EQ(RenderColourTags("<color=green>open", true), "\x1b[32mopen\x1b[0m");
    EXPECT_EQ(RenderColourTags("a < b <color=", false), "a < b <color=");
}

// An error in Update every frame (60 a second for two seconds): printed once, then a
// count line about once a second; every repeat is accounted for.
TEST_F(ConsoleSinkTest, ARepeatedErrorIsPrintedOnceThenCountedEverySecond) {
    const std::string error = "Update failed: boom\nstack traceback:\n  GameStart.lua:3";
    {
        ConsoleSink sink(out.get(), err.get(), false);
        for (int frame = 0; frame < 120; ++frame) {
            sink.Write(LogLevel::Error, error);
            sink.Write(LogLevel::Info, "frame");  // other lines in between do not break the run
            sink.Flush();
            clock->AdvanceSeconds(1.0 / 60);
        }
    }
    std::string text = err.Text();
    EXPECT_EQ(Occurrences(text, "stack traceback:"), 1u) << text;
    // Count lines repeat just the first line of the message, which is why the stack traceback
    // appears once in the whole text.
    std::regex count(R"(\[error\] \(repeated (\d+) more times\) Update failed: boom\n)");
    long counted = 0, lines = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), count), end; it != end; ++it) {
        counted += std::stol((*it)[1]);
        ++lines;
    }
    // 120 writes less the one printed whole. The last Flush comes at 119/60, about 1.98 s, so
    // repeats since the last count line are reported when the sink is destroyed.
    EXPECT_EQ(counted, 119) << text;
    // A range, because summing steps of 1/60 can put a window's end one frame earlier or later.
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 3);
    EXPECT_EQ(Occurrences(out.Text(), "frame\n"), 120u);
}

TEST_F(ConsoleSinkTest, ARepeatThatStoppedPrintsWholeAgainAndOthersAreKeptApart) {
    {
        ConsoleSink sink(out.get(), err.get(), false);
        // Three rounds give each of the three lines one full print and two repeats, though they
        // alternate: level and text together identify a line.
        for (int i = 0; i < 3; ++i) {
            sink.Write(LogLevel::Error, "A");
            sink.Write(LogLevel::Warning, "A");  // another level is another line
            sink.Write(LogLevel::Error, "B");
        }
        clock->AdvanceSeconds(1.5);
        sink.Flush();  // the counts of the window that ended
        clock->AdvanceSeconds(1.5);
        sink.Flush();  // nothing came: forgotten
        sink.Write(LogLevel::Error, "A");
    }
    EXPECT_EQ(err.Text(),
              "[error] A\n[warning] A\n[error] B\n"
              "[error] (repeated 2 more times) A\n[warning] (repeated 2 more times) A\n"
              "[error] (repeated 2 more times) B\n"
              "[error] A\n");
}

TEST(FileSinkTest, LinesCarryATimeStampAndKeepTheirTags) {
    test::TempDir dir;
    std::string path = (dir / "run.log").string();
    {
        FileSink sink(path);
        sink.Write(LogLevel::Info, "<color=cyan>net</color>");
        sink.Write(LogLevel::Error, "bad");
    }
    std::string text = test::ReadFile(path);
    // Matched against the whole file, so an extra line would fail. The stamp is checked for its
    // shape alone, and info lines carry no level tag.
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} <color=cyan>net</color>\n)"
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[error\] bad\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

}  // namespace
}  // namespace mv
