// Where the settings store, the INI file and the log live on POSIX, read
// from the environment when the library loads.
#pragma once

#include <string>

namespace tavcpl::platform {

struct Locations {
    std::string registry;  // $TAVCPL_REGISTRY, else /etc/tavcpl/setup
    std::string ini;       // $TAVCPL_INI, else TavCpl.ini beside the executable
    std::string logDir;    // $TAVCPL_LOG_DIR, else /var/log
    std::string log;       // TAVCPL.LOG in logDir
};

const Locations& locations();

// Closes the log file kept open between lines (system.cpp); the next line
// opens it again. The locations call it when they are read and released.
void close_log();

}  // namespace tavcpl::platform
