// The coupler's lock serves callers in the order they came: a thread that
// calls in a loop cannot take the lock straight back while another waits,
// and the thread that holds it passes again (an export calling an export).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "link/fair_lock.h"
#include "link/session.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

using tavcpl::FairLock;

void wait_until_waiting(FairLock& lock, uint64_t count) {
    while (lock.waiting() < count) std::this_thread::yield();
}

}  // namespace

TEST(FairLock, CallersAreServedInTheOrderTheyCame) {
    FairLock lock;
    std::mutex orderMutex;
    std::vector<int> order;
    lock.lock();
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            lock.lock();
            {
                std::lock_guard<std::mutex> g(orderMutex);
                order.push_back(i);
            }
            lock.unlock();
        });
        // the next caller comes only once this one waits
        wait_until_waiting(lock, static_cast<uint64_t>(i + 1));
    }
    lock.unlock();
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FairLock, ALoopingCallerLetsTheWaitingOneIn) {
    FairLock lock;
    std::vector<char> order;
    std::mutex orderMutex;
    auto note = [&](char who) {
        std::lock_guard<std::mutex> g(orderMutex);
        order.push_back(who);
    };
    lock.lock();
    std::thread other([&] {
        lock.lock();
        note('B');
        lock.unlock();
    });
    wait_until_waiting(lock, 1);
    // the holder ends its call and at once starts its next
    lock.unlock();
    lock.lock();
    note('A');
    lock.unlock();
    other.join();
    EXPECT_EQ(order, (std::vector<char>{'B', 'A'}));
}

TEST(FairLock, TheHolderPassesAgain) {
    FairLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();
    EXPECT_EQ(lock.waiting(), 0u);
    std::thread other([&] {
        lock.lock();
        lock.unlock();
    });
    wait_until_waiting(lock, 1);
    lock.unlock();  // the outer hold: now the other thread's turn
    other.join();
    EXPECT_EQ(lock.waiting(), 0u);
}

// Eight threads calling one coupler over a pseudo-terminal: no call waits
// much longer than its turn behind the seven others. The figures are
// printed for the record; the bound is loose, for loaded machines.
TEST(FairLock, EightThreadsWaitTheirTurn) {
    sim::ScriptedHandler script;
    sim::PtyCoupler coupler(script);
    ASSERT_EQ(CPL_Open(coupler.path().c_str()), RCPL_Ok);
    constexpr int kThreads = 8, kCalls = 150;
    std::vector<std::vector<double>> waits(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            char text[CPL_VERSION_SIZE];
            for (int i = 0; i < kCalls; ++i) {
                const auto start = std::chrono::steady_clock::now();
                (void)CPL_VersionCPL(text);
                waits[t].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    CPL_Close();
    std::vector<double> all;
    for (const std::vector<double>& w : waits) all.insert(all.end(), w.begin(), w.end());
    std::sort(all.begin(), all.end());
    const double median = all[all.size() / 2];
    const double p99 = all[all.size() * 99 / 100];
    const double worst = all.back();
    std::printf("8 threads, %zu calls: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", all.size(), median, p99, worst);
    // a call waits for the seven calls ahead of it: its own turn, not the
    // length of another thread's loop
    EXPECT_LT(worst, std::max(20 * median, 100.0));
}
