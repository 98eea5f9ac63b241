/*
 * Writes a text report when the process dies of a fatal signal or an uncaught exception.
 * EnableCapture prepares the folder, header, log sink and signal stack before it installs the
 * handlers, so that a crash finds its data ready in static storage. Both handlers lead to
 * WriteReport, and g_crashing lets only the first one write. The report holds the header, raw
 * addresses, names looked up in a forked child and the last log lines; then the process goes on
 * dying. On a later run, PendingReports and LogPending find the files.
 */
#include "platform/CrashReporter.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>

#include "engine/core/Log.h"

namespace mv {

namespace {

constexpr int kLines = 200;
constexpr int kLineLength = 480;
constexpr int kFrames = 64;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler reads is prepared beforehand in static storage.
struct Prepared {
    char header[4096] = {};
    size_t headerLength = 0;
    char folder[2048] = {};  // ends with '/'
    char lines[kLines][kLineLength] = {};
    // The stored lines have no terminating zero, so their lengths are needed to write them out.
    int lengths[kLines] = {};
    // The slot written next; once 200 lines are held, it is also the oldest one.
    int next = 0;
    int count = 0;
};
Prepared g;
std::mutex g_lineMu;
// Shared by the signal and terminate handlers: the abort that ends OnTerminate raises SIGABRT,
// which must not produce a second report.
std::atomic<bool> g_crashing{false};
std::atomic<bool> g_enabled{false};
// Indexed directly by signal number.
struct sigaction g_previous[64];
std::terminate_handler g_previousTerminate = nullptr;

struct Config {
    std::string appId, channel, version, user;
    int delay = 0;
    bool debug = false;
};
// Built on first use, so calls made during static initialization work as well. The crash handler
// does not read these strings, only the header made from them.
Config& C() {
    static Config c;
    return c;
}

// Must run after every change to the settings, because a report shows only this copy. Text beyond
// 4095 bytes is cut off.
void PrepareHeader() {
    const Config& c = C();
    std::string h = "application id: " + c.appId + "\nchannel: " + c.channel + "\nversion: " + c.version +
                    "\nuser: " + c.user + "\n";
    size_t n = std::min(h.size(), sizeof g.header - 1);
    std::memcpy(g.header, h.data(), n);
    g.headerLength = n;
}

// Keeps the last lines of the log for the report.
class RecentLines : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override {
        const char* tag = level == LogLevel::Error ? "[error] " : level == LogLevel::Warning ? "[warning] " : "";
        std::lock_guard lock(g_lineMu);
        char* slot = g.lines[g.next];
        size_t t = std::strlen(tag);
        // Leaves room for the tag and the newline. With "[error] " (8 bytes) at most 480 - 2 - 8 =
        // 470 bytes of text fit, and the stored line is 8 + 470 + 1 = 479 bytes long.
        size_t n = std::min(text.size(), static_cast<size_t>(kLineLength) - 2 - t);
        std::memcpy(slot, tag, t);
        std::memcpy(slot + t, text.data(), n);
        slot[t + n] = '\n';
        g.lengths[g.next] = static_cast<int>(t + n + 1);
        g.next = (g.next + 1) % kLines;
        g.count = std::min(g.count + 1, kLines);
    }
};

// --- async-signal-safe helpers -----------------------------------------------

void Put(int fd, const char* s, size_t n) {
    // write may take only part of the bytes, so the rest is offered again. A failure is dropped
    // silently, as a crashing process has nowhere to report it.
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void Put(int fd, const char* s) { Put(fd, s, std::strlen(s)); }

// Collects the digits from the lowest up, pads with zeros and copies them out reversed: 7 in base
// 10 with width 2 gives "07", and 0 still gives one digit. The result points at the terminating
// zero, so calls can be chained; the buffer must have room for that zero.
char* Digits(char* out, unsigned long long v, int base, int width) {
    char tmp[32];
    int n = 0;
    do {
        tmp[n++] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
        v /= static_cast<unsigned>(base);
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n) *out++ = tmp[--n];
    *out = 0;
    return out;
}

// "YYYYMMDD-HHMMSS" in UTC, from days since the epoch (no libc calls).
void Stamp(char* out) {
    long long t = static_cast<long long>(::time(nullptr));
    long long days = t / 86400, secs = t % 86400;
    // Counts days from 1 March of year 0, so that a leap day falls at the end of its year; 146097
    // days make one 400-year era. Day 0 gives z = 719468, era = 4, doe = 135080, yoe = 369, doy =
    // 306 and mp = 10, hence d = 1, m = 1 and y = 1969, which the next step raises to 1970.
    long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before.
    if (m <= 2) ++y;
    char* p = Digits(out, static_cast<unsigned long long>(y), 10, 4);
    p = Digits(p, static_cast<unsigned long long>(m), 10, 2);
    p = Digits(p, static_cast<unsigned long long>(d), 10, 2);
    *p++ = '-';
    p = Digits(p, static_cast<unsigned long long>(secs / 3600), 10, 2);
    p = Digits(p, static_cast<unsigned long long>(secs / 60 % 60), 10, 2);
    Digits(p, static_cast<unsigned long long>(secs % 60), 10, 2);
}

int OpenReport() {
    // The extra 40 bytes hold the 15-character stamp, a suffix up to "-99", ".txt" and the zero.
    char path[sizeof g.folder + 40];
    size_t f = std::strlen(g.folder);
    std::memcpy(path, g.folder, f);
    char stamp[24];
    Stamp(stamp);
    std::memcpy(path + f, stamp, std::strlen(stamp) + 1);
    char* end = path + std::strlen(path);
    for (int i = 0; i < 100; ++i) {
        char* p = end;
        if (i) {
            *p++ = '-';
            p = Digits(p, static_cast<unsigned long long>(i), 10, 1);
        }
        std::memcpy(p, ".txt", 5);
        // O_EXCL refuses a name that is taken, so an earlier report of the same second is never
        // overwritten; the next try adds "-1", then "-2", up to "-99". Errors other than EEXIST
        // end the search at once.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Symbolize needs the flag: a return address may already belong to the next source line or
// function, while a faulting address must be looked up unchanged.
struct Frame {
    unw_word_t ip;
    bool exact;  // the faulting instruction itself, not a return address
};

// The frames from the one that crashed outwards: the handler's own frames and the
// signal trampoline are left out.
int CollectFrames(Frame* out, int max) {
    unw_context_t ctx;
    unw_cursor_t cur;
    if (unw_getcontext(&ctx) != 0 || unw_init_local(&cur, &ctx) != 0) return 0;
    int n = 0;
    while (n < max) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cur, UNW_REG_IP, &ip) != 0) break;
        // libunwind flags the interrupted frame (its IP is the faulting instruction):
        // what came before it is the handler's own.
        bool interrupted = unw_is_signal_frame(&cur) > 0;
        // Starting over at the interrupted frame discards the handler's frames collected so far.
        // On the terminate path there is no such frame, so the list begins with the reporter's own
        // calls.
        if (interrupted) n = 0;
        bool exact = interrupted || n == 0;
        out[n++] = {ip, exact};
        // Zero means the outermost frame was reached, a negative value that unwinding failed; the
        // frames found so far are kept either way.
        if (unw_step(&cur) <= 0) break;
    }
    return n;
}

// In a forked child: names and source lines of the frames, appended to the report.
void Symbolize(int fd, const Frame* frames, int n) {
    Dwfl_Callbacks cb{};
    char* debuginfoPath = nullptr;
    cb.find_elf = dwfl_linux_proc_find_elf;
    cb.find_debuginfo = dwfl_standard_find_debuginfo;
    cb.debuginfo_path = &debuginfoPath;
    Dwfl* dwfl = dwfl_begin(&cb);
    if (!dwfl) return;
    // The process id is the child's own. Its memory map was copied by the fork, so the parent's
    // addresses resolve in it unchanged.
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        dwfl_end(dwfl);
        return;
    }
    Put(fd, "\nstack (symbolized):\n");
    for (int i = 0; i < n; ++i) {
        // Return addresses point past the call; look up the call itself.
        Dwarf_Addr addr = static_cast<Dwarf_Addr>(frames[i].ip) - (frames[i].exact ? 0 : 1);
        Dwfl_Module* mod = dwfl_addrmodule(dwfl, addr);
        const char* name = mod ? dwfl_module_addrname(mod, addr) : nullptr;
        int status = -1;
        char* demangled = name ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
        char num[24];
        Digits(num, static_cast<unsigned long long>(i), 10, 2);
        Put(fd, "#");
        Put(fd, num);
        Put(fd, " ");
        Put(fd, status == 0 && demangled ? demangled : name ? name : "??");
        std::free(demangled);
        if (Dwfl_Line* line = mod ? dwfl_module_getsrc(mod, addr) : nullptr) {
            int lineNo = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
                Put(fd, " (");
                Put(fd, file);
                Put(fd, ":");
                Digits(num, static_cast<unsigned long long>(lineNo), 10, 1);
                Put(fd, num);
                Put(fd, ")");
            }
        }
        Put(fd, "\n");
    }
    dwfl_end(dwfl);
}

