// The coupler's reader driver, libifd-tavcpl.so, in a pcscd of the test's
// own, in front of simulated couplers on pseudo-terminals: the library's
// vendor link through it, two readers at once, pcsc_scan, card presence,
// and a coupler unplugged in the middle of an APDU.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "private_pcscd.h"
#include "sim/attach/pty_coupler.h"
#include "sim/default_setup.h"
#include "tavcpl.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
const std::string kDriver = TAVCPL_BUILD_DIR "/pcsc/libifd-tavcpl.so";

struct SimulatedCoupler {
    explicit SimulatedCoupler(std::uint8_t n) : SimulatedCoupler(sim::make_default_coupler(n)) {}
    explicit SimulatedCoupler(std::unique_ptr<sim::Coupler> c) : coupler(std::move(c)), pty(*coupler) {}
    std::unique_ptr<sim::Coupler> coupler;
    sim::PtyCoupler pty;
};

// The hunt frames the coupler received: 80 0A 01 03 …
int hunts(const Bytes& received) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < received.size(); ++i)
        if (received[i] == 0x80 && received[i + 1] == 0x0A && received[i + 2] == 0x01 && received[i + 3] == 0x03) ++n;
    return n;
}

class IfdDriver : public testing::Test {
protected:
    void SetUp() override {
        pcscd = std::make_unique<PrivatePcscd>(std::vector<SimReader>{
            {"TAV Coupler", a.pty.path(), kDriver},
            {"TAV Coupler", b.pty.path(), kDriver},
        });
        ASSERT_TRUE(pcscd->ready()) << pcscd->error();
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
        char names[4096];
        DWORD length = sizeof names;
        ASSERT_EQ(SCardListReaders(context, nullptr, names, &length), SCARD_S_SUCCESS);
        for (const char* p = names; *p; p += std::strlen(p) + 1) readers.emplace_back(p);
    }
    void TearDown() override {
        if (HasFailure() && pcscd) std::printf("pcscd's log:\n%s\n", pcscd->log().c_str());
        CPL_Close();
        if (context) SCardReleaseContext(context);
    }

    // The reader of slot `slot` of coupler `index` (0 or 1): "TAV Coupler 0i 0s".
    std::string reader(int index, int slot) const {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %02X %02X", index, slot);
        for (const std::string& r : readers)
            if (r.size() > 6 && r.compare(r.size() - 6, 6, suffix) == 0) return r;
        return "";
    }

    // Waits until the reader's state has the bit, within `limit`.
    bool wait_state(const std::string& name, DWORD bit, std::chrono::milliseconds limit) {
        SCARD_READERSTATE s{};
        s.szReader = name.c_str();
        s.dwCurrentState = SCARD_STATE_UNAWARE;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const LONG rc = SCardGetStatusChange(context, 100, &s, 1);
            if (s.dwEventState & bit) return true;
            if (rc == SCARD_S_SUCCESS) s.dwCurrentState = s.dwEventState & ~SCARD_STATE_CHANGED;
        }
        return false;
    }

    // Coupler 0's field reader, once its card is there, connected for T=1.
    LONG connect_field(SCARDHANDLE& card, DWORD& protocol) {
        const std::string field = reader(0, 0);
        if (!wait_state(field, SCARD_STATE_PRESENT, 2000ms)) return SCARD_E_NO_SMARTCARD;
        return SCardConnect(context, field.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol);
    }

    Bytes transmit(SCARDHANDLE card, const Bytes& apdu, LONG* rc = nullptr) {
        BYTE out[300];
        DWORD n = sizeof out;
        LONG r = SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, out, &n);
        if (rc) *rc = r;
        return r == SCARD_S_SUCCESS ? Bytes(out, out + n) : Bytes{};
    }

    SimulatedCoupler a{0}, b{1};
    std::unique_ptr<PrivatePcscd> pcscd;
    SCARDCONTEXT context = 0;
    std::vector<std::string> readers;
};

TEST_F(IfdDriver, EachCouplerIsAReaderWithItsFieldAndItsSamSlot) {
    // two couplers, each the field (slot 0) and SAM 1
    ASSERT_EQ(readers.size(), 4u);
    EXPECT_NE(reader(0, 0), "");
    EXPECT_NE(reader(0, 1), "");
    EXPECT_NE(reader(1, 0), "");
    EXPECT_NE(reader(1, 1), "");
}

TEST_F(IfdDriver, TheLibrarysVendorLinkDrivesTheCouplerThroughTheDriver) {
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    ASSERT_GE(count, 1u);
    ASSERT_EQ(CPL_Open(reader(0, 0).c_str()), RCPL_Ok);
    char version[CPL_VERSION_SIZE] = {};
    ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    EXPECT_STRNE(version, "");
    SearchRecord search{0, 0, 1, 0, 0};
    std::uint8_t com = 0, atr[255] = {};
    std::uint32_t atrLength = 0;
    ASSERT_EQ(CPL_SearchCard(search, 0, 0, &com, &atrLength, atr), RCPL_Ok);
    EXPECT_EQ(com, 0x04);
    const std::uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    std::uint8_t answer[255];
    std::uint32_t answerLength = 0;
    ASSERT_EQ(CPL_ISOCommand(challenge, sizeof challenge, answer, &answerLength), RCPL_Ok);
    EXPECT_EQ(Bytes(answer, answer + answerLength),
              (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00}));
    EXPECT_EQ(CPL_Close(), RCPL_Ok);
}

