// What tracing adds to a call: CPL_VersionCPL over the simulator's
// pseudo-terminal with a 250-byte reply (or another size), traced and
// untraced in interleaved rounds, so that a drift of the machine's load falls
// on both alike.
//
//   build/bench/trace_bench [rounds] [calls per round] [reply bytes]
//
// Prints the median time of a call with the trace off and on, and their
// ratio, in wall time and in the calling thread's CPU time (which the
// machine's other work disturbs less), then what the log writer alone takes
// for a line as long as the exchange line of such a call. The log goes to a
// folder of the run's own, removed at the end.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/session.h"
#include "scratch.h"
#include "link/trace.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double thread_cpu_us() {
    struct timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

struct Round {
    double wall, cpu;  // microseconds per call
};

Round round_us(int calls, char* text) {
    const double c0 = thread_cpu_us();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        if (CPL_VersionCPL(text) != RCPL_Ok) {
            std::fprintf(stderr, "version failed\n");
            std::exit(1);
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_us();
    return {std::chrono::duration<double, std::micro>(t1 - t0).count() / calls, (c1 - c0) / calls};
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

    bench::Scratch scratch("tavcpl-trace-bench");
    if (!scratch) return 1;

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
    std::vector<double> offWall, onWall, offCpu, onCpu;
    tavcpl::trace::set_flag(1);
    round_us(calls / 4 + 1, version);  // warm: the log file exists, caches are hot
    for (int r = 0; r < rounds; ++r) {
        tavcpl::trace::set_flag(0);
        const Round off = round_us(calls, version);
        tavcpl::trace::set_flag(1);
        const Round on = round_us(calls, version);
        offWall.push_back(off.wall);
        offCpu.push_back(off.cpu);
        onWall.push_back(on.wall);
        onCpu.push_back(on.cpu);
    }

    // the log writer alone, with a line as long as the call's exchange line
    const std::string line(static_cast<size_t>(3 * (7 + size + 5) + 60), 'x');
    std::vector<double> writer;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) tavcpl::trace::log_text(line, RCPL_Ok);
        auto t1 = std::chrono::steady_clock::now();
        writer.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);
    }
    tavcpl::trace::set_flag(0);
    CPL_Close();
    const bool removed = scratch.end();

    const double wOff = median(offWall), wOn = median(onWall), cOff = median(offCpu), cOn = median(onCpu);
    std::printf("rounds %d x %d calls, %d-byte reply, medians\n", rounds, calls, size);
    std::printf("             wall us/call   thread CPU us/call\n");
    std::printf("trace off    %8.2f       %8.2f\n", wOff, cOff);
    std::printf("trace on     %8.2f       %8.2f\n", wOn, cOn);
    std::printf("ratio on/off %8.3f       %8.3f\n", wOn / wOff, cOn / cOff);
    std::printf("log writer   %8.2f us/line of %zu bytes\n", median(writer), line.size());

    return removed ? 0 : 1;
}