// The parts that need least come first: reason, header and addresses are in the file before the
// riskier symbol lookup starts. Without a report file nothing is written, and the handlers still
// end the process.
void WriteReport(const char* what, const char* detail) {
    int fd = OpenReport();
    if (fd < 0) return;
    Put(fd, "Mistvale crash report\n");
    Put(fd, what);
    if (detail) {
        Put(fd, ": ");
        Put(fd, detail);
    }
    Put(fd, "\n");
    Put(fd, g.header, g.headerLength);

    Frame frames[kFrames];
    int n = CollectFrames(frames, kFrames);
    Put(fd, "\nstack (addresses):\n");
    for (int i = 0; i < n; ++i) {
        char num[40];
        Put(fd, "#");
        Digits(num, static_cast<unsigned long long>(i), 10, 2);
        Put(fd, num);
        Put(fd, " 0x");
        Digits(num, static_cast<unsigned long long>(frames[i].ip), 16, 1);
        Put(fd, num);
        Put(fd, "\n");
    }
    // The lookup allocates memory and takes locks, which can hang or crash in a damaged process,
    // so it runs in a child. The child inherits the descriptor with its file offset, so its text
    // follows the addresses, and the parent waits before it writes on. If fork fails, only the
    // symbolized part is left out.
    pid_t child = ::fork();
    if (child == 0) {
        // A crash during the lookup should end the child plainly, so that the parent sees the
        // signal in the wait status, instead of entering the handler again.
        for (int sig : kSignals) ::signal(sig, SIG_DFL);
        Symbolize(fd, frames, n);
        ::_exit(0);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status)) {
            char num[16];
            Digits(num, static_cast<unsigned long long>(WTERMSIG(status)), 10, 1);
            Put(fd, "(the symbol lookup died of signal ");
            Put(fd, num);
            Put(fd, ")\n");
        }
    }
    Put(fd, "\nlast log lines:\n");
    // A crash inside the log leaves the lock held: read without it then.
    bool locked = g_lineMu.try_lock();
    // Finds the oldest line. With next = 5 and 5 lines held it is (5 - 5 + 200) % 200 = 0; with
    // all 200 held it is slot 5, the one due to be overwritten.
    int first = (g.next - g.count + kLines) % kLines;
    for (int i = 0; i < g.count; ++i) {
        int k = (first + i) % kLines;
        Put(fd, g.lines[k], static_cast<size_t>(g.lengths[k]));
    }
    // Unlock only what try_lock obtained; otherwise the mutex belongs to another holder.
    if (locked) g_lineMu.unlock();
    ::fsync(fd);
    ::close(fd);
}

