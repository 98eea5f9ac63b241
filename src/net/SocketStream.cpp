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

void SocketStream::Complement(uint8_t* data, size_t n) {
    size_t i = 0;
    // Four independent 64-bit words per step; the compiler turns this into vector code.
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, data + i, sizeof w);
        w[0] = ~w[0];
        w[1] = ~w[1];
        w[2] = ~w[2];
        w[3] = ~w[3];
        std::memcpy(data + i, w, sizeof w);
    }
    for (; i < n; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}

}  // namespace mv
