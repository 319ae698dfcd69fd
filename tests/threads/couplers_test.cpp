// Several couplers driven at once, one thread each: every answer must come
// from the thread's own coupler, a thread may move between couplers, a
// coupler may go while the others work, a free waits for the thread that
// has the coupler bound, and each coupler's trace lines go to its own log.
//
// The process's default coupler is the simulator's coupler number 0; the
// eight others are numbers 1 to 8, whose cards carry their number
// (sim/default_setup.h): a reply from the wrong coupler reads apart.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calls.h"
#include "sim/cards/calypso.h"
#include "sim/default_setup.h"
#include "simcoupler.h"

namespace {

constexpr int kCouplers = 8;
using threads::hunt;
using threads::kContracts;  // record r of coupler n begins 09 r n

int calls_per_thread() {
    const char* v = std::getenv("TAVCPL_COUPLER_CALLS");
    return v && *v ? std::atoi(v) : 400;
}

// The calls, on whichever coupler the calling thread has bound; each gives
// a text to compare, or "failed".
std::string version() {
    char text[CPL_VERSION_SIZE] = {};
    return CPL_VersionCPL(text) == RCPL_Ok ? std::string(text) : "failed";
}
// The first three bytes of record r and its status, through ReadRecord and
// through a raw READ RECORD APDU: the third is the coupler's number.
std::string read(uint8_t r) { return threads::read(r, 3); }
std::string apdu(uint8_t r) { return threads::apdu(r, 3); }
// The SAM's answer to reset, then its challenge.
std::string sam() {
    uint8_t atr[256], answer[256];
    uint32_t atrLength = 0, length = 0;
    if (CPL_ResetSAM(atr, &atrLength) != RCPL_Ok) return "failed";
    const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    if (CPL_ISOCommandSAM(challenge, sizeof challenge, answer, &length) != RCPL_Ok) return "failed";
    return hexstring(Bytes(atr, atr + std::min<uint32_t>(atrLength, 255))) + " / " +
           hexstring(Bytes(answer, answer + std::min<uint32_t>(length, 255)));
}

// What coupler number n answers, as the simulator defines it.
std::string version_of(int n) { return n == 0 ? "SIM COUPLER V1.00" : "SIM COUPLER " + std::to_string(n); }
// The Calypso card's ATR, which the ISO B hunt gives.
std::string atr_of(int n) {
    return hexstring(sim::numbered(sim::CalypsoCard::default_atr(), static_cast<uint8_t>(n)));
}
std::string read_of(int n, uint8_t r) {
    return hexstring({kContracts, r, static_cast<uint8_t>(n)}) + " / 00 90 00";
}
std::string apdu_of(int n, uint8_t r) { return hexstring({kContracts, r, static_cast<uint8_t>(n)}) + " .. 90 00"; }

// The coupler numbers' logs: the TAVCPL-n.LOG files now in the log folder.
std::set<std::string> coupler_logs() {
    std::set<std::string> names;
    if (DIR* d = opendir(testenv::dir().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("TAVCPL-", 0) == 0) names.insert(testenv::dir() + "/" + name);
        }
        closedir(d);
    }
    return names;
}

struct DefaultModel {
    std::unique_ptr<sim::Coupler> model = sim::make_default_coupler();
};

// The default coupler open on coupler number 0, and eight couplers made
// with tavcpl_coupler_new open on numbers 1 to 8, each made by the test's
// thread and left unbound.
struct Couplers : DefaultModel, SimCouplerTest {
    Couplers() : SimCouplerTest(*model) {}

