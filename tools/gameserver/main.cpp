// mv-gameserver: a development game server for script authors and tests. It speaks
// the client's frame byte for byte (built and parsed with src/net), answers every
// message, sends heartbeats and pushes, and can misbehave on purpose.
//
// One thread, one poll loop; every timer (heartbeats, pushes, delayed answers,
// packed writes) is a deadline checked by that loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/io/Inflate.h"
#include "net/FrameBuilder.h"
#include "net/FrameParser.h"
#include "net/SocketStream.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Zero switches off the timers and the counted misbehaviours. compressMin needs -1 for off,
// because 0 is a real setting there: it compresses even an empty body.
struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string answer = "echo";  // echo | json | none
    int errorCode = 0;
    long heartbeatMs = 0;
    long pushMs = 0;
    int pushModule = 9;
    int pushMsg = 1;
    std::string pushBody = "{\"push\":true}";
    long compressMin = -1;  // compress answers whose body has at least this many bytes
    long dropAfter = 0;     // close a connection after answering this many frames
    long dupEvery = 0;      // send every Nth answer twice
    bool split = false;     // write frames in pieces of 1 to 3 bytes
    long pack = 0;          // gather this many frames into one write
    long packWaitMs = 20;   // ... or whatever is gathered after this long
    long delayMs = 0;       // hold each answer back this long
    long badLengthAfter = 0;  // after this many answers send a frame with a broken length field
    bool verbose = false;
};

struct OptionDoc {
    const char* name;
    const char* arg;
    const char* help;
};

// Feeds the help text only. ParseArgs compares the names by itself, so a new option has to be
// added in both places.
const OptionDoc kDocs[] = {
    {"--host", "ADDR", "address to listen on (default 127.0.0.1)"},
    {"--port", "N", "port to listen on; 0 picks a free one (default 0)"},
    {"--answer", "MODE", "echo: same module/message/number, body echoed (default); json: same header, body "
                         "{\"module\":M,\"msg\":S,\"sn\":N,\"echo\":BODY}; none: never answer"},
    {"--error-code", "N", "error code written into every answer (default 0)"},
    {"--heartbeat-ms", "N", "send a heartbeat (module 0, message 10, number 0) to every client every N ms"},
    {"--push-ms", "N", "send a server push (number 0) to every client every N ms"},
    {"--push-module", "M", "module id of pushes (default 9)"},
    {"--push-msg", "S", "message id of pushes (default 1)"},
    {"--push-body", "TEXT", "body of pushes (default {\"push\":true})"},
    {"--compress", "", "compress every answer and push (compression byte 1, zlib body)"},
    {"--compress-min", "N", "compress answers and pushes whose body has at least N bytes"},
    {"--drop-after", "K", "close a connection right after its K-th answer"},
    {"--dup-every", "N", "send every N-th answer twice"},
    {"--split", "", "write every frame in pieces of 1 to 3 bytes, one write call each"},
    {"--pack", "N", "gather N frames into one write call"},
    {"--pack-wait-ms", "N", "with --pack, write what is gathered after N ms (default 20)"},
    {"--delay-ms", "N", "hold each answer back N ms"},
    {"--bad-length-after", "K", "after the K-th answer send a frame whose length field is 3"},
    {"--verbose", "", "log every frame to stderr"},
    {"--help", "", "show this text"},
};

void PrintHelp() {
    std::printf(
        "usage: mv-gameserver [options]\n"
        "A development game server speaking the client's frame protocol (14-byte header, every byte\n"
        "complemented). Prints \"listening HOST:PORT\" as its first line, then serves until SIGINT/SIGTERM.\n\n");
    for (auto& d : kDocs) {
        std::string left = std::string(d.name) + (d.arg[0] ? std::string(" ") + d.arg : "");
        std::printf("  %-24s %s\n", left.c_str(), d.help);
    }
}

// Takes the string only if strtol used it up to its end: "12x" stops at the x and is refused, an
// empty string leaves end at s, and an overflow sets errno. On refusal out keeps its value.
bool ParseLong(const char* s, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || !end || *end || end == s) return false;
    out = v;
    return true;
}

