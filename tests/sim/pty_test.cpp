// The simulated coupler behind a real pseudo-terminal, seen from the host's
// side with plain POSIX calls: replies, faults, timing, records and re-plugs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host.h"
#include "sim/attach/pty_coupler.h"
#include "sim/cards/iso14443.h"
#include "sim/model/coupler.h"
#include "sim/scripted.h"

using sim::Bytes;
using simtest::hex;
using simtest::Host;
using simtest::to_hex;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// A simulated coupler is served on a pseudo-terminal and driven by a host that opens its path like
// a serial port. In the fixture the handler's rules decide the replies, the coupler carries bytes
// between terminal and handler, and the tests compare what the host reads as hex text. Tests that
// need other behaviour clear the fixture's rule and script their own. The last test puts the
// coupler model in place of the script. Elapsed times are measured on a steady clock, with bounds
// that leave some slack.
const char* kVersion = "80 02 01 01 00 50 3F";
const char* kRepeat = "80 02 55 AA 00 85 94";
const char* kReplyA = "01 03 01 01 41 00 B1 F7";
constexpr milliseconds kLong{1000};   // for what must come
constexpr milliseconds kQuiet{150};   // for what must not

class PtyTest : public ::testing::Test {
protected:
    // The default rule answers the version request with the text "A", which gives kReplyA. A test
    // that wants another answer must clear the script first, because the earlier of two matching
    // rules wins.
    PtyTest() { script.on(0x01, 0x01).reply({'A'}); }

    std::string exchange(const char* in, std::size_t expect) {
        host.send(hex(in));
        return to_hex(host.read(expect, kLong));
    }

    // Declaration order matters: the coupler is built on the script, and the host opens the path
    // the coupler has by then. Destruction runs the other way, so the host goes first and the
    // script outlives the coupler.
    sim::ScriptedHandler script;
    sim::PtyCoupler coupler{script};
    Host host{coupler.path()};
};

TEST_F(PtyTest, AnswersThroughTheTerminalWithoutDelay) {
    ASSERT_TRUE(host.is_open()) << coupler.path();
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        auto t = Clock::now();
        ASSERT_EQ(exchange(kVersion, 8), kReplyA);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    // The middle value is judged rather than the worst, so a few rounds held up by the scheduler
    // do not fail the test. With 20 samples it is the eleventh smallest.
    std::sort(ms.begin(), ms.end());
    // A coupler answers within a millisecond; the bound leaves room for a busy machine.
    EXPECT_LT(ms[ms.size() / 2], 20.0) << "median round trip in ms";
    EXPECT_EQ(to_hex(host.read_until_quiet(milliseconds(30))), "") << "no echo, nothing extra";
}

struct WireFault {
    const char* name;
    std::function<void(sim::Rule&)> fault;
    const char* first;   // what the host reads after its frame
    const char* repeat;  // and after the repeat request
};

// Byte positions count from 0: corrupting byte 4 turns 41 into BE and leaves the CRC at B1 F7, so
// the two no longer agree. Stalls and corruption spoil the first sending, and the repeat brings
// the whole reply. A wrong echo or a raw reply comes back the same on the repeat, and after no
// answer there is nothing to repeat.
const WireFault kWireFaults[] = {
    {"no answer", [](sim::Rule& r) { r.no_answer(); }, "", ""},
    {"stall after 2", [](sim::Rule& r) { r.stall_after(2); }, "01 03", kReplyA},
    {"corrupt byte 4", [](sim::Rule& r) { r.corrupt_byte(4); }, "01 03 01 01 BE 00 B1 F7", kReplyA},
    {"wrong echo", [](sim::Rule& r) { r.wrong_echo(); }, "01 03 01 02 41 00 D5 18",
     "01 03 01 02 41 00 D5 18"},
    {"only on repeat", [](sim::Rule& r) { r.only_on_repeat(); }, "", kReplyA},
    {"raw header announcing 65535", [](sim::Rule& r) { r.reply_raw({0x41, 0xFF, 0xFF}); }, "41 FF FF",
     "41 FF FF"},
};

