/*
 * Collects entries in memory through chained calls and turns them into an archive on Write, which
 * leaves the list intact and can be repeated. ToBuffer goes through a temporary file and gives an
 * empty string on failure.
 */
#include "support/ZipBuilder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mv::test {

ZipBuilder& ZipBuilder::File(std::string name, std::string data, bool store) {
    entries_.push_back({Kind::File, std::move(name), std::move(data), store});
    return *this;
}

ZipBuilder& ZipBuilder::Dir(std::string name) {
    entries_.push_back({Kind::Dir, std::move(name), {}});
    return *this;
}

ZipBuilder& ZipBuilder::Symlink(std::string name, std::string target) {
    entries_.push_back({Kind::Symlink, std::move(name), std::move(target)});
    return *this;
}

bool ZipBuilder::Write(const std::string& path) const {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const Entry& e : entries_) {
        // libzip does not copy or free this data and reads it only in zip_close, so entries_ must
        // stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        if (!src) {
            zip_discard(z);
            return false;
        }
        // The raw flag keeps the name's bytes as given; a repeated name replaces the earlier
        // entry.
        zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // The archive owns the source only after a successful add.
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        auto i = static_cast<zip_uint64_t>(idx);
        mode_t mode = e.kind == Kind::Dir ? (S_IFDIR | 0755) : e.kind == Kind::Symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        // Unix modes sit in the upper 16 bits: a plain file's 0100644 (0x81A4) becomes 0x81A40000.
        // The type bits are what make an entry a symbolic link, with its target as the data.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16);
        // One fixed time (1980-01-01), so the same entries give the same bytes.
        zip_file_set_dostime(z, i, 0, (1 << 5) | 1, 0);
        if (e.store || e.kind != Kind::File) zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
    }
    // The file is written here, so output errors show up only now.
    return zip_close(z) == 0;
}

std::string ZipBuilder::ToBuffer() const {
    char tmpl[] = "/tmp/mv_zipbuilder_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return {};
    close(fd);
    std::string out;
    if (Write(tmpl)) {
        std::ifstream in(tmpl, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        out = ss.str();
    }
    std::remove(tmpl);
    return out;
}

}  // namespace mv::test
