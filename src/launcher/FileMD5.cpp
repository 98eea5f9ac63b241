#include "launcher/FileMD5.h"

namespace mv {

std::string FileMD5::ToString() const { return key + "|" + md5; }


}  // namespace mv
