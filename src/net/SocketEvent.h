/*
 * Pairs an event name with an error number so that changes of the link can wait in the same queue
 * as messages. A failed connect carries the number reported by the attempt, a drop the code given
 * to Disconnect.
 */
#pragma once
// A connection event, queued beside the received messages.
#include <cstdint>
#include <string>

namespace mv {

class SocketEvent {
public:
    // event_type() returns a std::string, so comparing it with these constants by == compares the
    // text, not the pointers.
    static constexpr const char* CONNECT = "CONNECT";
    static constexpr const char* CONNECT_FAIL = "CONNECT_FAIL";
    static constexpr const char* RE_CONECT_FAIL = "RE_CONECT_FAIL";
    static constexpr const char* DISCONNECT = "DISCONNECT";
    static constexpr const char* HEARTBEAT = "HEARTBEAT";
    static constexpr const char* SEND_ERROR = "SEND_ERROR";

    static constexpr int32_t SOCKET_ERROR_CONNECT_CHECK = -1001;
    static constexpr int32_t SOCKET_ERROR_RESPONSE_ERROR = -1002;
    static constexpr int32_t SOCKET_ERROR_SEND_ERROR = -1003;
    static constexpr int32_t SOCKET_ERROR_RECEIVE_UNCATCH_ERROR = -1004;
    static constexpr int32_t SOCKET_ERROR_CHECK_SOCKET_RESPONSE = -1005;
    static constexpr int32_t SOCKET_ERROR_LONG_TIME_NO_RECEIVE = -1006;
    static constexpr int32_t SOCKET_ERROR_SYSTEM_DISCONNECT = -1007;
    static constexpr int32_t SOCKET_SEND_LENGTH_NOT_FIT = -1008;
    static constexpr int32_t SOCKET_CONNECT_GET_DNS_FAIL = -1009;
    // The codes jump to five digits here, so a range test from -1001 to -1009 does not cover them.
    static constexpr int32_t SOCKET_BACK_TYPE_TIME_OUT = -10010;
    static constexpr int32_t SOCKET_SEND_CHECK_STOP = -10011;
    static constexpr int32_t SOCKET_THREAD_ERROR = -10012;
    static constexpr int32_t SOCKET_RECEIVE_ZERO_LENGTH = -10013;
    static constexpr int32_t SOCKET_SEND_THREAD_ERROR = -10000;
    static constexpr int32_t SOCKET_RECEIVE_THREAD_ERROR = -20000;

    // A default event has an empty type and code 0, and matches none of the names above.
    SocketEvent() = default;
    // The names arrive as C strings and are turned into a std::string, so a null pointer must not
    // be passed.
    explicit SocketEvent(std::string type, int32_t errorCode = 0) : _type(std::move(type)), errorCodeId(errorCode) {}

    const std::string& event_type() const { return _type; }

    std::string _type;
    // `param` is never set by the shell, so it is not carried.
    int32_t errorCodeId = 0;
};

}  // namespace mv
