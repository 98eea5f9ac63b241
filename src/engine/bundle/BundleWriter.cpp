/*
 * Builds the archive through libzip in two stages: the whole content is checked and queued first,
 * and the file itself is written only when the archive is closed. AddEntry collects bytes in a
 * map, whose sorted keys give the entry order, and Write can be repeated because it changes no
 * member. The queued sources only borrow their bytes, so the map and Write's local strings must
 * stay untouched until zip_close returns.
 */
#include "engine/bundle/BundleWriter.h"

#include <zip.h>

#include <vector>

namespace mv {

namespace {

// 1980-01-01 00:00, the first time ZIP can state.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// Compares the name's tail in ASCII lower case, so "Icon/Hero.PNG" matches ".png" whatever the
// locale.
bool Stored(const std::string& name) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".ogg", ".mp3", ".zip"}) {
        std::string e(ext);
        if (name.size() >= e.size()) {
            std::string tail = name.substr(name.size() - e.size());
            for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (tail == e) return true;
        }
    }
    return false;
}

}  // namespace

bool BundleWriter::Write(const std::string& path, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (entries_.count(std::string(kBundleInfoEntry))) return fail("an entry may not be named bundle.json");
    for (const BundleAsset& a : info_.assets)
        if (!entries_.count(a.file)) return fail("the asset " + a.name + " names the missing entry " + a.file);
    const std::string infoText = BundleFormat::WriteInfo(info_);
    std::vector<std::pair<const std::string*, const std::string*>> order;
    const std::string infoName(kBundleInfoEntry);
    order.emplace_back(&infoName, &infoText);
    for (const auto& [name, bytes] : entries_) order.emplace_back(&name, &bytes);

    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        std::string why = path + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(why);
    }
    for (const auto& [name, bytes] : order) {
        zip_source_t* src = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
        zip_int64_t idx = src ? zip_file_add(z, name->c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // libzip takes ownership of a source only when zip_file_add succeeds, so a refused one
            // must be freed here.
            if (src) zip_source_free(src);
            std::string why = path + ": " + zip_strerror(z);
            zip_discard(z);
            return fail(why);
        }
        auto i = static_cast<zip_uint64_t>(idx);
        zip_file_set_dostime(z, i, kDosTime, kDosDate, 0);
        // The upper 16 bits hold the Unix mode: 0100644 is a regular file, writable by its owner
        // and readable by everyone.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(0100644) << 16);
        if (Stored(*name))
            zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
        else
            zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 9);
    }
    // A failed close leaves the archive handle open, so its message is read first and zip_discard
    // then releases it.
    if (zip_close(z) != 0) {
        std::string why = path + ": " + zip_strerror(z);
        zip_discard(z);
        return fail(why);
    }
    return true;
}

}  // namespace mv