    void SetUp() override {
        SimCouplerTest::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < kCouplers; ++i) {
            sims.pty(i).engine().set_version(version_of(number(i)));
            tavcpl_coupler* c = tavcpl_coupler_new();
            ASSERT_NE(c, nullptr);
            handles.push_back(c);
            const std::set<std::string> before = coupler_logs();
            ASSERT_EQ(tavcpl_use(c), nullptr);
            ASSERT_EQ(CPL_Open(sims.path(i).c_str()), RCPL_Ok) << sims.path(i);
            ASSERT_EQ(tavcpl_use(nullptr), c);
            // with tracing on, the open's line starts the coupler's own log
            std::string made;
            for (const std::string& f : coupler_logs())
                if (!before.count(f)) made = f;
            logs.push_back(made);
        }
    }
    void TearDown() override {
        for (tavcpl_coupler* c : handles) tavcpl_coupler_free(c);
        handles.clear();
        SimCouplerTest::TearDown();
    }

    static int number(int i) { return i + 1; }

    // Every family once on the bound coupler, number n, alone: the hunt
    // first, which makes the Calypso card the active one.
    static std::string check_alone(int n) {
        std::string wrong;
        auto expect = [&](const std::string& what, const std::string& got, const std::string& want) {
            if (got != want && wrong.empty()) wrong = what + ": got " + got + ", want " + want;
        };
        expect("hunt", hunt(), atr_of(n));
        expect("version", version(), version_of(n));
        expect("read", read(2), read_of(n, 2));
        expect("apdu", apdu(3), apdu_of(n, 3));
        return wrong;
    }

    sim::PtyCouplers sims{kCouplers, 1};
    std::vector<tavcpl_coupler*> handles;
    std::vector<std::string> logs;  // coupler i's TAVCPL-n.LOG, with tracing on
};

// Each coupler's answers, learnt once alone: the hunt's ATR text and the
// SAM's answers, which must then carry the coupler's number.
struct Answers {
    std::string hunt, sam;
};

// Eight threads, each on its coupler, calling every family in turn while a
// ninth moves between the couplers; a reply from another coupler shows.
// Halfway, the last thread frees its coupler (open: the free closes it) and
// goes on with the default coupler, while the others keep working.
void run_mixed(Couplers& f, int calls, std::vector<Answers>& want) {
    std::atomic<int> wrong{0};
    std::mutex firstMutex;
    std::string first;
    auto note = [&](int who, const std::string& what, const std::string& got, const std::string& expected) {
        if (got == expected) return;
        if (wrong++ == 0) {
            std::lock_guard<std::mutex> g(firstMutex);
            first = "thread " + std::to_string(who) + ", " + what + ": got " + got + ", want " + expected;
        }
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kCouplers; ++t) {
        threads.emplace_back([&, t] {
            const int n = Couplers::number(t);
            tavcpl_coupler* mine = f.handles[t];
            if (tavcpl_use(mine) != nullptr) note(t, "first binding", "a coupler", "none");
            const bool freeing = t == kCouplers - 1;
            for (int i = 0; i < calls; ++i) {
                if (freeing && i == calls / 2) {
                    // bound by this thread: unbound, closed and freed; the
                    // thread is back on the default coupler
                    tavcpl_coupler_free(mine);
                    f.handles[t] = nullptr;
                    note(t, "binding after the free", tavcpl_use(nullptr) ? "a coupler" : "none", "none");
                    note(t, "version after the free", version(), version_of(0));
                    break;
                }
                const uint8_t r = static_cast<uint8_t>((t + i) % 4 + 1);
                switch ((t + i) % 5) {
                case 0: note(t, "version", version(), version_of(n)); break;
                case 1: note(t, "hunt", hunt(), want[n].hunt); break;
                case 2: note(t, "read", read(r), read_of(n, r)); break;
                case 3: note(t, "apdu", apdu(r), apdu_of(n, r)); break;
                default: note(t, "sam", sam(), want[n].sam); break;
                }
            }
            if (!freeing) note(t, "last binding", tavcpl_use(nullptr) == mine ? "its own" : "another", "its own");
        });
    }
    // the mover: each coupler in turn (not the one that goes), a second one
    // bound inside the first, every binding given back
    std::thread mover([&] {
        int round = 0;
        while (!stop.load()) {
            const int a = round % (kCouplers - 1), b = (round + 3) % (kCouplers - 1);
            ++round;
            tavcpl_coupler* ca = f.handles[a];
            tavcpl_coupler* cb = f.handles[b];
            note(100, "bind a", tavcpl_use(ca) == nullptr ? "default" : "a coupler", "default");
            note(100, "version on a", version(), version_of(Couplers::number(a)));
            note(100, "read on a", read(1), read_of(Couplers::number(a), 1));
            note(100, "bind b", tavcpl_use(cb) == ca ? "a" : "another", "a");
            note(100, "version on b", version(), version_of(Couplers::number(b)));
            note(100, "back to a", tavcpl_use(ca) == cb ? "b" : "another", "b");
            note(100, "apdu on a", apdu(4), apdu_of(Couplers::number(a), 4));
            note(100, "back to the default", tavcpl_use(nullptr) == ca ? "a" : "another", "a");
            note(100, "version on the default", version(), version_of(0));
        }
    });
    for (std::thread& th : threads) th.join();
    stop = true;
    mover.join();
    EXPECT_EQ(wrong.load(), 0) << first;
}

