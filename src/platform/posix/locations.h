// Where the settings store, the INI file and the log live on POSIX, read
// from the environment when the library loads.
#pragma once

#include <string>

namespace tavcpl::platform {

struct Locations {
    std::string registry;  // $TAVCPL_REGISTRY, else /etc/tavcpl/setup
    std::string ini;       // $TAVCPL_INI, else TavCpl.ini beside the executable
    std::string logDir;    // $TAVCPL_LOG_DIR, else /var/log
};

const Locations& locations();

}  // namespace tavcpl::platform
