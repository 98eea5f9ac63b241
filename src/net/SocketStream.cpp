#include "net/SocketStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mv {

void SocketStream::InitStream(int32_t size) {
    if (size <= 0)
        _buf.clear();
    else
        _buf.assign(static_cast<size_t>(size), 0);
    _pos = 0;
}

void SocketStream::Need(size_t n) const {
    if (static_cast<size_t>(_pos) + n > _buf.size()) throw std::out_of_range("SocketStream write past the end of its buffer");
}

void SocketStream::WriteInt(int32_t value) {
    Need(4);
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) _buf[static_cast<size_t>(_pos++)] = static_cast<uint8_t>(v >> (8 * i));
}

void SocketStream::WriteShort(int32_t value) {
    Need(2);
    auto v = static_cast<uint32_t>(value);
    _buf[static_cast<size_t>(_pos++)] = static_cast<uint8_t>(v);
    _buf[static_cast<size_t>(_pos++)] = static_cast<uint8_t>(v >> 8);
}

void SocketStream::WriteByte(int32_t value) {
    Need(1);
    _buf[static_cast<size_t>(_pos++)] = static_cast<uint8_t>(value);
}

void SocketStream::WriteString(std::string_view text) {
    WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void SocketStream::WriteBytes(const uint8_t* data, size_t n) {
    Need(n);
    if (n) std::memcpy(_buf.data() + _pos, data, n);
    _pos += static_cast<int32_t>(n);
}

void SocketStream::SetPosition(int32_t pos) { _pos = std::clamp(pos, 0, Length()); }

// Where the processor has 32-byte vector registers, a second copy of the loop uses
// them (picked once at load time); the complement is then as fast as a copy.
// Sanitizer builds keep the one plain copy: ThreadSanitizer cannot run the load-time
// pick, which happens before it is set up.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define MV_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define MV_NO_VECTOR_CLONES 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(MV_NO_VECTOR_CLONES)
#define MV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MV_VECTOR_CLONES
#endif

namespace {

MV_VECTOR_CLONES void ComplementBytes(uint8_t* data, size_t n) {
    typedef uint8_t Block __attribute__((vector_size(32)));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Block a, b;
        std::memcpy(&a, data + i, sizeof a);
        std::memcpy(&b, data + i + 32, sizeof b);
        a = ~a;
        b = ~b;
        std::memcpy(data + i, &a, sizeof a);
        std::memcpy(data + i + 32, &b, sizeof b);
    }
    for (; i < n; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}

}  // namespace

void SocketStream::Complement(uint8_t* data, size_t n) { ComplementBytes(data, n); }

}  // namespace mv