void learn_answers(Couplers& f, std::vector<Answers>& want) {
    want.assign(kCouplers + 1, {});
    for (int n = 0; n <= kCouplers; ++n) {
        tavcpl_coupler* previous = tavcpl_use(n == 0 ? nullptr : f.handles[n - 1]);
        EXPECT_EQ(Couplers::check_alone(n), "") << "coupler " << n;
        want[n].hunt = hunt();
        want[n].sam = sam();
        EXPECT_NE(want[n].sam, "failed") << n;
        (void)tavcpl_use(previous);
        for (int m = 0; m < n; ++m) {
            EXPECT_NE(want[n].hunt, want[m].hunt) << n << " and " << m;
            EXPECT_NE(want[n].sam, want[m].sam) << n << " and " << m;
        }
    }
}

}  // namespace

TEST_F(Couplers, EveryCallIsAnsweredByItsOwnCoupler) {
    std::vector<Answers> want;
    learn_answers(*this, want);
    if (HasFailure()) return;
    run_mixed(*this, calls_per_thread(), want);
    // the seven left still answer as themselves, the default coupler too
    for (int i = 0; i + 1 < kCouplers; ++i) {
        tavcpl_use(handles[i]);
        EXPECT_EQ(check_alone(number(i)), "") << i;
    }
    tavcpl_use(nullptr);
    EXPECT_EQ(check_alone(0), "");
}

TEST_F(Couplers, NullIsTheDefaultCoupler) {
    tavcpl_coupler_free(nullptr);  // nothing
    EXPECT_EQ(tavcpl_use(nullptr), nullptr) << "a thread starts on the default coupler";
    EXPECT_EQ(tavcpl_use(nullptr), nullptr);
    EXPECT_EQ(version(), version_of(0));
    EXPECT_EQ(tavcpl_use(handles[2]), nullptr);
    EXPECT_EQ(tavcpl_use(handles[2]), handles[2]) << "binding it again";
    EXPECT_EQ(version(), version_of(3));
    EXPECT_EQ(tavcpl_use(nullptr), handles[2]);
    EXPECT_EQ(version(), version_of(0));

    // a new coupler is closed: its calls do not reach another coupler
    tavcpl_coupler* fresh = tavcpl_coupler_new();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(tavcpl_use(fresh), nullptr);
    EXPECT_NE(CPL_VersionCPL(nullptr), RCPL_Ok);
    // freed by the thread bound to it: the thread is on the default again
    tavcpl_coupler_free(fresh);
    EXPECT_EQ(tavcpl_use(nullptr), nullptr);
    EXPECT_EQ(version(), version_of(0));
}

