/*
 * Passes each log line to the attached sinks in the order they were added, under one mutex held
 * for the whole call, so a sink must not call Log from its own methods. The console sink holds
 * back repeated warnings and errors, renders colour tags, picks one of two streams and redraws its
 * status line around the output. The file sink stamps and appends each line. The memory sink has
 * its own lock because its lines are read without going through Log.
 */
#include "engine/core/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "engine/core/Clock.h"

namespace mv {

namespace {
// Function-local statics are built on first use, so logging also works while other statics are
// still being initialised.
std::mutex& SinksMutex() { static std::mutex m; return m; }
std::vector<std::shared_ptr<LogSink>>& Sinks() { static std::vector<std::shared_ptr<LogSink>> s; return s; }

const char* Prefix(LogLevel l) {
    switch (l) {
        case LogLevel::Warning: return "[warning] ";
        case LogLevel::Error: return "[error] ";
        default: return "";
    }
}

constexpr int64_t kRepeatWindowNs = 1'000'000'000;
constexpr size_t kRepeatsTracked = 16;

// Without a newline find returns npos, and substr then takes the whole text.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string TimeStamp(int64_t unixMillis) {
    auto secs = static_cast<std::time_t>(unixMillis / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    // strftime returns the length it wrote, 19 for a four-digit year, so the milliseconds continue
    // from there. For 1500 ms the seconds part is 1 and the suffix is ".500 ".
    std::snprintf(buf + n, sizeof buf - n, ".%03d ", static_cast<int>(unixMillis % 1000));
    return buf;
}

std::string RepeatLine(long count, std::string_view text) {
    return "(repeated " + std::to_string(count) + (count == 1 ? " more time) " : " more times) ") +
           std::string(FirstLine(text));
}
}  // namespace

std::string RenderColourTags(std::string_view text, bool ansi) {
    static const std::pair<std::string_view, std::string_view> kColours[] = {
        {"red", "\x1b[31m"}, {"green", "\x1b[32m"}, {"yellow", "\x1b[33m"},
        {"blue", "\x1b[34m"}, {"magenta", "\x1b[35m"}, {"cyan", "\x1b[36m"},
        {"white", "\x1b[37m"}, {"grey", "\x1b[90m"}, {"gray", "\x1b[90m"}};
    constexpr std::string_view kReset = "\x1b[0m";
    std::string out;
    out.reserve(text.size() + 16);
    // Colours still open, so closing an inner one brings the outer one back.
    std::vector<std::string_view> open;
    size_t i = 0;
    while (i < text.size()) {
        // compare clamps its length at the end of the text, so a short tail simply fails to match.
        if (text.compare(i, 7, "<color=") == 0) {
            size_t end = text.find('>', i);
            // A tag with no closing bracket falls through and is copied out as plain text.
            if (end != std::string_view::npos) {
                std::string_view name = text.substr(i + 7, end - i - 7);
                auto it = std::find_if(std::begin(kColours), std::end(kColours),
                                       [&](auto& c) { return c.first == name; });
                // A colour the terminal has no name for (#rrggbb) shows as plain text.
                std::string_view code = it != std::end(kColours) ? it->second : kReset;
                // Unknown colours are pushed too, so that their closing tag pops their own entry
                // and not the enclosing colour.
                open.push_back(code);
                if (ansi) out += code;
                i = end + 1;
                continue;
            }
        } else if (text.compare(i, 8, "</color>") == 0) {
            if (!open.empty()) open.pop_back();
            // With blue nested in red, the first closing tag leaves red on the stack and emits its
            // code again; the second empties the stack and emits the reset. A stray closing tag
            // pops nothing.
            if (ansi) out += open.empty() ? kReset : open.back();
            i += 8;
            continue;
        }
        out += text[i++];
    }
    // A colour left open would otherwise run on into whatever the terminal prints next.
    if (ansi && !open.empty()) out += kReset;
    return out;
}

// The caller can force colour on or off, but the status line follows the real terminal check,
// since rewriting a line needs cursor control.
ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, std::optional<bool> colour)
    : out_(out),
      err_(err),
      outTerminal_(isatty(fileno(out)) != 0),
      outColour_(colour.value_or(isatty(fileno(out)) != 0)),
      errColour_(colour.value_or(isatty(fileno(err)) != 0)) {}

ConsoleSink::~ConsoleSink() {
    if (outTerminal_ && !status_.empty()) std::fputs("\n", out_);
    // With the flag set the window test is skipped and the list is emptied afterwards, so the time
    // passed in does not matter.
    ReportRepeats(0, true);
    std::fflush(out_);
    std::fflush(err_);
}

