/*
 * Computes MD5 digests through OpenSSL's EVP interface and returns them as hex text. Each object
 * owns one digest context: Update feeds it, and FinalHex closes the digest and restarts the
 * context, so the object can take a new message. The static helpers run a local Md5 over a buffer,
 * a string or a file and finish through FinalHex.
 */
#include "engine/io/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mv {

struct Md5::Ctx {
    EVP_MD_CTX* md = nullptr;
};

namespace {

void Restart(EVP_MD_CTX* md) {
    if (EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) throw std::runtime_error("EVP_DigestInit_ex(md5) failed");
}

std::string Hex(const unsigned char* bytes, unsigned len) {
    static const char digits[] = "0123456789abcdef";
    std::string out(static_cast<size_t>(len) * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
        // High nibble first: byte 0x3a puts '3' at 2 * i and 'a' at 2 * i + 1.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return out;
}

}  // namespace

Md5::Md5() : ctx_(std::make_unique<Ctx>()) {
    ctx_->md = EVP_MD_CTX_new();
    if (!ctx_->md) throw std::bad_alloc();
    Restart(ctx_->md);
}

Md5::~Md5() { EVP_MD_CTX_free(ctx_->md); }

void Md5::Update(const void* data, size_t size) {
    // An empty view may carry a null pointer; skipping it leaves the digest as it was.
    if (size) EVP_DigestUpdate(ctx_->md, data, size);
}

std::string Md5::FinalHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    // OpenSSL sets this to the digest's length, 16 bytes for MD5, which Hex turns into 32 digits.
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_->md, out, &len);
    Restart(ctx_->md);
    return Hex(out, len);
}

std::string Md5::OfBuffer(std::span<const uint8_t> data) {
    Md5 m;
    m.Update(data.data(), data.size());
    return m.FinalHex();
}

std::string Md5::OfString(std::string_view text) {
    Md5 m;
    m.Update(text.data(), text.size());
    return m.FinalHex();
}

std::optional<std::string> Md5::OfFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Large reads keep the syscall count low; the digest itself is the bottleneck.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr size_t kChunk = 256 * 1024;
    std::vector<unsigned char> buf(kChunk);
    Md5 m;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built before the close, which could overwrite errno.
            if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // A read may return less than a full chunk; bytes past n are left over from earlier
        // rounds.
        m.Update(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return m.FinalHex();
}

}  // namespace mv
