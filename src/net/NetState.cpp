#include "net/NetState.h"

namespace mv {

NetState::~NetState() = default;

}  // namespace mv
