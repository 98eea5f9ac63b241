-- The runtime's start script: beat events and the frame-stepped waits.
require("mistvale.event")
require("mistvale.coroutine")
