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
//
// What the library costs per reply size (bench/run-sizes runs these and
// prints the ratios):
//
// ReplySize/Library/<size> and ReplySize/Bare/<size>: one command frame and
// a reply of <size> bytes, where <size> is the whole reply frame's length on
// the wire (start byte, count, class, command, data, 00 and CRC), not the
// data length. 8, 64 and 250 are short 0x01 replies (7 bytes of framing, so
// 1, 57 and 243 data bytes); 600 is the largest reply, a long 0x41 one
// (8 bytes of framing, 592 data bytes). Library is CPL_SendReceive over the
// pseudo-terminal to the simulator; Bare is tcflush + write + poll + read on
// a descriptor of the same kind of terminal, reading until the length its
// header announces is in. The tcflush is the bare loop's own, whether or not
// the library call purges.
//
// ReplyTrace/On/250 and ReplyTrace/Off/250: the 250-byte library call with
// the trace flag set and clear; the log goes to the run's own folder and is
// removed after each run of the benchmark.
//
// These rows also report call_median_us, the median of a run's calls, beside
// the mean Google Benchmark reports. Compare them side by side in one run:
//
//   bench/run-sizes [build/bench/link_bench]
//
// which runs them with --benchmark_repetitions and
// --benchmark_enable_random_interleaving=true and prints the median ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/session.h"
#include "scratch.h"
#include "link/trace.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

const uint8_t kVersion[] = {0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F};

// the run's own folder: settings, INI and log
std::string g_dir;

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

// ------------------------------------------------------ reply sizes

// A class and command no part of the coupler's core answers, so that the
// scripted rule alone does.
constexpr uint8_t kSizeClass = 0x07;
constexpr uint8_t kSizeCommand = 0x20;

// 80 02 CLA CMD 00 CRC-lo CRC-hi
std::vector<uint8_t> size_command() {
    std::vector<uint8_t> f = {0x80, 0x02, kSizeClass, kSizeCommand, 0x00};
    uint16_t crc = sim::crc16(f);
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// A rule answering the size command with a reply frame of `wire` bytes in
// all: short up to 259, long above.
void answer_with_size(sim::ScriptedHandler& script, size_t wire) {
    const bool isLong = wire > 7 + 252;
    sim::Bytes data(wire - (isLong ? 8 : 7));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x30 + i % 64);
    script.on(kSizeClass, kSizeCommand).reply(std::move(data)).form(isLong ? sim::ReplyForm::Long : sim::ReplyForm::Short);
}

// The time of each call, for the run's median call: a run's mean time takes
// in every call the scheduler delayed, its median call does not. Reported as
// the counter call_median_us.
class CallTimes {
public:
    explicit CallTimes(benchmark::State& state) : state_(state) { times_.reserve(1 << 16); }
    ~CallTimes() {
        if (times_.empty()) return;
        auto mid = times_.begin() + static_cast<std::ptrdiff_t>(times_.size() / 2);
        std::nth_element(times_.begin(), mid, times_.end());
        state_.counters["call_median_us"] = *mid;
    }
    void start() { t0_ = std::chrono::steady_clock::now(); }
    void stop() { times_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0_).count()); }

private:
    benchmark::State& state_;
    std::vector<double> times_;
    std::chrono::steady_clock::time_point t0_;
};

void set_trace(uint8_t flag) {
    tavcpl::SessionLock lock;
    tavcpl::trace::set_flag(flag);
}

void library_reply(benchmark::State& state, bool trace) {
    const size_t wire = static_cast<size_t>(state.range(0));
    sim::ScriptedHandler script;
    answer_with_size(script, wire);
    sim::PtyCoupler coupler(script);
    if (CPL_Open(coupler.path().c_str()) != RCPL_Ok) {
        state.SkipWithError("open failed");
        return;
    }
    const std::vector<uint8_t> frame = size_command();
    uint8_t reply[CPL_FRAME_SIZE];
    if (trace) set_trace(1);
    {
        CallTimes times(state);
        for (auto _ : state) {
            times.start();
            uint32_t got = 0;
            ResultCode rc = CPL_SendReceive(1000, frame.data(), static_cast<uint32_t>(frame.size()), reply, &got);
            times.stop();
            if (rc != RCPL_Ok || got != wire) {
                state.SkipWithError("exchange failed");
                break;
            }
        }
    }
    if (trace) set_trace(0);
    CPL_Close();
    // what this run wrote to the log, only
    if (trace) ::unlink((g_dir + "/TAVCPL.LOG").c_str());
}

void library_reply_size(benchmark::State& state) { library_reply(state, false); }
void trace_on(benchmark::State& state) { library_reply(state, true); }
void trace_off(benchmark::State& state) { library_reply(state, false); }

// The length the reply's header announces, once enough of it is in; 0 before.
size_t announced(const uint8_t* r, size_t got) {
    if (got >= 3 && r[0] == 0x41) return (size_t(r[1]) | size_t(r[2]) << 8) + 6;  // 41 N-lo N-hi … 00 CRC
    if (got >= 2 && r[0] == 0x01) return size_t(r[1]) + 5;                        // 01 LEN … 00 CRC
    return 0;
}

void bare_reply_size(benchmark::State& state) {
    const size_t wire = static_cast<size_t>(state.range(0));
    sim::ScriptedHandler script;
    answer_with_size(script, wire);
    sim::PtyCoupler coupler(script);
    int fd = ::open(coupler.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    struct termios tio;
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::vector<uint8_t> frame = size_command();
    uint8_t reply[CPL_FRAME_SIZE];
    {
        CallTimes times(state);
        for (auto _ : state) {
            times.start();
            ::tcflush(fd, TCIOFLUSH);
            if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
                state.SkipWithError("write failed");
                break;
            }
            size_t got = 0, want = 0;
            while (want == 0 || got < want) {
                struct pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) break;
                ssize_t n = ::read(fd, reply + got, sizeof reply - got);
                if (n > 0) got += static_cast<size_t>(n);
                if (want == 0) want = announced(reply, got);
            }
            times.stop();
            if (got != wire) {
                state.SkipWithError("short reply");
                break;
            }
        }
    }
    ::close(fd);
}

}  // namespace

BENCHMARK(session_lock)->Name("SessionLock/Uncontended");
BENCHMARK(library_round_trip)->Name("VersionRoundTrip/Library")->UseRealTime();
BENCHMARK(bare_round_trip)->Name("VersionRoundTrip/Bare")->UseRealTime();
BENCHMARK(library_reply_size)->Name("ReplySize/Library")->Arg(8)->Arg(64)->Arg(250)->Arg(600)->UseRealTime();
BENCHMARK(bare_reply_size)->Name("ReplySize/Bare")->Arg(8)->Arg(64)->Arg(250)->Arg(600)->UseRealTime();
BENCHMARK(trace_on)->Name("ReplyTrace/On")->Arg(250)->UseRealTime();
BENCHMARK(trace_off)->Name("ReplyTrace/Off")->Arg(250)->UseRealTime();
BENCHMARK(slow_reply_wait)->Name("SlowReplyWait")->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench::Scratch scratch("tavcpl-bench");
    if (!scratch) return 1;
    g_dir = scratch.dir();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return scratch.end() ? 0 : 1;
}
