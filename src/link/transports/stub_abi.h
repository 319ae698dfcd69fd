// The stub library a host may install in place of a coupler.
#pragma once

#include <cstdint>

namespace tavcpl {

extern "C" {
typedef int (*StubSendAndReceiveFn)(int cls, int cmd, const uint8_t* payload, uint8_t* out, uint32_t* count,
                                     int len);
typedef int (*PcscFilterOpenFn)(const char* port);
typedef int (*PcscFilterCloseFn)(void);
}

}  // namespace tavcpl