TEST_F(IfdDriver, TwoReadersTalkToTheirOwnCouplersAtOnce) {
    auto challenge = [this](int index) {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        if (SCardConnect(context, reader(index, 0).c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol) !=
            SCARD_S_SUCCESS)
            return Bytes{};
        Bytes last;
        for (int i = 0; i < 20; ++i) last = transmit(card, {0x00, 0x84, 0x00, 0x00, 0x08});
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        return last;
    };
    ASSERT_TRUE(wait_state(reader(0, 0), SCARD_STATE_PRESENT, 2000ms));
    ASSERT_TRUE(wait_state(reader(1, 0), SCARD_STATE_PRESENT, 2000ms));
    auto first = std::async(std::launch::async, challenge, 0);
    auto second = std::async(std::launch::async, challenge, 1);
    // coupler 1's card ends its challenge in 88 ^ 1
    EXPECT_EQ(first.get(), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00}));
    EXPECT_EQ(second.get(), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x89, 0x90, 0x00}));
}

TEST_F(IfdDriver, PcscScanListsTheReaders) {
    const std::string command = "timeout 5 pcsc_scan -r 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    std::printf("%s", out.c_str());
    EXPECT_NE(out.find("TAV Coupler 00 00"), std::string::npos) << out;
    EXPECT_NE(out.find("TAV Coupler 01 00"), std::string::npos) << out;
}

// pcsc_scan as a user runs it: the field reader's card, its leaving and a
// new arrival, each with its state and the arrival with its answer to reset.
TEST_F(IfdDriver, PcscScanSeesACardLeaveAndArriveWithItsAtr) {
    ASSERT_TRUE(wait_state(reader(0, 0), SCARD_STATE_PRESENT, 2000ms));
    std::FILE* p = popen("pcsc_scan -n -t 4 2>&1", "r");
    ASSERT_NE(p, nullptr);
    auto field = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(1500ms);
        a.coupler->clear_field();
        std::this_thread::sleep_for(1200ms);
        sim::add_field_card(*a.coupler, "mifare", 0);
    });
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    field.get();
    std::printf("%s", out.c_str());
    const std::size_t first = out.find("Card inserted");
    const std::size_t removed = out.find("Card removed");
    const std::size_t again = out.find("Card inserted", removed);
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(removed, std::string::npos) << out;
    ASSERT_NE(again, std::string::npos) << out;
    // the ISO A card first (3B 80 80 01 01), then the MIFARE Classic 1K card's storage-card answer
    EXPECT_NE(out.find("ATR: 3B 80 80 01 01"), std::string::npos) << out;
    EXPECT_NE(out.find("ATR: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", again), std::string::npos)
        << out;
}

TEST_F(IfdDriver, ACardArrivesAndLeavesWithinASecondWithoutAHuntStorm) {
    const std::string field = reader(0, 0);
    ASSERT_TRUE(wait_state(field, SCARD_STATE_PRESENT, 2000ms));
    a.coupler->clear_field();
    EXPECT_TRUE(wait_state(field, SCARD_STATE_EMPTY, 1000ms));
    a.pty.clear_received();
    std::this_thread::sleep_for(2000ms);
    const int n = hunts(a.pty.received());
    // pcscd polls every 400 ms, the driver hunts at most every 250 ms
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 9);
    sim::add_default_cards(*a.coupler, 0);
    EXPECT_TRUE(wait_state(field, SCARD_STATE_PRESENT, 1000ms));
}

TEST_F(IfdDriver, AHeldCardIsHuntedOnlyWhileIdleAndItsRemovalIsToldWithinASecond) {
    const std::string field = reader(0, 0);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(connect_field(card, protocol), SCARD_S_SUCCESS);
    EXPECT_EQ(protocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    // an application busy with the card: its answers tell the card is there
    a.pty.clear_received();
    const auto busyEnd = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < busyEnd)
        ASSERT_EQ(transmit(card, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}), (Bytes{0x90, 0x00}));
    EXPECT_EQ(hunts(a.pty.received()), 0);
    // left alone, the card is hunted and its leaving seen
    a.coupler->clear_field();
    EXPECT_TRUE(wait_state(field, SCARD_STATE_EMPTY, 1000ms));
    LONG rc = 0;
    transmit(card, {0x00, 0x84, 0x00, 0x00, 0x08}, &rc);
    EXPECT_NE(rc, SCARD_S_SUCCESS);
    SCardDisconnect(card, SCARD_UNPOWER_CARD);
}