// A second fatal signal skips the report and goes straight to the previous disposition. The raised
// signal is blocked while its handler runs, so it takes effect when the handler returns.
extern "C" void OnFatalSignal(int sig, siginfo_t*, void*) {
    if (!g_crashing.exchange(true)) {
        char num[16];
        Digits(num, static_cast<unsigned long long>(sig), 10, 1);
        char what[64] = "signal: ";
        std::strcat(what, num);
        std::strcat(what, " (");
        std::strcat(what, SignalName(sig));
        std::strcat(what, ")");
        WriteReport(what, nullptr);
    }
    // Die as the process would have: the previous disposition, raised again.
    ::sigaction(sig, &g_previous[sig], nullptr);
    ::raise(sig);
}

// Runs as an ordinary call, not inside a signal handler, so strings and exceptions can be used
// here. Rethrowing is the way to reach the text of the current exception; there is none when
// terminate was called for another reason.
void OnTerminate() {
    if (!g_crashing.exchange(true)) {
        std::string detail = "(no exception)";
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                detail = ex.what();
            } catch (...) {
                detail = "(not a std::exception)";
            }
        }
        WriteReport("uncaught exception", detail.c_str());
    }
    if (g_previousTerminate) g_previousTerminate();
    // Reached when there is no previous handler or it returned, since a terminate handler must not
    // return.
    std::abort();
}

}  // namespace

