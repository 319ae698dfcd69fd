// What tracing adds to a call: CPL_VersionCPL over the simulator's
// pseudo-terminal with a 250-byte reply (or another size), traced and
// untraced in interleaved rounds, so that a drift of the machine's load falls
// on both alike.
//
//   build/bench/trace_bench [rounds] [calls per round] [reply bytes]
//
// Prints the median time of a call with the trace off and on, and their
// ratio. The log goes to a folder of the run's own, removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/session.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds per call over one round.
double round_us(int calls, char* text) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        if (CPL_VersionCPL(text) != RCPL_Ok) {
            std::fprintf(stderr, "version failed\n");
            std::exit(1);
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 200;
    const int size = argc > 3 ? std::atoi(argv[3]) : 250;
    if (rounds < 1 || calls < 1 || size < 1 || size > 250) {
        std::fprintf(stderr, "usage: trace_bench [rounds] [calls per round] [reply bytes, 1 to 250]\n");
        return 2;
    }

    char dir[] = "/tmp/tavcpl-trace-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string d = dir;
    ::setenv("TAVCPL_REGISTRY", (d + "/setup").c_str(), 1);
    ::setenv("TAVCPL_INI", (d + "/TavCpl.ini").c_str(), 1);
    ::setenv("TAVCPL_LOG_DIR", d.c_str(), 1);
    tavcpl::process_attach();

    // the version text is the reply's data, framed by the engine
    sim::ScriptedHandler script;
    sim::Bytes text(static_cast<size_t>(size));
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('A' + i % 26);
    script.on(0x01, 0x01).reply(text);
    sim::PtyCoupler coupler(script);
    if (CPL_Open(coupler.path().c_str()) != RCPL_Ok) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }

    char version[CPL_VERSION_SIZE];
    std::vector<double> off, on;
    tavcpl::session().traceFlag = 1;
    round_us(calls / 4 + 1, version);  // warm: the log file exists, caches are hot
    for (int r = 0; r < rounds; ++r) {
        tavcpl::session().traceFlag = 0;
        off.push_back(round_us(calls, version));
        tavcpl::session().traceFlag = 1;
        on.push_back(round_us(calls, version));
    }
    tavcpl::session().traceFlag = 0;
    CPL_Close();
    tavcpl::process_detach(false);

    const double mOff = median(off), mOn = median(on);
    std::printf("rounds %d x %d calls, %d-byte reply\n", rounds, calls, size);
    std::printf("trace off  %8.2f us/call (median)\n", mOff);
    std::printf("trace on   %8.2f us/call (median)\n", mOn);
    std::printf("ratio on/off  %.3f\n", mOn / mOff);

    const std::string rm = "rm -rf '" + d + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
