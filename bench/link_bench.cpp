// How much the library adds to a bare pseudo-terminal round trip, and how
// much CPU its calling thread burns while it waits for a slow reply.
//
//   build/bench/link_bench
//
// VersionRoundTrip/Library and VersionRoundTrip/Bare send the same 7 bytes
// and read the same reply; their ratio is what the library costs.
// SessionLock/Uncontended is the lock every call takes, on its own.
// SlowReplyWait reports cpu_fraction: the calling thread's CPU time over the
// wall time of a call whose reply comes 500 ms late.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/session.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

const uint8_t kVersion[] = {0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F};

void library_round_trip(benchmark::State& state) {
    sim::ScriptedHandler script;
    sim::PtyCoupler coupler(script);
    if (CPL_Open(coupler.path().c_str()) != RCPL_Ok) {
        state.SkipWithError("open failed");
        return;
    }
    char text[CPL_VERSION_SIZE];
    for (auto _ : state) {
        if (CPL_VersionCPL(text) != RCPL_Ok) state.SkipWithError("version failed");
    }
    CPL_Close();
}

// The same bytes through plain write/poll/read: the floor of a round trip.
void bare_round_trip(benchmark::State& state) {
    sim::ScriptedHandler script;
    sim::PtyCoupler coupler(script);
    int fd = ::open(coupler.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios tio;
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    uint8_t reply[600];
    for (auto _ : state) {
        if (::write(fd, kVersion, sizeof kVersion) != sizeof kVersion) state.SkipWithError("write failed");
        size_t got = 0, want = 5;
        while (got < want) {
            struct pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n > 0) got += static_cast<size_t>(n);
            if (got >= 2) want = size_t(reply[1]) + 5;
        }
    }
    ::close(fd);
}

double thread_cpu_seconds() {
    struct timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void slow_reply_wait(benchmark::State& state) {
    sim::ScriptedHandler script;
    script.on(0x01, 0x01).delay(std::chrono::milliseconds(500));
    sim::PtyCoupler coupler(script);
    if (CPL_Open(coupler.path().c_str()) != RCPL_Ok) {
        state.SkipWithError("open failed");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double c0 = thread_cpu_seconds();
        auto w0 = std::chrono::steady_clock::now();
        if (CPL_VersionCPL(nullptr) != RCPL_Ok) state.SkipWithError("version failed");
        cpu += thread_cpu_seconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["cpu_fraction"] = wall > 0 ? cpu / wall : 0;
    CPL_Close();
}

// The session lock every call takes, alone: what serialising the calls adds
// to a round trip of the one above.
void session_lock(benchmark::State& state) {
    for (auto _ : state) {
        tavcpl::SessionLock lock;
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(session_lock)->Name("SessionLock/Uncontended");
BENCHMARK(library_round_trip)->Name("VersionRoundTrip/Library")->UseRealTime();
BENCHMARK(bare_round_trip)->Name("VersionRoundTrip/Bare")->UseRealTime();
BENCHMARK(slow_reply_wait)->Name("SlowReplyWait")->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // settings and log in a folder of the run's own
    char dir[] = "/tmp/tavcpl-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::string d = dir;
    ::setenv("TAVCPL_REGISTRY", (d + "/setup").c_str(), 1);
    ::setenv("TAVCPL_INI", (d + "/TavCpl.ini").c_str(), 1);
    ::setenv("TAVCPL_LOG_DIR", d.c_str(), 1);
    tavcpl::process_attach();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tavcpl::process_detach(false);
    std::string rm = "rm -rf " + d;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
