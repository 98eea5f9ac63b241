/*
 * Derives a device id and a model name from host files, with the host name as fallback for both
 * and "unknown" as the last resort. Nothing is cached: each call reads the files again.
 */
#include "core/DeviceInfo.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "engine/io/Files.h"

namespace mv {

namespace {

std::string Trimmed(std::string s) {
    // isspace is undefined for negative values, hence the unsigned char parameter.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() turns the reverse iterator into the position just past the last non-space character,
    // so "ab " loses its final space.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// A path that gives no text, or only white space, is passed over for the next; an empty result
// means none was usable.
std::string FirstReadable(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (auto text = Files::ReadText(p)) {
            std::string t = Trimmed(*text);
            if (!t.empty()) return t;
        }
    }
    return {};
}

std::string HostName() {
    // Zero-filled and one byte longer than the size passed below, so the name stays terminated
    // even if a truncated one comes back without a NUL.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::string DeviceInfo::UniqueIdentifier() {
    // The machine id is the host's own secret; scripts and servers get an
    // app-specific id derived from it (HMAC-SHA256 keyed by it), stable per host.
    std::string machine = FirstReadable({"/etc/machine-id", "/var/lib/dbus/machine-id"});
    if (machine.empty()) machine = HostName();
    if (machine.empty()) return "unknown";
    static const char kAppId[] = "mistvale-device-id";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // The machine id is the key and kAppId, without its closing NUL, the message; changing either
    // changes the resulting id.
    HMAC(EVP_sha256(), machine.data(), static_cast<int>(machine.size()),
         reinterpret_cast<const unsigned char*>(kAppId), sizeof kAppId - 1, mac, &len);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The first 16 of the 32 digest bytes become 32 hex digits, high half first: 0xa7 gives "a7".
    for (unsigned i = 0; i < 16 && i < len; ++i) {
        out += digits[mac[i] >> 4];
        out += digits[mac[i] & 0xf];
    }
    return out;
}

std::string DeviceInfo::Model() {
    std::string model = FirstReadable({"/sys/devices/virtual/dmi/id/product_name", "/sys/firmware/devicetree/base/model"});
    // Device-tree strings end with a NUL.
    model.erase(std::find(model.begin(), model.end(), '\0'), model.end());
    if (!model.empty()) return model;
    std::string host = HostName();
    return host.empty() ? "unknown" : host;
}

}  // namespace mv
