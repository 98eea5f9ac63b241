/*
 * Collects named byte strings in memory and writes them out as one archive through libzip. Both
 * ways of adding go through one helper into separate lists; Write then walks the hand-ordered list
 * before the sorted one and sets time, mode and compression on each entry. libzip reads the data
 * when the archive is closed, so the stored strings must stay unchanged until then.
 */
#include "engine/io/ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <cctype>

namespace mv {

namespace {

// 1980-01-01 00:00, the first time ZIP can state.
constexpr zip_uint16_t kDosTime = 0;
// Bits 9 and up hold the years since 1980, bits 5 to 8 the month, the low five the day.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// A repeated name is replaced in place and keeps its old position in either list; the flag matters
// just for new names.
void Put(std::vector<std::pair<std::string, std::string>>& list, std::string name, std::string bytes, bool sorted) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; });
    if (it != list.end()) {
        it->second = std::move(bytes);
        return;
    }
    // The position is found before name is moved from, since the search still reads it.
    auto at = sorted ? std::lower_bound(list.begin(), list.end(), name,
                                        [](const auto& e, const std::string& n) { return e.first < n; })
                     : list.end();
    list.insert(at, {std::move(name), std::move(bytes)});
}

}  // namespace

ZipWriter& ZipWriter::Add(std::string name, std::string bytes) {
    Put(entries_, std::move(name), std::move(bytes), true);
    return *this;
}

ZipWriter& ZipWriter::AddFirst(std::string name, std::string bytes) {
    Put(first_, std::move(name), std::move(bytes), false);
    return *this;
}

bool ZipWriter::StoredUncompressed(const std::string& name) {
    // Taken from the last dot: "a.b.PNG" gives ".PNG", which matches once lowered.
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* e : {".png", ".jpg", ".jpeg", ".ogg", ".mp3", ".zip", ".apk"})
        if (ext == e) return true;
    return false;
}

bool ZipWriter::Write(const std::string& path, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(why);
    }
    std::vector<const std::pair<std::string, std::string>*> order;
    for (const auto& e : first_) order.push_back(&e);
    // zip_file_add without its overwrite flag refuses a second entry of the same name, so a name
    // in both lists is taken from first_.
    for (const auto& e : entries_)
        if (std::none_of(first_.begin(), first_.end(), [&](const auto& f) { return f.first == e.first; }))
            order.push_back(&e);
    for (const auto* e : order) {
        const std::string& name = e->first;
        const std::string& bytes = e->second;
        // The final 0 keeps the buffer ours: libzip neither copies nor frees it.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_int64_t idx = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // A source passes to the archive on a successful add; after a failed one it is still
            // ours to free.
            if (src) zip_source_free(src);
            // Copied first, because the text belongs to z and goes with it.
            std::string why = zip_strerror(z);
            zip_discard(z);
            return fail(why);
        }
        auto i = static_cast<zip_uint64_t>(idx);
        zip_file_set_dostime(z, i, kDosTime, kDosDate, 0);
        // The upper 16 bits carry the Unix mode: a regular file, rw-r--r--.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(0100644) << 16);
        if (StoredUncompressed(name))
            zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
        else
            zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 9);
    }
    // Compression and writing happen here. A failed close leaves z open, hence the discard.
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        return fail(why);
    }
    return true;
}

}  // namespace mv
