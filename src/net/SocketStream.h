#pragma once
// A linear byte buffer: one outgoing frame while it is built, or one received chunk.
// Writes never grow the buffer; InitStream sizes it first.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mv {

class SocketStream {
public:
    SocketStream() = default;
    explicit SocketStream(int32_t size) { InitStream(size); }

    // A size of 0 or less leaves the stream without a buffer.
    void InitStream(int32_t size);

    // Each write throws std::out_of_range when the buffer has no room left.
    void WriteInt(int32_t value);
    void WriteShort(int32_t value);  // low 16 bits
    void WriteByte(int32_t value);   // low 8 bits
    void WriteString(std::string_view text);  // the bytes, no prefix, no terminator
    void WriteBytes(const uint8_t* data, size_t n);

    // Complement bytes [0, _pos) in place; the same operation under two names.
    void Encode() { Complement(_buf.data(), static_cast<size_t>(_pos)); }
    void Decode() { Complement(_buf.data(), static_cast<size_t>(_pos)); }

    uint8_t* srcBuf() { return _buf.data(); }
    const uint8_t* srcBuf() const { return _buf.data(); }
    int32_t position() const { return _pos; }
    void SetPosition(int32_t pos);  // clamped to [0, Length]
    int32_t Length() const { return static_cast<int32_t>(_buf.size()); }
    bool HasBuffer() const { return !_buf.empty(); }

    // Bitwise complement of every byte; word-wise so it runs near memory speed.
    static void Complement(uint8_t* data, size_t n);

private:
    void Need(size_t n) const;

    std::vector<uint8_t> _buf;
    int32_t _pos = 0;
};

}  // namespace mv