TEST_F(PtyTest, EachFaultIsSeenByTheHost) {
    for (const auto& f : kWireFaults) {
        // Without this the fixture's rule, or the row before, would still match first.
        script.clear();
        f.fault(script.on(0x01, 0x01).reply({'A'}));
        host.send(hex(kVersion));
        // Reading until the line falls quiet suits rows that expect nothing or a cut-off frame,
        // and it also catches surplus bytes that a read of fixed length would leave behind.
        EXPECT_EQ(to_hex(host.read_until_quiet(kQuiet)), f.first) << f.name;
        host.send(hex(kRepeat));
        EXPECT_EQ(to_hex(host.read_until_quiet(kQuiet)), f.repeat) << f.name;
    }
}

TEST_F(PtyTest, SplitReplyArrivesInPiecesWithGaps) {
    script.clear();
    // The 8 byte reply is cut into 3, 4 and the remaining 1, with 100 ms before the second piece
    // and again before the third.
    script.on(0x01, 0x01).reply({'A'}).split({3, 4}, milliseconds(100));
    auto t0 = Clock::now();
    host.send(hex(kVersion));
    EXPECT_EQ(to_hex(host.read(3, kLong)), "01 03 01");
    EXPECT_EQ(to_hex(host.read(8, milliseconds(20))), "") << "the second piece is not there yet";
    EXPECT_EQ(to_hex(host.read(4, kLong)), "01 41 00 B1");
    auto second = Clock::now();
    EXPECT_EQ(to_hex(host.read(1, kLong)), "F7");
    auto third = Clock::now();
    EXPECT_GE(second - t0, milliseconds(95));
    // This bound is looser because the stamp for the second piece is taken after the host has read
    // it. If that happens 15 ms late, a true gap of 100 ms measures as 85.
    EXPECT_GE(third - second, milliseconds(80));
}

TEST_F(PtyTest, SlowReplyComesAfterItsDelay) {
    script.clear();
    script.on(0x01, 0x01).reply({'A'}).delay(milliseconds(200));
    auto t0 = Clock::now();
    host.send(hex(kVersion));
    EXPECT_EQ(to_hex(host.read(8, milliseconds(2000))), kReplyA);
    EXPECT_GE(Clock::now() - t0, milliseconds(195));
}

