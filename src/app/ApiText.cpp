/*
 * Builds one printable string: the formatted registry reference first, then a newline-ended line
 * per native library with its module and opener.
 */
#include "app/ApiText.h"

#include "engine/core/ApiReference.h"
#include "lua/NativeLibs.h"

namespace mv {

std::string ApiText() {
    std::string s = ApiReference::Format(ApiReference::Collect());
    for (const auto& lib : NativeLibs::All()) {
        s += std::string("native library \"") + lib.module + "\" (" + lib.opener + ")\n";
    }
    return s;
}

}  // namespace mv
