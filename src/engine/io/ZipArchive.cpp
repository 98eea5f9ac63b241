/*
 * Opens a ZIP archive through libzip from a path or from memory and copies its entry table into
 * entries_ once, in Load. Both ways of opening return an archive only after Load succeeded. Data
 * is read later by entry index: OpenEntry gives a Reader for pieces, and ReadEntry loops over one
 * to collect the whole. A Reader works through the archive's handle, so use it while the archive
 * lives.
 */
#include "engine/io/ZipArchive.h"

#include <sys/stat.h>
#include <zip.h>

namespace mv {

namespace {

zip_t* Z(void* p) { return static_cast<zip_t*>(p); }

std::string ZipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied into a string first, because the text belongs to `e` and goes with zip_error_fini.
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

constexpr uint32_t kDosDirectory = 0x10;

}  // namespace

ZipArchive::~ZipArchive() {
    // Closes without writing anything. buffer_ is destroyed after this body, so the bytes outlast
    // the handle that reads them.
    if (zip_) zip_discard(Z(zip_));
}

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& path, std::string* error) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        if (error) *error = path + ": " + ZipErrorText(code);
        return nullptr;
    }
    std::unique_ptr<ZipArchive> a(new ZipArchive);
    a->zip_ = z;
    // zip_ is already set, so on failure the archive's destructor closes the handle.
    if (!a->Load(error)) return nullptr;
    return a;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenBuffer(std::string data, std::string* error) {
    std::unique_ptr<ZipArchive> a(new ZipArchive);
    a->buffer_ = std::make_unique<std::string>(std::move(data));
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the bytes. It reads them in place, so buffer_ must stay
    // unchanged as long as the archive is open.
    zip_source_t* src = zip_source_buffer_create(a->buffer_->data(), a->buffer_->size(), 0, &err);
    if (!src) {
        if (error) *error = zip_error_strerror(&err);
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        if (error) *error = zip_error_strerror(&err);
        zip_error_fini(&err);
        // A successful open takes over the source; only after a failed one is it still ours to
        // free.
        zip_source_free(src);
        return nullptr;
    }
    zip_error_fini(&err);
    a->zip_ = z;
    if (!a->Load(error)) return nullptr;
    return a;
}

bool ZipArchive::Load(std::string* error) {
    zip_int64_t n = zip_get_num_entries(Z(zip_), 0);
    if (n < 0) {
        if (error) *error = "cannot count the archive's entries";
        return false;
    }
    entries_.reserve(static_cast<size_t>(n));
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(Z(zip_), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            if (error) *error = "unreadable entry " + std::to_string(i) + ": " + zip_strerror(Z(zip_));
            return false;
        }
        ZipEntry e;
        e.index = static_cast<uint64_t>(i);
        e.name = st.name;
        // A size of 0 can also mean that the archive states none.
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.isDir = !e.name.empty() && e.name.back() == '/';
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(Z(zip_), e.index, 0, &opsys, &attr) == 0) {
            if (opsys == ZIP_OPSYS_UNIX) {
                // Unix archives keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF,
                // octal 120777, a symbolic link.
                mode_t mode = static_cast<mode_t>(attr >> 16);
                e.isSymlink = S_ISLNK(mode);
                if (S_ISDIR(mode)) e.isDir = true;
            } else if (opsys == ZIP_OPSYS_DOS && (attr & kDosDirectory)) {
                e.isDir = true;
            }
        }
        entries_.push_back(std::move(e));
    }
    return true;
}

ZipArchive::Reader::~Reader() {
    if (file_) zip_fclose(static_cast<zip_file_t*>(file_));
}

int64_t ZipArchive::Reader::Read(void* buf, size_t len) {
    zip_int64_t n = zip_fread(static_cast<zip_file_t*>(file_), buf, len);
    if (n < 0) {
        const char* msg = zip_file_strerror(static_cast<zip_file_t*>(file_));
        error_ = msg ? msg : "read error";
        return -1;
    }
    return n;
}

std::unique_ptr<ZipArchive::Reader> ZipArchive::OpenEntry(uint64_t index, std::string* error) {
    zip_file_t* f = zip_fopen_index(Z(zip_), index, 0);
    if (!f) {
        if (error) *error = zip_strerror(Z(zip_));
        return nullptr;
    }
    return std::unique_ptr<Reader>(new Reader(f));
}

// `out` is emptied at the start and again on a failed read, so a partial entry is never left in
// it.
bool ZipArchive::ReadEntry(uint64_t index, std::string& out, std::string* error) {
    out.clear();
    auto r = OpenEntry(index, error);
    if (!r) return false;
    char buf[65536];
    for (;;) {
        int64_t n = r->Read(buf, sizeof buf);
        if (n < 0) {
            if (error) *error = r->Error();
            out.clear();
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace mv