// Returns 0 to go on, 1 for --help, -1 for a refused command line.
int ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Reads the argument after the option and steps i over it only on success. The bound is
        // checked after out is written, so a refused number may already be stored; ParseArgs then
        // returns -1 and the options are not used.
        auto value = [&](long& out, long min) {
            if (i + 1 >= argc || !ParseLong(argv[i + 1], out) || out < min) {
                std::fprintf(stderr, "mv-gameserver: %s needs a number >= %ld\n", a.c_str(), min);
                return false;
            }
            ++i;
            return true;
        };
        auto text = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mv-gameserver: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        long v = 0;
        bool ok = true;
        if (a == "--help" || a == "-h") return 1;
        else if (a == "--host") ok = text(o.host);
        else if (a == "--port") ok = value(v, 0) && v <= 65535 && (o.port = static_cast<int>(v), true);
        else if (a == "--answer") ok = text(o.answer) && (o.answer == "echo" || o.answer == "json" || o.answer == "none");
        else if (a == "--error-code") ok = value(v, -32768) && v <= 32767 && (o.errorCode = static_cast<int>(v), true);
        else if (a == "--heartbeat-ms") ok = value(o.heartbeatMs, 0);
        else if (a == "--push-ms") ok = value(o.pushMs, 0);
        else if (a == "--push-module") ok = value(v, -32768) && (o.pushModule = static_cast<int>(v), true);
        else if (a == "--push-msg") ok = value(v, -32768) && (o.pushMsg = static_cast<int>(v), true);
        else if (a == "--push-body") ok = text(o.pushBody);
        else if (a == "--compress") o.compressMin = 0;
        else if (a == "--compress-min") ok = value(o.compressMin, 0);
        else if (a == "--drop-after") ok = value(o.dropAfter, 0);
        else if (a == "--dup-every") ok = value(o.dupEvery, 0);
        else if (a == "--split") o.split = true;
        else if (a == "--pack") ok = value(o.pack, 0);
        else if (a == "--pack-wait-ms") ok = value(o.packWaitMs, 1);
        else if (a == "--delay-ms") ok = value(o.delayMs, 0);
        else if (a == "--bad-length-after") ok = value(o.badLengthAfter, 0);
        else if (a == "--verbose") o.verbose = true;
        else {
            std::fprintf(stderr, "mv-gameserver: unknown option %s (see --help)\n", a.c_str());
            return -1;
        }
        if (!ok) {
            std::fprintf(stderr, "mv-gameserver: bad value for %s (see --help)\n", a.c_str());
            return -1;
        }
    }
    return 0;
}

// The handler does nothing but set this flag, which Run tests at the top of each round.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// One connection with its two directions: pending collects input until a frame is whole, while
// packBuf and then writes hold output. Frames pass through packBuf only with --pack.
struct Client {
    int fd = -1;
    int id = 0;
    Bytes pending;  // received bytes, complemented back, not yet a whole frame
    long answers = 0;
    std::deque<Bytes> writes;  // each entry is one write call
    Bytes packBuf;
    long packCount = 0;
    Clock::time_point packSince{};
    // From here on the client gets no new answers or broadcasts. Flush marks it dead once
    // everything queued has been sent.
    bool closeAfterWrites = false;
    // Only a mark. Reap closes and erases at the end of the round, so references and map iterators
    // held by the other methods stay valid until then.
    bool dead = false;
};

// Names its client by id, not by pointer or descriptor: the client may be gone when the time
// comes, and ids are counted up, while the system reuses descriptors.
struct Delayed {
    Clock::time_point at;
    int clientId;
    Bytes frame;
    bool last;  // close the connection after it (drop-after)
};

class Server {
public:
    explicit Server(Options o) : o_(std::move(o)) {}

    bool Listen() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) return Fail("socket");
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(o_.port));
        if (::inet_pton(AF_INET, o_.host.c_str(), &a.sin_addr) != 1) {
            std::fprintf(stderr, "mv-gameserver: --host must be an IPv4 address: %s\n", o_.host.c_str());
            return false;
        }
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return Fail("bind");
        if (::listen(listenFd_, 16) < 0) return Fail("listen");
        // Asks the socket for its address again, since with port 0 the system picks the number at
        // bind. The line printed below carries the real port.
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        std::printf("listening %s:%d\n", o_.host.c_str(), ntohs(a.sin_port));
        // Output to a pipe is buffered in blocks, so a program waiting for this line would not see
        // it without the flush.
        std::fflush(stdout);
        return true;
    }

    void Run() {
        auto now = Clock::now();
        nextHeartbeat_ = now + std::chrono::milliseconds(o_.heartbeatMs);
        nextPush_ = now + std::chrono::milliseconds(o_.pushMs);
        while (!g_stop) {
            std::vector<pollfd> fds;
            fds.push_back({listenFd_, POLLIN, 0});
            for (auto& [id, c] : clients_) {
                // POLLOUT is asked for only while something waits to be written. An idle socket is
                // nearly always writable, and poll would return at once in every round.
                short ev = POLLIN;
                if (!c->writes.empty()) ev |= POLLOUT;
                fds.push_back({c->fd, ev, 0});
            }
            int rc = ::poll(fds.data(), fds.size(), TimeoutMs());
            // An interrupted poll is no failure: the round goes on to the timers, and the loop
            // condition then sees g_stop if the signal was a stop.
            if (rc < 0 && errno != EINTR) break;
            if (rc > 0) {
                // A client accepted here is not in fds yet, so it is first read in the next round.
                if (fds[0].revents & POLLIN) Accept();
                for (size_t i = 1; i < fds.size(); ++i) {
                    Client* c = ByFd(fds[i].fd);
                    if (!c) continue;
                    // Hang-ups and errors go to Read as well, where recv reports them and the
                    // client is marked dead.
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(*c);
                    if (!c->dead && (fds[i].revents & POLLOUT)) Flush(*c);
                }
            }
            // Timers can mark clients dead through Flush, so Reap comes last and clears away all
            // that this round has marked.
            Timers();
            Reap();
        }
        for (auto& [id, c] : clients_) ::close(c->fd);
        ::close(listenFd_);
    }

