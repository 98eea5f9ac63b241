/*
 * Stores the states; replacing the current one calls none of its hooks.
 */
#include "net/NetFSM.h"

namespace mv {

void NetFSM::AddState(std::shared_ptr<NetState> state) { _States.push_back(std::move(state)); }

void NetFSM::SetCurrent(std::shared_ptr<NetState> state) { _CurrentState = std::move(state); }

}  // namespace mv
