#pragma once
// What `mistvale api` prints: the registry's classes and the native libraries.
#include <string>

namespace mv {

std::string ApiText();

}  // namespace mv
