// N couplers driven by N threads at once against one coupler driven by one
// thread: calls on different couplers must run side by side.
//
//   build/bench/couplers_bench
//
// Couplers/<N>: N couplers made with tavcpl_coupler_new, each open on a
// simulated coupler of its own whose version answer comes 2 ms late, as a
// real line at 115200 baud takes for a command and its reply; N threads,
// each bound to one coupler, call CPL_VersionCPL for a window of 40 ms
// every iteration. Couplers/1 is the coupler alone. Each run reports
//   total_per_s    the calls per second of all couplers together;
//   slowest_per_s  the calls per second of the coupler that made the fewest,
// each a thread's calls over the time to its last answer, averaged over the
// iterations. Compare them side by side in one run:
//
//   bench/run-couplers [build/bench/couplers_bench]
//
// which runs Couplers/1, 2, 4 and 8 with repetitions and random
// interleaving and prints the medians' ratios: total over N x alone, and
// the slowest coupler over alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/session.h"
#include "scratch.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLine = std::chrono::milliseconds(2);     // the simulated line's answer time
constexpr auto kWindow = std::chrono::milliseconds(40);  // one iteration's calls
constexpr auto kLeadIn = std::chrono::milliseconds(5);   // for the threads to start and bind

struct Rig {
    std::vector<std::unique_ptr<sim::ScriptedHandler>> scripts;
    std::vector<std::unique_ptr<sim::PtyCoupler>> ptys;
    std::vector<tavcpl_coupler*> couplers;

    explicit Rig(int n) {
        for (int i = 0; i < n; ++i) {
            scripts.push_back(std::make_unique<sim::ScriptedHandler>());
            scripts.back()->on(0x01, 0x01).delay(kLine);  // the core's own version answer, late
            ptys.push_back(std::make_unique<sim::PtyCoupler>(*scripts.back()));
            couplers.push_back(tavcpl_coupler_new());
        }
    }
    bool open() {
        for (size_t i = 0; i < couplers.size(); ++i) {
            if (!couplers[i]) return false;
            tavcpl_coupler* previous = tavcpl_use(couplers[i]);
            const bool ok = CPL_Open(ptys[i]->path().c_str()) == RCPL_Ok;
            (void)tavcpl_use(previous);
            if (!ok) return false;
        }
        return true;
    }
    ~Rig() {
        for (tavcpl_coupler* c : couplers) tavcpl_coupler_free(c);  // closes them
        ptys.clear();
    }
};

void couplers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Rig rig(n);
    if (!rig.open()) {
        state.SkipWithError("open failed");
        return;
    }
    double total = 0, slowest = 0;
    int rounds = 0;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now() + kLeadIn, end = start + kWindow;
        std::vector<long> calls(n, 0);
        std::vector<Clock::time_point> last(n, start);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                (void)tavcpl_use(rig.couplers[i]);
                std::this_thread::sleep_until(start);
                char text[CPL_VERSION_SIZE];
                for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
                    if (CPL_VersionCPL(text) != RCPL_Ok) failed = true;
                    ++calls[i];
                    last[i] = Clock::now();
                }
                (void)tavcpl_use(nullptr);
            });
        }
        for (std::thread& t : threads) t.join();
        if (failed) {
            state.SkipWithError("version failed");
            break;
        }
        double sum = 0, least = 0;
        for (int i = 0; i < n; ++i) {
            const double seconds = std::chrono::duration<double>(last[i] - start).count();
            const double rate = seconds > 0 ? double(calls[i]) / seconds : 0;
            sum += rate;
            least = i == 0 ? rate : std::min(least, rate);
        }
        total += sum;
        slowest += least;
        ++rounds;
        state.SetIterationTime(std::chrono::duration<double>(kWindow).count());
    }
    if (rounds) {
        state.counters["total_per_s"] = total / rounds;
        state.counters["slowest_per_s"] = slowest / rounds;
    }
}

}  // namespace

BENCHMARK(couplers)->Name("Couplers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench::Scratch scratch("tavcpl-bench");
    if (!scratch) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return scratch.end() ? 0 : 1;
}
