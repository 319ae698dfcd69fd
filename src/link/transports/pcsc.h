// The PC/SC readers the library has listed, and the resource manager's
// context it listed them with: kept from a listing until a PC/SC link that
// used it closes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tavcpl.h"

namespace tavcpl {

struct PcscDirectory {
    static constexpr size_t kListSize = 10;     // readers kept by a listing
    static constexpr size_t kNameSize = 260;    // a kept name, its zero included

    platform::PcscHandle context = 0;
    std::vector<std::string> readers;           // names containing "TAV", numbered from 1
    bool inUse = false;                         // a PC/SC link is connected through the context

    PcscDirectory() = default;
    PcscDirectory(const PcscDirectory&) = delete;
    PcscDirectory& operator=(const PcscDirectory&) = delete;
    ~PcscDirectory() { release(); }

    // Lists the readers whose names contain "TAV", establishing the context
    // first when there is none. RCPL_Fail when the resource manager cannot
    // be reached or listed.
    ResultCode list();
    void release() {
        if (context) platform::pcsc_release(context);
        context = 0;
    }
    // At process exit the resource manager's library may be finalised.
    void abandon() { context = 0; }
};

}  // namespace tavcpl
