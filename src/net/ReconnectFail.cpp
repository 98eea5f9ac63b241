/*
 * Empty hooks: reaching this state triggers no retry or cleanup here.
 */
#include "net/ReconnectFail.h"

namespace mv {

void ReconnectFail::Enter() {}
void ReconnectFail::Check() {}
void ReconnectFail::Leave() {}

}  // namespace mv