void CrashReporter::Init(const std::string& appId, const std::string& channel, const std::string& version,
                         const std::string& user, int delay, bool debug) {
    Config& c = C();
    c.appId = appId;
    c.debug = debug;
    // Configure rebuilds the header, so the application id has to be stored before this call.
    Configure(channel, version, user, delay);
}

void CrashReporter::Configure(const std::string& channel, const std::string& version, const std::string& user,
                              int delay) {
    Config& c = C();
    c.channel = channel;
    c.version = version;
    c.user = user;
    c.delay = delay;
    PrepareHeader();
}

void CrashReporter::SetUser(const std::string& user) {
    C().user = user;
    PrepareHeader();
}

// May be called again to change the folder; the sink, stack and handlers are set up only the first
// time. If the folder cannot be used, the call logs it and leaves the current state alone.
void CrashReporter::EnableCapture(const std::string& persistentFolder) {
    std::string folder = persistentFolder + "/crash/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The path must be shorter than the array, because its terminating zero is copied too.
    if (ec || folder.size() >= sizeof g.folder) {
        LogError("CrashReporter: cannot use " + folder + (ec ? ": " + ec.message() : std::string(": path too long")));
        return;
    }
    std::memcpy(g.folder, folder.c_str(), folder.size() + 1);
    PrepareHeader();
    if (g_enabled.exchange(true)) return;
    static auto recent = std::make_shared<RecentLines>();
    Log::AddSink(recent);
    // The handler runs on a stack of its own, so a stack overflow can still be
    // reported; the symbol lookup runs on it too and needs room. A guard page
    // below turns an overrun into a clean fault instead of damage.
    constexpr size_t kGuard = 4096, kStack = 1 << 20;
    // The stack grows downwards, so the guard page sits at the low end and the usable megabyte
    // starts just above it. If the mapping fails, the handlers are still installed and run on the
    // normal stack.
    void* mem = ::mmap(nullptr, kGuard + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem != MAP_FAILED) {
        ::mprotect(mem, kGuard, PROT_NONE);
        stack_t ss{};
        ss.ss_sp = static_cast<char*>(mem) + kGuard;
        ss.ss_size = kStack;
        ::sigaltstack(&ss, nullptr);
    }
    // Installed after the folder, header and stack are in place, because a signal may arrive right
    // after the first sigaction. The old actions are kept for OnFatalSignal to restore.
    for (int sig : kSignals) {
        struct sigaction sa{};
        sa.sa_sigaction = OnFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, &g_previous[sig]);
    }
    g_previousTerminate = std::set_terminate(OnTerminate);
    LogInfo("CrashReporter: capturing crashes into " + folder);
}

bool CrashReporter::CaptureEnabled() { return g_enabled.load(); }

// A missing folder sets the error code, so the loop does not run and the list comes back empty.
std::vector<std::string> CrashReporter::PendingReports(const std::string& persistentFolder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(persistentFolder + "/crash", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".txt") out.push_back(it->path().string());
    // File names begin with a fixed-width time stamp, so for reports of different seconds the
    // order of the text is the order in time.
    std::sort(out.begin(), out.end());
    return out;
}

// Takes the last entry as the newest, which relies on the sorting in PendingReports. The reports
// are only counted and named; the files stay where they are.
void CrashReporter::LogPending(const std::string& persistentFolder) {
    auto reports = PendingReports(persistentFolder);
    if (reports.empty()) return;
    LogWarning("CrashReporter: " + std::to_string(reports.size()) + " crash report" +
               (reports.size() == 1 ? " is" : "s are") + " waiting (not uploaded); newest: " + reports.back());
}

}  // namespace mv
