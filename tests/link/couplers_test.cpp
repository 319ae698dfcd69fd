// Couplers of one process: each made with its own settings, each thread's
// calls going to the coupler it bound, each coupler's trace in its own log.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/session.h"
#include "simcoupler.h"
#include "testenv.h"

using namespace std::chrono_literals;

namespace {

// Binds a coupler for the length of a scope.
struct Bound {
    explicit Bound(tavcpl_coupler* c) : previous(tavcpl_use(c)) {}
    ~Bound() { (void)tavcpl_use(previous); }
    tavcpl_coupler* previous;
};

struct Couplers : testing::Test {
    void TearDown() override {
        (void)tavcpl_use(nullptr);
        tavcpl::apply_defaults();
    }
};

std::string log_of(unsigned number) {
    std::string path = testenv::log_file();
    return testenv::read_file(path.substr(0, path.size() - 4) + "-" + std::to_string(number) + ".LOG");
}

}  // namespace

TEST_F(Couplers, ANewCouplerIsClosedWithAFreshProcesssSettings) {
    ASSERT_EQ(CPL_SetTimings(500, 700, 0), RCPL_Ok);  // on the default coupler
    ASSERT_EQ(CPL_ChangeRS485Address(3), RCPL_Ok);
    tavcpl_coupler* c = tavcpl_coupler_new();
    ASSERT_NE(c, nullptr);
    {
        Bound on(c);
        EXPECT_EQ(on.previous, nullptr) << "the thread was on the default coupler";
        const tavcpl::CouplerSession& s = tavcpl::session();
        EXPECT_FALSE(s.open);
        EXPECT_EQ(s.commandTimeout, 2000);
        EXPECT_EQ(s.searchTimeout, 3000);
        EXPECT_EQ(s.crcMode, 1);
        EXPECT_EQ(s.rs485Mode, 0);
        EXPECT_EQ(s.samSlot, 1);
        EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
        ASSERT_EQ(CPL_SetTimings(900, 900, 0), RCPL_Ok);  // its own
    }
    // the default coupler kept what it was given
    EXPECT_EQ(tavcpl::session().commandTimeout, 500);
    EXPECT_EQ(tavcpl::session().rs485Address, 3);
    tavcpl_coupler_free(c);
}

TEST_F(Couplers, UseReturnsThePreviousBindingAndNullIsTheDefault) {
    tavcpl_coupler* a = tavcpl_coupler_new();
    tavcpl_coupler* b = tavcpl_coupler_new();
    EXPECT_EQ(tavcpl_use(a), nullptr);
    EXPECT_EQ(tavcpl_use(b), a);
    EXPECT_EQ(tavcpl_use(b), b);
    EXPECT_EQ(tavcpl_use(nullptr), b);
    EXPECT_EQ(&tavcpl::session(), &tavcpl::default_session());
    EXPECT_EQ(tavcpl_use(nullptr), nullptr);
    tavcpl_coupler_free(nullptr);
    tavcpl_coupler_free(a);
    tavcpl_coupler_free(b);
}

// A thread's binding is its own: another thread's calls stay on the coupler
// that thread bound.
TEST_F(Couplers, BindingIsPerThread) {
    tavcpl_coupler* c = tavcpl_coupler_new();
    Bound on(c);
    ASSERT_EQ(CPL_SetTimings(1234, 0, 0), RCPL_Ok);
    int32_t seenElsewhere = 0;
    std::thread other([&] { seenElsewhere = tavcpl::session().commandTimeout; });
    other.join();
    EXPECT_EQ(seenElsewhere, 2000);
    EXPECT_EQ(tavcpl::session().commandTimeout, 1234);
    (void)tavcpl_use(on.previous);
    tavcpl_coupler_free(c);
}