TEST_F(IfdDriver, TheSamSlotGivesTheSamsOwnAnswerToReset) {
    ASSERT_TRUE(wait_state(reader(1, 1), SCARD_STATE_PRESENT, 2000ms));
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context, reader(1, 1).c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1 | SCARD_PROTOCOL_T0,
                           &card, &protocol),
              SCARD_S_SUCCESS);
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr, state = 0, proto = 0;
    char name[256];
    DWORD nameLength = sizeof name;
    ASSERT_EQ(SCardStatus(card, name, &nameLength, &state, &proto, atr, &atrLength), SCARD_S_SUCCESS);
    ASSERT_GT(atrLength, 1u);
    EXPECT_EQ(atr[0], 0x3B);
    EXPECT_EQ(atr[atrLength - 1], 0x01) << "SAM 1 of coupler 1 ends its ATR in 01";
    SCardDisconnect(card, SCARD_LEAVE_CARD);
}

TEST_F(IfdDriver, AnUnpluggedCouplerEndsTheApduAtOnceAndItsReaderCloses) {
    const std::string field = reader(0, 0);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(connect_field(card, protocol), SCARD_S_SUCCESS);
    // slow enough a line for the unplug to come while the APDU is on it
    a.pty.set_baud(300);
    auto apdu = std::async(std::launch::async, [&] {
        LONG rc = 0;
        const auto start = std::chrono::steady_clock::now();
        transmit(card, {0x00, 0x84, 0x00, 0x00, 0x08}, &rc);
        return std::make_pair(rc, std::chrono::steady_clock::now() - start);
    });
    std::this_thread::sleep_for(200ms);
    a.pty.unplug();
    auto [rc, took] = apdu.get();
    EXPECT_NE(rc, SCARD_S_SUCCESS);
    EXPECT_LT(took, 2000ms);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    // the other coupler is untouched
    ASSERT_TRUE(wait_state(reader(1, 0), SCARD_STATE_PRESENT, 2000ms));
    // and pcscd closes the readers when it ends
    pcscd.reset();
}

// A Calypso card alone in the field, held by an application through a
// secure session while pcscd polls for a minute: the driver's presence hunts
// go on (a removal would be told) and the session is still open at the end.
TEST(IfdDriverHeld, ACalypsoSecureSessionSurvivesAMinuteOfPresencePolls) {
    SimulatedCoupler calypso(sim::make_coupler_with_field({"calypso"}, 0));
    PrivatePcscd pcscd({{"TAV Coupler", calypso.pty.path(), kDriver}});
    ASSERT_TRUE(pcscd.ready()) << pcscd.error();
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    const std::string field = "TAV Coupler 00 00";
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rc = SCARD_E_NO_SMARTCARD;
    for (int i = 0; i < 20 && rc != SCARD_S_SUCCESS; ++i) {
        rc = SCardConnect(context, field.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card, &protocol);
        if (rc != SCARD_S_SUCCESS) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(rc, SCARD_S_SUCCESS) << pcscd.log();
    auto transmit = [&](const Bytes& apdu) {
        BYTE out[300];
        DWORD n = sizeof out;
        LONG r = SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, out, &n);
        return r == SCARD_S_SUCCESS ? Bytes(out, out + n) : Bytes{};
    };
    auto sw = [](const Bytes& answer) {
        return answer.size() < 2 ? 0 : answer[answer.size() - 2] << 8 | answer[answer.size() - 1];
    };
    ASSERT_EQ(sw(transmit({0x00, 0xA4, 0x04, 0x00, 0x05, 0x31, 0x54, 0x49, 0x43, 0x2E})), 0x9000);
    // OPEN SECURE SESSION, key 3, record 1 of SFI 07: challenge, ratified, 29 record bytes
    const Bytes opened = transmit({0x00, 0x8A, 0x0B, 0x39, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00});
    ASSERT_EQ(opened.size(), 4u + 1 + 1 + 29 + 2);
    EXPECT_EQ(sw(opened), 0x9000);

    calypso.pty.clear_received();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5s);
        DWORD state = 0, proto = 0, atrLength = MAX_ATR_SIZE, nameLength = 256;
        BYTE atr[MAX_ATR_SIZE];
        char name[256];
        ASSERT_EQ(SCardStatus(card, name, &nameLength, &state, &proto, atr, &atrLength), SCARD_S_SUCCESS);
        EXPECT_TRUE((state & SCARD_PRESENT) && (state & SCARD_POWERED)) << "the card left or lost power: " << state;
    }
    // pcscd asked every 400 ms; the driver hunted at most every 250 ms
    const int n = hunts(calypso.pty.received());
    EXPECT_GE(n, 100);
    EXPECT_LE(n, 240);

    // still in the session: a read inside it, then the closing gives the card's signature
    EXPECT_EQ(sw(transmit({0x00, 0xB2, 0x01, 0x3C, 0x1D})), 0x9000);
    const Bytes closed = transmit({0x00, 0x8E, 0x00, 0x00, 0x04, 0xA1, 0xA2, 0xA3, 0xA4});
    EXPECT_EQ(closed.size(), 4u + 2);
    EXPECT_EQ(sw(closed), 0x9000) << "69 85 would say the session was lost";
    SCardDisconnect(card, SCARD_UNPOWER_CARD);
    SCardReleaseContext(context);
}

}  // namespace
