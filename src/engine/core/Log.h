#pragma once
// The engine log: every line goes to every attached sink, on any thread.
#include <functional>
#include <memory>
#include <mutex>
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
};

// Terminal output; colour tags become ANSI colours when the stream is a tty.
class ConsoleSink : public LogSink {
public:
    explicit ConsoleSink(bool toStderr = false);
    void Write(LogLevel level, std::string_view text) override;
    void Flush() override;
private:
    bool stderr_;
    bool colour_;
};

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