// Freeing a coupler the calling thread has bound puts the thread back on the
// default coupler; one that another thread has bound is freed once that
// thread has moved on, and its calls meanwhile still work.
TEST_F(Couplers, FreeWaitsForAnotherThreadsBinding) {
    tavcpl_coupler* own = tavcpl_coupler_new();
    (void)tavcpl_use(own);
    tavcpl_coupler_free(own);
    EXPECT_EQ(&tavcpl::session(), &tavcpl::default_session());

    tavcpl_coupler* c = tavcpl_coupler_new();
    std::atomic<bool> bound{false}, release{false}, freed{false};
    std::atomic<ResultCode> duringFree{0};
    std::thread user([&] {
        (void)tavcpl_use(c);
        bound = true;
        while (!release) std::this_thread::sleep_for(1ms);
        duringFree = CPL_SetTimings(100, 100, 0);
        (void)tavcpl_use(nullptr);
    });
    while (!bound) std::this_thread::sleep_for(1ms);
    std::thread freer([&] {
        tavcpl_coupler_free(c);
        freed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(freed) << "freed while another thread had it bound";
    release = true;
    user.join();
    freer.join();
    EXPECT_TRUE(freed);
    EXPECT_EQ(duringFree.load(), RCPL_Ok);
}

// A thread that ends bound lets its coupler go.
TEST_F(Couplers, AThreadThatEndsBoundReleasesItsCoupler) {
    tavcpl_coupler* c = tavcpl_coupler_new();
    std::thread([&] { (void)tavcpl_use(c); }).join();
    tavcpl_coupler_free(c);  // would wait for ever otherwise
}

class CouplerLogs : public Traced<CouplerTest> {};

// The default coupler's lines stay in TAVCPL.LOG; another coupler's go to
// its own log, named by its number, and nowhere else.
TEST_F(CouplerLogs, EachCouplerWritesItsOwnLog) {
    ASSERT_EQ(CPL_SetTimings(2000, 3000, 0), RCPL_Ok);
    // the fixture's coupler is the default coupler's: this one has its own
    sim::ScriptedHandler second;
    sim::PtyCoupler secondPty(second);
    tavcpl_coupler* c = tavcpl_coupler_new();
    unsigned number = 0;
    {
        Bound on(c);
        number = tavcpl::session().log;
        EXPECT_EQ(CPL_SetTimings(1500, 2500, 0), RCPL_Ok);
        EXPECT_EQ(CPL_Open(secondPty.path().c_str()), RCPL_Ok);
        EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
    }
    tavcpl_coupler_free(c);
    ASSERT_GE(number, 2u);
    const std::string own = log_of(number);
    EXPECT_NE(own.find("[RCPL_Ok] CPL_SetTimings( 1500,2500,0 )\r\n"), std::string::npos) << own;
    EXPECT_NE(own.find("[RCPL_Ok] CPL_VersionCPL\r\n"), std::string::npos) << own;
    EXPECT_NE(own.find("[RCPL_Ok] CPL_Close( )\r\n"), std::string::npos) << "closed by the free";
    const std::string def = log();
    EXPECT_NE(def.find("CPL_SetTimings( 2000,3000,0 )"), std::string::npos) << def;
    EXPECT_EQ(def.find("1500"), std::string::npos) << def;
}

// A coupler's log is let go with the coupler: a host that makes and frees
// couplers for years keeps no descriptor of theirs.
TEST_F(CouplerLogs, AFreedCouplersLogIsClosed) {
    auto open_descriptors = [] {
        size_t n = 0;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            while (::readdir(d)) ++n;
            ::closedir(d);
        }
        return n;
    };
    const size_t before = open_descriptors();
    std::vector<unsigned> numbers;
    for (int i = 0; i < 50; ++i) {
        tavcpl_coupler* c = tavcpl_coupler_new();
        {
            Bound on(c);
            numbers.push_back(tavcpl::session().log);
            ASSERT_EQ(CPL_SetTimings(2000, 3000, 0), RCPL_Ok);  // a line in its log
        }
        tavcpl_coupler_free(c);
    }
    EXPECT_LE(open_descriptors(), before + 2);
    for (unsigned n : numbers) {
        const std::string path = testenv::log_file();
        testenv::remove_file(path.substr(0, path.size() - 4) + "-" + std::to_string(n) + ".LOG");
    }
}
