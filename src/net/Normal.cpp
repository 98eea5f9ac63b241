/*
 * Empty hooks: entering, checking or leaving this state changes nothing.
 */
#include "net/Normal.h"

namespace mv {

void Normal::Enter() {}
void Normal::Check() {}
void Normal::Leave() {}

}  // namespace mv