// A coupler bound by thread B that thread A frees: A's free waits until B
// binds another coupler, and B's calls on it keep working meanwhile.
TEST_F(Couplers, FreeWaitsForTheThreadThatHasTheCouplerBound) {
    tavcpl_coupler* shared = handles[4];
    const int n = number(4);
    std::atomic<bool> bound{false}, freed{false}, released{false};
    std::thread b([&] {
        EXPECT_EQ(tavcpl_use(shared), nullptr);
        EXPECT_EQ(check_alone(n), "");
        bound = true;
        // A is on its way into the free (or waiting in it): B's calls go on
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        int calls = 0;
        while (std::chrono::steady_clock::now() < until || calls < 20) {
            EXPECT_EQ(version(), version_of(n));
            EXPECT_EQ(read(static_cast<uint8_t>(calls % 4 + 1)), read_of(n, static_cast<uint8_t>(calls % 4 + 1)));
            EXPECT_FALSE(freed.load()) << "freed while bound, after " << calls << " calls";
            ++calls;
        }
        released = true;
        EXPECT_EQ(tavcpl_use(handles[5]), shared);
        EXPECT_EQ(version(), version_of(number(5)));
        EXPECT_EQ(tavcpl_use(nullptr), handles[5]);
    });
    std::thread a([&] {
        while (!bound.load()) std::this_thread::yield();
        tavcpl_coupler_free(shared);
        EXPECT_TRUE(released.load()) << "the free returned before B bound another coupler";
        freed = true;
    });
    a.join();
    b.join();
    EXPECT_TRUE(freed.load());
    handles[4] = nullptr;
    // the others are untouched
    tavcpl_use(handles[3]);
    EXPECT_EQ(check_alone(number(3)), "");
    tavcpl_use(nullptr);
}

// With tracing on, each coupler's lines go to its own TAVCPL-n.LOG, whole
// lines only, and the default coupler's TAVCPL.LOG gets none of theirs.
using TracedCouplers = Traced<Couplers>;

TEST_F(TracedCouplers, EachCouplerWritesItsOwnLog) {
    for (int i = 0; i < kCouplers; ++i) ASSERT_NE(logs[i], "") << "coupler " << i << " made no log of its own";
    EXPECT_EQ(std::set<std::string>(logs.begin(), logs.end()).size(), size_t(kCouplers));
    const int calls = std::max(calls_per_thread() / 3, 20);
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kCouplers; ++t) {
        threads.emplace_back([&, t] {
            tavcpl_use(handles[t]);
            for (int i = 0; i < calls; ++i) {
                const uint8_t r = static_cast<uint8_t>(i % 4 + 1);
                const std::string got = i % 3 == 0 ? hunt() : i % 3 == 1 ? read(r) : version();
                if (got == "failed") ++failed;
            }
            tavcpl_use(nullptr);
        });
    }
    // the default coupler works meanwhile
    for (int i = 0; i < calls; ++i) {
        if (hunt() == "failed" || version() == "failed") ++failed;
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);

    const std::regex whole(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_[A-Za-z]+\] [^\r\n]*|New Application - [^\r\n]+ -----)");
    auto check = [&](const std::string& name, const std::string& text, int n, size_t least) {
        std::istringstream in(text);
        std::string line, firstBad;
        size_t lines = 0, bad = 0;
        while (std::getline(in, line)) {
            ++lines;
            if (line.empty() || line.back() != '\r') {
                if (bad++ == 0) firstBad = "no CR LF: " + line;
                continue;
            }
            line.pop_back();
            if (!std::regex_match(line, whole) && bad++ == 0) firstBad = line;
        }
        EXPECT_EQ(bad, 0u) << name << ": " << firstBad;
        EXPECT_GE(lines, least) << name;
        EXPECT_TRUE(text.empty() || text.back() == '\n') << name << " ends inside a line";
        // its own ATR and port, no other coupler's
        EXPECT_NE(text.find(atr_of(n)), std::string::npos) << name;
        for (int m = 0; m <= kCouplers; ++m) {
            if (m == n) continue;
            EXPECT_EQ(text.find(atr_of(m)), std::string::npos) << name << " has coupler " << m << "'s ATR";
            const std::string port = m == 0 ? pty->path() : sims.path(m - 1);
            EXPECT_EQ(text.find("(" + port + ")"), std::string::npos) << name << " has coupler " << m << "'s open";
        }
    };
    for (int i = 0; i < kCouplers; ++i)
        check(logs[i], testenv::read_file(logs[i]), number(i), size_t(calls * 2));
    check("TAVCPL.LOG", log(), 0, size_t(calls * 2 * 2));
}
