// The settings store, INI file and log of a bench run in a folder of its
// own, the library attached to them, and all of it gone again at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "link/session.h"

namespace bench {

class Scratch {
public:
    explicit Scratch(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        dir_ = pattern;
        ::setenv("TAVCPL_REGISTRY", (dir_ + "/setup").c_str(), 1);
        ::setenv("TAVCPL_INI", (dir_ + "/TavCpl.ini").c_str(), 1);
        ::setenv("TAVCPL_LOG_DIR", dir_.c_str(), 1);
        tavcpl::process_attach();
    }
    // Detaches and removes the folder: false when it could not be removed.
    bool end() {
        if (dir_.empty()) return false;
        tavcpl::process_detach(false);
        const std::string rm = "rm -rf '" + dir_ + "'";
        const bool removed = std::system(rm.c_str()) == 0;
        dir_.clear();
        return removed;
    }
    explicit operator bool() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace bench
