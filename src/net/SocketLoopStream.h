#pragma once
// The receive ring: received bytes wait here until a whole frame is present.
// Every index step is taken modulo the capacity; a ring holding C bytes would read
// as empty, so at most C - 1 bytes are ever unread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv {

class SocketLoopStream {
public:
    explicit SocketLoopStream(int32_t capacity);

    // Copies n bytes to the ring at _end (wrapping) and advances _end. Callers make
    // sure n <= Free(); more would overwrite unread bytes.
    void LoopCopy(const uint8_t* bytes, int32_t n);

    int32_t Length() const { return (_end + Capacity() - _begin) % Capacity(); }
    int32_t Free() const { return Capacity() - 1 - Length(); }
    int32_t Capacity() const { return static_cast<int32_t>(_buf.size()); }

    std::vector<uint8_t> GetData(int32_t n) const;  // does not move _begin
    int32_t ReadInt();
    int32_t ReadShort();
    int32_t ReadByte();
    std::vector<uint8_t> ReadDataBlock(int32_t n);
    // Reads n bytes into dst and advances _begin (no allocation).
    void ReadInto(uint8_t* dst, int32_t n);
    void Revert(int32_t n);  // moves _begin back, wrapping around the start
    void Reset() { _begin = _end = 0; }

    int32_t Begin() const { return _begin; }
    void SetBegin(int32_t v) { _begin = Wrap(v); }
    int32_t End() const { return _end; }
    void SetEnd(int32_t v) { _end = Wrap(v); }
    const std::vector<uint8_t>& srcBuf() const { return _buf; }

private:
    int32_t Wrap(int64_t i) const;
    void CopyOut(int32_t from, uint8_t* dst, int32_t n) const;

    std::vector<uint8_t> _buf;
    int32_t _begin = 0;
    int32_t _end = 0;
};

}  // namespace mv
