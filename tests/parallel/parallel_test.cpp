// The parallel link against a port whose other end is the simulated
// coupler: the port-I/O library found on the library search path plays the
// coupler's side of the strobe and acknowledge handshake.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "link/session.h"
#include "sim/crc.h"
#include "simcoupler.h"
#include "tavcpl.h"

namespace {

// The test holds the port library too, so that what it counts survives the
// library's unload at close.
struct FakePort {
    // The handle is never given back, so the library and its counters stay loaded from one test to
    // the next. Tests therefore compare a count with one read beforehand.
    void* module = dlopen("libwinio.so", RTLD_NOW);
    template <typename Fn>
    Fn fn(const char* name) const {
        // Nothing checks the cast: the name and Fn must both match what the library exports.
        return reinterpret_cast<Fn>(dlsym(module, name));
    }
    void stall(bool on) const { fn<void (*)(int)>("FakeWinioStall")(on); }
    int initialized() const { return fn<int (*)()>("FakeWinioInitialized")(); }
    int shutdowns() const { return fn<int (*)()>("FakeWinioShutdowns")(); }
    uint32_t extended_control(uint16_t* address) const {
        return fn<uint32_t (*)(uint16_t*)>("FakeWinioExtendedControl")(address);
    }
    void restart() const { fn<void (*)()>("FakeWinioRestart")(); }
};

class Parallel : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because a failed ASSERT leaves SetUp, so restart() is not looked up in a
        // library that did not load.
        ASSERT_NE(port.module, nullptr) << dlerror();
        port.restart();
    }
    // Runs even when a failed ASSERT ends the test early, so no open link is left to the next one.
    void TearDown() override { CPL_Close(); }
    FakePort port;
};

TEST_F(Parallel, AFrameGoesOutAndItsReplyComesBack) {
    const int shutdownsBefore = port.shutdowns();
    ASSERT_EQ(CPL_Open("LPT1"), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().linkKind, LinkParallel);
    uint16_t address = 0;
    EXPECT_EQ(port.extended_control(&address), 0x20u) << "bidirectional byte mode";
    EXPECT_EQ(address, 0x77A);

    // the version request in CRC mode, and the coupler's whole reply
    const Bytes frame = crc_frame(0x01, 0x01);
    uint8_t reply[CPL_FRAME_SIZE] = {};
    uint32_t length = 0;
    ASSERT_EQ(CPL_SendReceive(1000, frame.data(), static_cast<uint32_t>(frame.size()), reply, &length), RCPL_Ok);
    // Fatal, since the checks below read the first bytes of the reply.
    ASSERT_GE(length, 7u);
    EXPECT_EQ(reply[0], 0x01);
    // LEN counts class, command and data, but not the start byte, itself, the 00 or the two CRC
    // bytes. Without data LEN is 2 and the reply 7 bytes.
    EXPECT_EQ(reply[1] + 5u, length);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(reply[3], 0x01);
    // Run over a frame with its CRC included, the CRC comes to a fixed residue.
    EXPECT_EQ(sim::crc16(Bytes(reply, reply + length)), sim::kCrcResidue) << "the reply's own CRC checks";

    char version[CPL_VERSION_SIZE] = {};
    EXPECT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    EXPECT_STRNE(version, "");

    EXPECT_EQ(CPL_Close(), RCPL_Ok);
    EXPECT_EQ(port.shutdowns(), shutdownsBefore + 1);
}

TEST_F(Parallel, AStalledHandshakeFailsTheWriteWithinItsBudget) {
    ASSERT_EQ(CPL_Open("LPT1"), RCPL_Ok);
    // Stalled only after the open, so the failure is the version request's.
    port.stall(true);
    const auto start = std::chrono::steady_clock::now();
    char version[CPL_VERSION_SIZE] = {};
    EXPECT_EQ(CPL_VersionCPL(version), RCPL_TXError);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The lower bound rules out giving up at once, the upper one a second full wait.
    EXPECT_GE(spent, std::chrono::milliseconds(1000));
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
}

struct PortCase {
    const char* name;
    bool opens;
    // The port's base plus 0x402: LPT1 at 0x378 gives 0x77A. Not read when the open is refused.
    uint16_t extendedControl;
};

TEST_F(Parallel, TheDigitAfterLptPicksThePort) {
    const PortCase cases[] = {
        {"LPT1", true, 0x77A}, {"LPT2", true, 0x67A}, {"LPT3", true, 0x7BE}, {"LPT4", false, 0}, {"LPT", false, 0},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        port.restart();
        const int initializedBefore = port.initialized();
        EXPECT_EQ(CPL_Open(c.name), c.opens ? RCPL_Ok : RCPL_OpenCOMError);
        if (c.opens) {
            uint16_t address = 0;
            port.extended_control(&address);
            EXPECT_EQ(address, c.extendedControl);
            char version[CPL_VERSION_SIZE] = {};
            EXPECT_EQ(CPL_VersionCPL(version), RCPL_Ok) << "the registers of that port";
        } else {
            EXPECT_EQ(port.initialized(), initializedBefore) << "nothing loaded for a port that is not there";
        }
        // TearDown comes only after the last case, so each round closes its own link.
        CPL_Close();
    }
}

}  // namespace
