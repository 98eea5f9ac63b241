/*
 * Empty hooks: a switch through this state has no side effects.
 */
#include "net/NotLogin.h"

namespace mv {

void NotLogin::Enter() {}
void NotLogin::Check() {}
void NotLogin::Leave() {}

}  // namespace mv