TEST_F(PtyTest, RecordsEveryByteTheHostSent) {
    // These two bytes start no frame and get no reply, yet they must appear in the record.
    host.send(hex("33 44"));
    host.send(hex(kVersion));
    host.read(8, kLong);
    host.send(hex(kRepeat));
    // The reply to the repeat is not read, so nothing else shows that its request has arrived. The
    // sum is the noise plus two frames of 7 bytes, 16 in all.
    ASSERT_TRUE(coupler.wait_received(2 + 7 + 7, kLong));
    EXPECT_EQ(to_hex(coupler.received()), "33 44 " + std::string(kVersion) + " " + kRepeat);
    // the handler hears the bytes a moment after the line has recorded them
    auto deadline = std::chrono::steady_clock::now() + kLong;
    while (script.received() != coupler.received() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(coupler.received(), script.received());
    coupler.clear_received();
    EXPECT_TRUE(coupler.received().empty());
}

TEST_F(PtyTest, HostMayCloseAndReopenThePort) {
    // When the last host descriptor closes, reads on a Linux pseudo-terminal master can fail until
    // the terminal is opened again. The coupler has to come through that gap and go on serving.
    host.close();
    Host again(coupler.path());
    ASSERT_TRUE(again.is_open());
    again.send(hex(kVersion));
    EXPECT_EQ(to_hex(again.read(8, kLong)), kReplyA);
}

TEST_F(PtyTest, UnplugHangsUpTheHostAndReplugServesAgain) {
    std::string link = (std::filesystem::temp_directory_path() /
                        ("simtest-link-" + std::to_string(getpid()))).string();
    coupler.set_link(link);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), coupler.path());

    coupler.unplug();
    EXPECT_FALSE(coupler.plugged());
    EXPECT_EQ(coupler.path(), "");
    // POLLHUP is reported whether or not it is asked for, so requesting POLLIN is enough.
    pollfd p{host.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    std::uint8_t b = 0x80;
    EXPECT_LE(read(host.fd(), &b, 1), 0) << "end of file or an error, never a byte";
    // Cleared so that the EIO checked below can come from this write alone.
    errno = 0;
    EXPECT_EQ(write(host.fd(), &b, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the device";

    coupler.replug();
    ASSERT_TRUE(coupler.plugged());
    // The link is set once, before the unplug. Replugging must make it again and point it at the
    // current path, which need not be the earlier one.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), coupler.path());
    // The old host's descriptor stays hung up after the replug, so a new one is opened, this time
    // through the link.
    Host fresh(link);
    ASSERT_TRUE(fresh.is_open());
    fresh.send(hex(kVersion));
    EXPECT_EQ(to_hex(fresh.read(8, kLong)), kReplyA);
    coupler.set_link("");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// The link is the simulator's only once it made it: a file already at the
// path stays, and a link someone else put in place of its own is left alone.
TEST_F(PtyTest, LinkNeverReplacesNorRemovesWhatItDidNotMake) {
    namespace fs = std::filesystem;
    const std::string link = (fs::temp_directory_path() / ("simtest-own-" + std::to_string(getpid()))).string();
    {
        std::ofstream f(link);
        f << "theirs";
    }
    coupler.set_link(link);
    EXPECT_FALSE(coupler.linked());
    EXPECT_FALSE(fs::is_symlink(link));
    // A replug tries the link again, which gives it a second chance to overwrite the file.
    coupler.unplug();
    coupler.replug();
    coupler.set_link("");
    EXPECT_TRUE(fs::is_regular_file(link)) << "a replug or a new link leaves the file as it was";
    fs::remove(link);

    coupler.set_link(link);
    ASSERT_TRUE(coupler.linked());
    // someone puts a link of their own at the path
    fs::remove(link);
    // The path is a symbolic link again but leads elsewhere, so finding a link there is not enough
    // reason for the coupler to remove it.
    fs::create_symlink("/dev/null", link);
    coupler.unplug();
    EXPECT_EQ(fs::read_symlink(link).string(), "/dev/null");
    coupler.replug();
    EXPECT_EQ(fs::read_symlink(link).string(), "/dev/null");
    EXPECT_FALSE(coupler.linked());
    coupler.set_link("");
    EXPECT_EQ(fs::read_symlink(link).string(), "/dev/null");
    // The coupler leaves this link alone, so the test has to remove it.
    fs::remove(link);
}

TEST_F(PtyTest, WireTimeFollowsTheBaudRate) {
    // 7 bytes in and 8 out at 1200 baud take 15 x 10 / 1200 s = 125 ms.
    coupler.set_baud(1200);
    auto t0 = Clock::now();
    EXPECT_EQ(exchange(kVersion, 8), kReplyA);
    EXPECT_GE(Clock::now() - t0, milliseconds(120));

    // With a rate of 0 the same exchange must finish below the bound that the slow one had to
    // reach.
    coupler.set_baud(0);
    t0 = Clock::now();
    EXPECT_EQ(exchange(kVersion, 8), kReplyA);
    EXPECT_LT(Clock::now() - t0, milliseconds(120));
}

TEST(PtyCouplerModel, CardPutDuringASearchIsReportedUnasked) {
    sim::Coupler model;
    sim::PtyCoupler coupler(model);
    Host host(coupler.path());
    // Start search, ISOB 1 only: 80 07 01 03 00 00 01 00 00 00 CRC.
    host.send(hex("80 07 01 03 00 00 01 00 00 00 06 1D"));
    EXPECT_EQ(to_hex(host.read_until_quiet(kQuiet)), "") << "empty field";
    // The search is still running, so adding the card is what triggers the report; the host sends
    // nothing more.
    model.add_card(sim::make_iso_b_card());
    // The length byte, hex 10, counts 16 bytes from the class on. The status, the length itself,
    // the 00 and the two CRC bytes make the other 5.
    Bytes report = host.read(16 + 5, kLong);
    ASSERT_EQ(report.size(), 21u);
    EXPECT_EQ(to_hex(Bytes(report.begin(), report.begin() + 6)), "01 10 01 03 01 03");
}

}  // namespace
