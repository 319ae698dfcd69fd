// The libFuzzer entry points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

// An export without a row would go unfuzzed: refuse to start, unless
// TAVCPL_FUZZ_PARTIAL=1 asks to fuzz the rows there are while the others
// are being written.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<std::string> missing = fuzz::missing_rows();
    for (const std::string& n : missing) std::fprintf(stderr, "export without a fuzz row: %s\n", n.c_str());
    const char* partial = std::getenv("TAVCPL_FUZZ_PARTIAL");
    if (!missing.empty() && !(partial && std::string(partial) == "1")) std::abort();
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(data, size);
    return 0;
}
