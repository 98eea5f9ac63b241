/*
 * Keeps bytes in a fixed ring: LoopCopy writes at _end, the Read methods consume from _begin, and
 * GetData looks without consuming. Reads do not check how much is unread, so callers compare with
 * Length() first. Nothing here locks.
 */
#include "net/SocketLoopStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mv {

SocketLoopStream::SocketLoopStream(int32_t capacity) {
    // One slot stays free to tell full from empty, so a capacity of 1 could hold nothing.
    if (capacity < 2) throw std::invalid_argument("SocketLoopStream needs a capacity of 2 or more");
    _buf.assign(static_cast<size_t>(capacity), 0);
}

int32_t SocketLoopStream::Wrap(int64_t i) const {
    int64_t c = Capacity();
    // The remainder of a negative index is negative in C++, hence the added c: with c = 10, -3
    // gives -3, then 7.
    return static_cast<int32_t>(((i % c) + c) % c);
}

void SocketLoopStream::LoopCopy(const uint8_t* bytes, int32_t n) {
    if (n <= 0) return;
    int32_t c = Capacity();
    if (n > c) {  // only the last C bytes can survive anyway
        bytes += n - c;
        _end = Wrap(int64_t{_end} + (n - c));
        n = c;
    }
    // With c = 10, _end = 8 and n = 5, two bytes go to the end, three to the start, and _end
    // becomes 3.
    int32_t first = std::min(n, c - _end);
    std::memcpy(_buf.data() + _end, bytes, static_cast<size_t>(first));
    if (n > first) std::memcpy(_buf.data(), bytes + first, static_cast<size_t>(n - first));
    _end = Wrap(int64_t{_end} + n);
}

void SocketLoopStream::CopyOut(int32_t from, uint8_t* dst, int32_t n) const {
    if (n <= 0) return;
    int32_t c = Capacity();
    int32_t done = 0;
    while (done < n) {  // n may exceed C for a nonsense request; keep wrapping
        int32_t at = Wrap(int64_t{from} + done);
        int32_t run = std::min(n - done, c - at);
        std::memcpy(dst + done, _buf.data() + at, static_cast<size_t>(run));
        done += run;
    }
}

std::vector<uint8_t> SocketLoopStream::GetData(int32_t n) const {
    std::vector<uint8_t> out(static_cast<size_t>(std::max(n, 0)));
    CopyOut(_begin, out.data(), n);
    return out;
}

int32_t SocketLoopStream::ReadInt() {
    uint8_t b[4];
    ReadInto(b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

int32_t SocketLoopStream::ReadShort() {
    uint8_t b[2];
    ReadInto(b, 2);
    // The int16_t cast extends the sign: bytes FF FF read as -1, not 65535.
    return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
}

int32_t SocketLoopStream::ReadByte() {
    uint8_t b = _buf[static_cast<size_t>(_begin)];
    _begin = Wrap(int64_t{_begin} + 1);
    return b;
}

std::vector<uint8_t> SocketLoopStream::ReadDataBlock(int32_t n) {
    std::vector<uint8_t> out = GetData(n);
    _begin = Wrap(int64_t{_begin} + std::max(n, 0));
    return out;
}

void SocketLoopStream::ReadInto(uint8_t* dst, int32_t n) {
    CopyOut(_begin, dst, n);
    _begin = Wrap(int64_t{_begin} + std::max(n, 0));
}

// Bytes stepped back over are intact only if no LoopCopy has reused their space since they were
// read.
void SocketLoopStream::Revert(int32_t n) { _begin = Wrap(int64_t{_begin} - n); }

}  // namespace mv
