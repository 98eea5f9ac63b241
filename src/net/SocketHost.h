#pragma once
// What the connection and its threads need from the net manager that owns them.
// The net manager implements it; tests implement it with in-test recorders.
#include <cstdint>
#include <string>

namespace mv {

class SocketHost {
public:
    virtual ~SocketHost() = default;
    // Drop the connection (the connection's Disconnect, then the manager's own state).
    // May be called on any thread.
    virtual void DisconnectSocket(bool isDispathEvent, bool isClearBufResponses, int32_t errorId) = 0;
    // The manager's disconnect-pending flag, read without clearing it (receive thread).
    virtual bool PeekNeedDisconnect() const = 0;
    // One delivered message (timer thread, with the connection's record lock held).
    virtual void ReceiveResponse(int32_t sn, int32_t moduleId, int32_t msgId, int32_t msgIndex, int32_t errCode,
                                 const std::string& jsonData) = 0;
    // A net-log line for the scripts (main or timer thread).
    virtual void EnqueueNetLog(const std::string& line) = 0;
};

}  // namespace mv
