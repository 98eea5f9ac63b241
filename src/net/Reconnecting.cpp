/*
 * Empty hooks: this state starts no connection attempt of its own.
 */
#include "net/Reconnecting.h"

namespace mv {

void Reconnecting::Enter() {}
void Reconnecting::Check() {}
void Reconnecting::Leave() {}

}  // namespace mv