private:
    bool Fail(const char* what) {
        std::fprintf(stderr, "mv-gameserver: %s: %s\n", what, std::strerror(errno));
        return false;
    }

    Client* ByFd(int fd) {
        for (auto& [id, c] : clients_)
            if (c->fd == fd) return c.get();
        return nullptr;
    }

    // Time until the nearest deadline, at most 500 ms. A deadline already past gives 0 rather than
    // a negative number, which poll would take as "wait without end". The rounding is downwards,
    // so in the last fraction of a millisecond the loop may turn a few times with 0.
    int TimeoutMs() {
        auto now = Clock::now();
        auto best = now + std::chrono::milliseconds(500);
        if (o_.heartbeatMs > 0) best = std::min(best, nextHeartbeat_);
        if (o_.pushMs > 0) best = std::min(best, nextPush_);
        for (auto& d : delayed_) best = std::min(best, d.at);
        for (auto& [id, c] : clients_)
            if (c->packCount > 0) best = std::min(best, c->packSince + std::chrono::milliseconds(o_.packWaitMs));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(best - now).count();
        return static_cast<int>(std::max<long long>(0, ms));
    }

    void Accept() {
        // Non-blocking, because one slow reader would otherwise hold up send, and with it the only
        // thread and all other clients.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Turns off Nagle's algorithm, which holds small writes back to join them; the little
        // pieces of --split are meant to go out on their own.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->id = ++lastId_;
        if (o_.verbose) std::fprintf(stderr, "client %d connected\n", c->id);
        clients_[c->id] = std::move(c);
    }

    // Frames of any length the 32-bit length field allows: the client's receive ring
    // bounds what it can take, not what it may send.
    static bool TakeFrames(Bytes& pending, std::vector<mv::ReceivedItem>& items, std::string* error) {
        // Bytes used up by whole frames. They are erased in one go after the loop, so that a read
        // with many frames does not move the rest each time.
        size_t at = 0;
        bool ok = true;
        while (pending.size() - at >= 4) {
            const uint8_t* p = pending.data() + at;
            // The length is little-endian and counts the whole frame with its 14-byte header: 20
            // means a body of 6 bytes. Read as signed, a value with the top bit set turns negative
            // and fails the check below.
            int64_t len = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
            if (len < 14) {
                *error = "frame length " + std::to_string(len) + " below 14";
                ok = false;
                break;
            }
            if (pending.size() - at < static_cast<size_t>(len)) break;  // the rest comes later
            std::string body(reinterpret_cast<const char*>(p) + 14, static_cast<size_t>(len - 14));
            // The record starts after the 4 length bytes, hence p + 4. The inflate limit is handed
            // on so that a small compressed body cannot grow without bound.
            if (!mv::FrameParser::TakeRecord(p + 4, std::move(body), mv::kDefaultInflateLimit, items, error)) {
                ok = false;
                break;
            }
            at += static_cast<size_t>(len);
        }
        // Runs on failure too: frames before the broken one are already in items. With two frames
        // of 20 bytes and 7 bytes of a third, 40 are erased and 7 wait for the next read.
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
        return ok;
    }

    void Read(Client& c) {
        uint8_t chunk[4096];
        // One read of up to 4096 bytes per round. If more is waiting, the next poll reports the
        // socket as readable again, so no client can keep the others waiting.
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // Zero is the peer's orderly close, a negative value a real error; both end the
        // connection.
        if (n <= 0) {
            if (o_.verbose) std::fprintf(stderr, "client %d closed\n", c.id);
            c.dead = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) c.pending.push_back(static_cast<uint8_t>(~chunk[i]));
        std::vector<mv::ReceivedItem> items;
        std::string error;
        bool ok = TakeFrames(c.pending, items, &error);
        // Comes before the check of ok, so messages that arrived whole ahead of a broken frame are
        // still answered.
        for (auto& item : items) {
            if (auto* r = std::get_if<mv::Response>(&item)) Answer(c, *r);
            // A client's heartbeat (module 0, message 10) needs no answer.
        }
        if (!ok) {
            std::fprintf(stderr, "client %d sent a broken stream: %s\n", c.id, error.c_str());
            c.dead = true;
        }
    }

    // Builds one outgoing frame, ready to send: nothing later complements its bytes. Compression
    // goes by the size of the plain body and includes the limit, so with --compress-min 100 a body
    // of 100 bytes is compressed and one of 99 is not.
    Bytes Frame(int sn, int err, int module, int msg, const std::string& body) {
        int compression = 0;
        const std::string* out = &body;
        std::string z;
        if (o_.compressMin >= 0 && static_cast<long>(body.size()) >= o_.compressMin) {
            z = mv::Deflate(body);
            out = &z;
            compression = 1;
        }
        auto s = mv::FrameBuilder::Build(4, compression, sn, err, module, msg, *out);
        return Bytes(s.srcBuf(), s.srcBuf() + s.position());
    }

    void Answer(Client& c, const mv::Response& r) {
        if (o_.verbose)
            std::fprintf(stderr, "client %d: module %d message %d number %d body %s\n", c.id, r.MainId, r.SubId,
                         r.MsgIndex, r.Datas.c_str());
        // The second test matters when one read brings several messages: those behind the last
        // allowed answer are ignored.
        if (o_.answer == "none" || c.closeAfterWrites) return;
        std::string body = r.Datas;
        if (o_.answer == "json")
            body = nlohmann::json{{"module", r.MainId}, {"msg", r.SubId}, {"sn", r.MsgIndex}, {"echo", r.Datas}}.dump();
        Bytes frame = Frame(r.MsgIndex, o_.errorCode, r.MainId, r.SubId, body);
        // Counts answers, not frames, so a duplicate or a broken frame does not shift the
        // counters. With --dup-every 3, answers 3, 6 and 9 go out twice.
        ++c.answers;
        bool dup = o_.dupEvery > 0 && c.answers % o_.dupEvery == 0;
        bool last = o_.dropAfter > 0 && c.answers >= o_.dropAfter;
        bool bad = o_.badLengthAfter > 0 && c.answers == o_.badLengthAfter;
        std::vector<Bytes> frames{frame};
        if (dup) frames.push_back(frame);
        if (bad) {
            // This frame has 14 + 6 = 20 bytes uncompressed, so the upper three length bytes stand
            // for zero and changing the lowest one is enough. It is written complemented, like the
            // rest of the frame.
            Bytes b = Frame(0, 0, 1, 1, "broken");
            b[0] = static_cast<uint8_t>(~3);  // length 3: below the header size
            frames.push_back(b);
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            // Only the final frame of the group closes the connection, so the duplicate and the
            // broken frame still get out before it.
            bool closeNow = last && i + 1 == frames.size();
            if (o_.delayMs > 0)
                delayed_.push_back({Clock::now() + std::chrono::milliseconds(o_.delayMs), c.id, frames[i], closeNow});
            else
                Queue(c, std::move(frames[i]), closeNow);
        }
        // With a delay the flag stays down for now: the held answer still has to pass, and Queue
        // raises the flag when that answer's turn comes.
        if (last) c.closeAfterWrites = o_.delayMs == 0;
    }

    // Puts one frame on a client's way out, honouring --split and --pack.
    void Queue(Client& c, Bytes frame, bool closeAfter) {
        // 0 and 1 both mean no gathering.
        if (o_.pack > 1) {
            // The waiting time runs from the first frame gathered, not from the latest, so a
            // steady trickle of frames cannot put the write off.
            if (c.packCount == 0) c.packSince = Clock::now();
            c.packBuf.insert(c.packBuf.end(), frame.begin(), frame.end());
            // With --pack 3 the third frame triggers the write. A closing frame triggers it
            // earlier, as no other frame will come to fill the pack.
            if (++c.packCount >= o_.pack || closeAfter) FlushPack(c);
        } else {
            Emit(c, std::move(frame));
        }
        if (closeAfter) {
            FlushPack(c);
            c.closeAfterWrites = true;
        }
        // Tries to send at once; what the socket does not take stays in writes until poll reports
        // it writable.
        Flush(c);
    }

    void FlushPack(Client& c) {
        if (c.packCount == 0) return;
        Emit(c, std::move(c.packBuf));
        // A moved-from vector has no promised content, so it is cleared before the next pack is
        // gathered.
        c.packBuf.clear();
        c.packCount = 0;
    }

    void Emit(Client& c, Bytes bytes) {
        if (!o_.split) {
            c.writes.push_back(std::move(bytes));
            return;
        }
        size_t at = 0;
        while (at < bytes.size()) {
            // The piece size cycles through 1, 2, 3, and the counter runs on across frames and
            // clients. From a fresh counter, 10 bytes become pieces of 1, 2, 3, 1, 2 and 1, the
            // last cut to what is left. Together with --pack it is the gathered buffer that is
            // cut.
            size_t n = std::min<size_t>(1 + static_cast<size_t>(splitState_++ % 3), bytes.size() - at);
            c.writes.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
            at += n;
        }
    }

    void Flush(Client& c) {
        while (!c.writes.empty()) {
            Bytes& w = c.writes.front();
            ssize_t n = ::send(c.fd, w.data(), w.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                c.dead = true;
                return;
            }
            // A partial write keeps its remainder at the front, so the byte order holds, and waits
            // for the next POLLOUT.
            if (static_cast<size_t>(n) < w.size()) {
                w.erase(w.begin(), w.begin() + n);
                return;
            }
            c.writes.pop_front();
        }
        // Reached only when writes is empty. Frames still in packBuf keep the connection open
        // until FlushPack has passed them on.
        if (c.closeAfterWrites && c.packCount == 0) c.dead = true;
    }

    // Queue may mark a client dead in here but erases none, so the loop over the map stays valid.
    // Pushes take the same way out as answers and fill the same packs.
    void Broadcast(int module, int msg, const std::string& body) {
        for (auto& [id, c] : clients_)
            if (!c->dead && !c->closeAfterWrites) Queue(*c, Frame(0, 0, module, msg, body), false);
    }

    void Timers() {
        auto now = Clock::now();
        if (o_.heartbeatMs > 0 && now >= nextHeartbeat_) {
            Broadcast(0, 10, "{}");
            // Counted from now, not from the missed deadline, so a late round leads to one
            // heartbeat and not to a burst of them.
            nextHeartbeat_ = now + std::chrono::milliseconds(o_.heartbeatMs);
        }
        if (o_.pushMs > 0 && now >= nextPush_) {
            Broadcast(o_.pushModule, o_.pushMsg, o_.pushBody);
            nextPush_ = now + std::chrono::milliseconds(o_.pushMs);
        }
        // Goes from oldest to newest, which keeps a client's delayed answers in order. Queue does
        // not touch delayed_, so the iterator survives the call.
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            if (it->at <= now) {
                auto c = clients_.find(it->clientId);
                // An answer whose client has left or is marked dead is dropped.
                if (c != clients_.end() && !c->second->dead) Queue(*c->second, std::move(it->frame), it->last);
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [id, c] : clients_) {
            // Sends a pack that never filled up; without this, its frames would stay back until
            // further traffic came.
            if (c->packCount > 0 && now >= c->packSince + std::chrono::milliseconds(o_.packWaitMs)) {
                FlushPack(*c);
                Flush(*c);
            }
        }
    }

    void Reap() {
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->second->dead) {
                if (o_.verbose) std::fprintf(stderr, "client %d dropped\n", it->first);
                ::shutdown(it->second->fd, SHUT_RDWR);
                ::close(it->second->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }

    Options o_;
    int listenFd_ = -1;
    int lastId_ = 0;
    unsigned splitState_ = 0;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::deque<Delayed> delayed_;
    // Run sets both before its loop; they count only while their interval is above 0.
    Clock::time_point nextHeartbeat_{}, nextPush_{};
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int rc = ParseArgs(argc, argv, o);
    if (rc == 1) {
        PrintHelp();
        return 0;
    }
    if (rc < 0) return 2;
    // Zeroed, so SA_RESTART is off and a signal ends the waiting poll with EINTR. SIGPIPE is
    // ignored below so that writing to a closed peer gives an error, not the end of the process.
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Server server(o);
    if (!server.Listen()) return 1;
    server.Run();
    return 0;
}
