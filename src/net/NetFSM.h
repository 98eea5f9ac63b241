#pragma once
// Holds the connection's state objects. Nothing moves the current state: the
// connection state lives in the net manager's flags.
#include <cstdint>
#include <memory>
#include <vector>

#include "net/NetState.h"

namespace mv {

class NetFSM {
public:
    void AddState(std::shared_ptr<NetState> state);
    void SetCurrent(std::shared_ptr<NetState> state);
    void Transist(int32_t) {}

    const std::shared_ptr<NetState>& CurrentState() const { return _CurrentState; }
    const std::vector<std::shared_ptr<NetState>>& States() const { return _States; }

private:
    std::shared_ptr<NetState> _CurrentState;
    std::vector<std::shared_ptr<NetState>> _States;
};

}  // namespace mv
