// The lock of one coupler: one call at a time, served in the order the
// calls came. A ticket lock: a thread that calls in a loop takes a new
// ticket for every call and so waits behind the threads that asked before
// it, where a plain mutex would let it take the lock straight back. The
// thread that holds it passes again (an export that calls another).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavcpl {

class FairLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(mutex_);
        if (depth_ > 0 && owner_ == self) {
            ++depth_;
            return;
        }
        const uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        owner_ = self;
        depth_ = 1;
    }

    void unlock() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (--depth_ > 0) return;
        owner_ = std::thread::id();
        ++serving_;
        turn_.notify_all();
    }

    // Callers waiting for their turn (for tests that line callers up).
    uint64_t waiting() {
        std::lock_guard<std::mutex> guard(mutex_);
        return next_ - serving_ - (depth_ > 0 ? 1 : 0);
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t next_ = 0;      // the ticket the next caller takes
    uint64_t serving_ = 0;   // the ticket whose turn it is
    std::thread::id owner_;
    unsigned depth_ = 0;     // nested holds of the owner
};

}  // namespace tavcpl