void ConsoleSink::Print(LogLevel level, std::string_view text) {
    bool info = level == LogLevel::Info;
    std::string line = Prefix(level);
    line += RenderColourTags(text, info ? outColour_ : errColour_);
    line += '\n';
    // A status line at the bottom of the terminal moves below the new line.
    bool status = outTerminal_ && !status_.empty();
    if (status) std::fputs("\r\033[K", out_);
    // The two streams buffer separately. Unless the erase goes out first, it could reach the
    // terminal after the message and wipe it.
    if (status && !info) std::fflush(out_);
    std::fwrite(line.data(), 1, line.size(), info ? out_ : err_);
    if (status) {
        // The message must leave its buffer before the status is drawn again below it.
        if (!info) std::fflush(err_);
        std::fwrite(status_.data(), 1, status_.size(), out_);
    }
}

void ConsoleSink::Status(std::string_view text) {
    if (!outTerminal_) {
        std::string line(text);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out_);
        return;
    }
    // Stored already rendered, so Print can redraw it as it is.
    status_ = RenderColourTags(text, outColour_);
    std::fputs("\r\033[K", out_);
    std::fwrite(status_.data(), 1, status_.size(), out_);
    std::fflush(out_);
}

void ConsoleSink::ReportRepeats(int64_t now, bool all) {
    for (size_t i = 0; i < repeats_.size();) {
        Repeat& r = repeats_[i];
        // Example: a line printed at 0 s and repeated at 0.2 s and 0.5 s has count 2. A call at
        // 1.1 s prints "(repeated 2 more times)" and opens a new window at 1.1 s.
        if (!all && now - r.since < kRepeatWindowNs) {
            ++i;
            continue;
        }
        if (r.count == 0) {
            // The next entry slides into slot i, so i does not advance.
            repeats_.erase(repeats_.begin() + static_cast<long>(i));  // it stopped: a new one prints whole
            continue;
        }
        // Print leaves repeats_ alone, so the reference r stays valid across the call.
        Print(r.level, RepeatLine(r.count, r.text));
        r.since = now;
        r.count = 0;
        ++i;
    }
    if (all) repeats_.clear();
}

void ConsoleSink::Write(LogLevel level, std::string_view text) {
    if (level == LogLevel::Info) {
        Print(level, text);
        return;
    }
    int64_t now = Clock::Get()->NowNanos();
    // Expired windows are settled before the lookup: a line with no repeats in its window is
    // forgotten here, so it prints whole again below.
    ReportRepeats(now, false);
    for (Repeat& r : repeats_) {
        if (r.level == level && r.text == text) {
            ++r.count;
            return;
        }
    }
    Print(level, text);
    // Entries are appended at the back, so the front one was added first. The cap also keeps the
    // linear search above short.
    if (repeats_.size() == kRepeatsTracked) {
        // The oldest goes, its pending count printed first.
        const Repeat& oldest = repeats_.front();
        if (oldest.count > 0) Print(oldest.level, RepeatLine(oldest.count, oldest.text));
        repeats_.erase(repeats_.begin());
    }
    // The count starts at 0 because this occurrence has just been printed.
    repeats_.push_back({level, std::string(text), now, 0});
}

void ConsoleSink::Flush() {
    // Otherwise only the next warning or error, or the destructor, would bring out a pending
    // count.
    if (!repeats_.empty()) ReportRepeats(Clock::Get()->NowNanos(), false);
    std::fflush(out_);
    std::fflush(err_);
}

struct FileSink::Impl {
    FILE* f = nullptr;
};

FileSink::FileSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->f = std::fopen(path.c_str(), "a");
    // A constructed sink therefore has an open file, which Write and Flush rely on without
    // checking.
    if (!impl_->f) throw std::runtime_error("cannot open log file " + path);
}

FileSink::~FileSink() {
    if (impl_->f) std::fclose(impl_->f);
}

void FileSink::Write(LogLevel level, std::string_view text) {
    std::string line = TimeStamp(Clock::Get()->UnixMillis());
    line += Prefix(level);
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), impl_->f);
}

void FileSink::Flush() { std::fflush(impl_->f); }

void MemorySink::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(text)});
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep logging.
std::vector<MemorySink::Line> MemorySink::Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

std::vector<std::string> MemorySink::Texts() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (auto& l : lines_) out.push_back(l.text);
    return out;
}

// Takes no lock here: Count locks mu_, which is not recursive.
bool MemorySink::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

// Counts matching lines, not occurrences within a line; an empty fragment matches every line.
size_t MemorySink::Count(std::string_view fragment) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
        return l.text.find(fragment) != std::string::npos;
    }));
}

void MemorySink::Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

void Log::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(SinksMutex());
    for (auto& s : Sinks()) s->Write(level, text);
}

void Log::Status(std::string_view text) {
    std::lock_guard lock(SinksMutex());
    for (auto& s : Sinks()) s->Status(text);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(SinksMutex());
    Sinks().push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(SinksMutex());
    auto& s = Sinks();
    // Compares by pointer and drops every entry for this sink, even if it was added twice; an
    // unknown sink changes nothing.
    s.erase(std::remove(s.begin(), s.end(), sink), s.end());
}

void Log::ClearSinks() {
    std::lock_guard lock(SinksMutex());
    Sinks().clear();
}

void Log::Flush() {
    std::lock_guard lock(SinksMutex());
    for (auto& s : Sinks()) s->Flush();
}

}  // namespace mv
