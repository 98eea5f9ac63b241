#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace mv {

namespace {
std::mutex& SinksMutex() { static std::mutex m; return m; }
std::vector<std::shared_ptr<LogSink>>& Sinks() { static std::vector<std::shared_ptr<LogSink>> s; return s; }

const char* Prefix(LogLevel l) {
    switch (l) {
        case LogLevel::Warning: return "[warning] ";
        case LogLevel::Error: return "[error] ";
        default: return "";
    }
}

// Renders "<color=red>x</color>" as ANSI colour; unknown names are left as they are.
std::string Colourise(std::string_view text) {
    static const std::pair<std::string_view, std::string_view> kColours[] = {
        {"red", "\x1b[31m"}, {"green", "\x1b[32m"}, {"yellow", "\x1b[33m"},
        {"blue", "\x1b[34m"}, {"magenta", "\x1b[35m"}, {"cyan", "\x1b[36m"},
        {"white", "\x1b[37m"}, {"grey", "\x1b[90m"}, {"gray", "\x1b[90m"}};
    std::string out;
    out.reserve(text.size() + 16);
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 7, "<color=") == 0) {
            size_t end = text.find('>', i);
            if (end != std::string_view::npos) {
                std::string_view name = text.substr(i + 7, end - i - 7);
                auto it = std::find_if(std::begin(kColours), std::end(kColours),
                                       [&](auto& c) { return c.first == name; });
                if (it != std::end(kColours)) {
                    out += it->second;
                    i = end + 1;
                    continue;
                }
            }
        } else if (text.compare(i, 8, "</color>") == 0) {
            out += "\x1b[0m";
            i += 8;
            continue;
        }
        out += text[i++];
    }
    return out;
}
}  // namespace

ConsoleSink::ConsoleSink(bool toStderr)
    : stderr_(toStderr), colour_(isatty(toStderr ? 2 : 1) != 0) {}

void ConsoleSink::Write(LogLevel level, std::string_view text) {
    FILE* f = stderr_ ? stderr : stdout;
    std::string line = Prefix(level);
    line += colour_ ? Colourise(text) : std::string(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
}

void ConsoleSink::Flush() { std::fflush(stderr_ ? stderr : stdout); }

struct FileSink::Impl {
    FILE* f = nullptr;
};

FileSink::FileSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->f = std::fopen(path.c_str(), "a");
    if (!impl_->f) throw std::runtime_error("cannot open log file " + path);
}

FileSink::~FileSink() {
    if (impl_->f) std::fclose(impl_->f);
}

void FileSink::Write(LogLevel level, std::string_view text) {
    std::string line = Prefix(level);
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), impl_->f);
}

void FileSink::Flush() { std::fflush(impl_->f); }

void MemorySink::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(text)});
}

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

bool MemorySink::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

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

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(SinksMutex());
    Sinks().push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(SinksMutex());
    auto& s = Sinks();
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
