// The couplers of the process: the default one, those the host makes, and
// which one each thread's calls go to. This is where an export learns the
// session of its coupler (session(), through SessionLock).
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>

#include "link/session.h"
#include "platform/platform.h"

struct tavcpl_coupler {
    tavcpl::CouplerSession session;
    // threads bound to it; a free waits until none but the freeing one is
    std::mutex bindMutex;
    std::condition_variable unbound;
    int bound = 0;
};

namespace tavcpl {

namespace {

// Numbers 2, 3… in the order couplers are made: their logs' names. Never
// reused, so never wrapped: once they run out no coupler is made.
constinit std::atomic<uint64_t> g_nextNumber{2};
constexpr uint64_t kLastNumber = 0xFFFFFFFFu;

void bind(tavcpl_coupler* c, int delta) {
    if (!c) return;
    std::lock_guard<std::mutex> guard(c->bindMutex);
    c->bound += delta;
    if (delta < 0) c->unbound.notify_all();
}

// The calling thread's binding; a thread that ends bound lets its coupler go.
struct Binding {
    tavcpl_coupler* coupler = nullptr;  // null: the default coupler
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding() { bind(coupler, -1); }
};

// Built on a thread's first binding; constant-initialised, so a thread that
// never binds pays nothing and nothing depends on the order of globals.
thread_local constinit tavcpl_coupler* t_bound = nullptr;

Binding& binding() {
    thread_local Binding b;
    return b;
}

}  // namespace

CouplerSession& session() { return t_bound ? t_bound->session : default_session(); }

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_coupler_new(void) {
    const uint64_t number = g_nextNumber.fetch_add(1);
    if (number > kLastNumber) return nullptr;
    tavcpl_coupler* c = new (std::nothrow) tavcpl_coupler;
    if (!c) return nullptr;
    apply_defaults(c->session);
    c->session.log = static_cast<unsigned>(number);
    return c;
}

extern "C" CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_use(tavcpl_coupler* coupler) {
    Binding& b = binding();
    tavcpl_coupler* previous = b.coupler;
    if (previous == coupler) return previous;
    bind(coupler, +1);
    b.coupler = coupler;
    t_bound = coupler;
    bind(previous, -1);
    return previous;
}

extern "C" CPL_EXPORT void CPL_API tavcpl_coupler_free(tavcpl_coupler* coupler) {
    if (!coupler) return;
    if (binding().coupler == coupler) (void)tavcpl_use(nullptr);
    {
        std::unique_lock<std::mutex> guard(coupler->bindMutex);
        coupler->unbound.wait(guard, [&] { return coupler->bound == 0; });
    }
    {
        // no thread is bound to it, so no call is running on it
        SessionLock lock(coupler->session);
        if (coupler->session.open) (void)close_coupler(coupler->session);
    }
    platform::release_log(coupler->session.log);
    delete coupler;
}
