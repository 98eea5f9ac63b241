#pragma once
// The engine log: every line goes to every attached sink, on any thread.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

enum class LogLevel { Info, Warning, Error };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;
    virtual void Flush() {}
    // A line that says how long work is getting on (a download); each call
    // replaces the last. Only consoles show it.
    virtual void Status(std::string_view text) {}
};

// Terminal output: warnings and errors to standard error, the rest to standard
// output. Rich-text colour tags ("<color=red>...</color>") become ANSI colours on a
// terminal and are dropped elsewhere. A warning or error repeated word for word (an
// error in Update every frame) is printed once, then as one count line at most once
// a second (time from the Clock) for as long as it keeps coming.
class ConsoleSink : public LogSink {
public:
    // `colour`: unset = on the streams that are terminals.
    explicit ConsoleSink(std::FILE* out = stdout, std::FILE* err = stderr, std::optional<bool> colour = std::nullopt);
    ~ConsoleSink() override;  // prints the counts still pending
    void Write(LogLevel level, std::string_view text) override;
    void Flush() override;
    // On a terminal one line at the bottom that rewrites itself (log lines print
    // above it); elsewhere a plain line per change.
    void Status(std::string_view text) override;

private:
    struct Repeat {
        LogLevel level;
        std::string text;
        int64_t since;  // start of the current one-second window (Clock nanoseconds)
        long count;     // repeats in that window, not yet printed
    };
    void Print(LogLevel level, std::string_view text);
    // Prints the counts of windows that are over (all of them with `all`) and forgets
    // lines that stopped repeating.
    void ReportRepeats(int64_t now, bool all);

    std::FILE* out_;
    std::FILE* err_;
    bool outTerminal_;
    std::string status_;  // shown at the bottom of a terminal
    bool outColour_;
    bool errColour_;
    std::vector<Repeat> repeats_;
};

// Renders rich-text colour tags as ANSI colours (`ansi`) or drops them.
std::string RenderColourTags(std::string_view text, bool ansi);

// Every line with its local time stamp ("2024-05-01 12:00:00.123"), tags kept.
class FileSink : public LogSink {
public:
    explicit FileSink(const std::string& path);  // appends; throws std::runtime_error when unopenable
    ~FileSink() override;
    void Write(LogLevel level, std::string_view text) override;
    void Flush() override;
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps every line in memory; tests read it.
class MemorySink : public LogSink {
public:
    struct Line { LogLevel level; std::string text; };
    void Write(LogLevel level, std::string_view text) override;
    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(std::string_view fragment) const;
    size_t Count(std::string_view fragment) const;
    void Clear();
private:
    mutable std::mutex mu_;
    std::vector<Line> lines_;
};

class Log {
public:
    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }
    static void Write(LogLevel level, std::string_view text);
    // The status line of long work (see LogSink::Status).
    static void Status(std::string_view text);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    static void ClearSinks();
    static void Flush();
};

// The engine's customary short names.
inline void LogInfo(std::string_view t) { Log::Info(t); }
inline void LogWarning(std::string_view t) { Log::Warning(t); }
inline void LogError(std::string_view t) { Log::Error(t); }

}  // namespace mv
