// Arbitrary bytes as an archive through UnZipFile into a fresh folder each run:
// nothing crashes and nothing appears outside the target folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "launcher/ZipUtility.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
    std::string outer, root, out, zip;
    Sandbox() {
        char tmpl[] = "/tmp/mv-fuzz-unzip-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        outer = tmpl;
        root = outer + "/root";
        out = root + "/out/";
        zip = root + "/in.zip";
        mv::Log::ClearSinks();
    }
    ~Sandbox() { mv::Files::RemoveAll(outer); }
};

// Only the names the run itself made may exist beside the target folder.
void CheckOnly(const std::string& dir, std::initializer_list<const char*> names) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        bool known = false;
        for (const char* k : names) known |= n == k;
        if (!known) {
            std::fprintf(stderr, "unzip wrote outside its folder: %s\n", e.path().c_str());
            std::abort();
        }
    }
}

void CheckNoLinks(const std::string& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink()) {
            std::fprintf(stderr, "unzip created a symbolic link: %s\n", it->path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox box;
    mv::Files::RemoveAll(box.root);
    if (!mv::Files::CreateDirectories(box.root)) std::abort();
    // A plain write: no need to sync a throwaway input to disk.
    std::FILE* f = std::fopen(box.zip.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    mv::ZipUtility::UnZipFile(box.zip, box.out, "");
    CheckOnly(box.outer, {"root"});
    CheckOnly(box.root, {"out", "in.zip"});
    CheckNoLinks(box.root);
    return 0;
}
