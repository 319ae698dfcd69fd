// The libFuzzer entry points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

// An export without a row would go unfuzzed: refuse to start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<std::string> missing = fuzz::missing_rows();
    for (const std::string& n : missing) std::fprintf(stderr, "export without a fuzz row: %s\n", n.c_str());
    if (!missing.empty()) std::abort();
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(data, size);
    return 0;
}
