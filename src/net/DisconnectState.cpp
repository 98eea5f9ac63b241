/*
 * The disconnect state's hooks are empty, so calling them changes nothing.
 */
#include "net/DisconnectState.h"

namespace mv {

void DisconnectState::Enter() {}
void DisconnectState::Check() {}
void DisconnectState::Leave() {}

}  // namespace mv
