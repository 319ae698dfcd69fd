// pyscard, a PC/SC client the project did not write, against the coupler's
// reader driver: a pcscd of the test's own with libifd-tavcpl.so in front of
// simulated couplers, each with one card in its field (a hunt finds the
// first card of a field, so each kind gets a coupler of its own), then the
// Python suite test_pyscard.py run by Debian's python3 with pyscard. The
// suite finds coupler k's reader by its place in TAVCPL_FIELDS.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "private_pcscd.h"
#include "sim/attach/pty_coupler.h"
#include "sim/default_setup.h"

namespace {

using namespace std::chrono_literals;
const std::string kDriver = TAVCPL_BUILD_DIR "/pcsc/libifd-tavcpl.so";
const char kPython[] = "/usr/bin/python3";

// Coupler k holds the card fields[k] alone.
const std::vector<std::string> kFields = {"calypso", "mifare",  "ultralight",      "isoa",
                                          "desfire", "ultralight-plain", "ultralight-c"};

struct FieldCoupler {
    explicit FieldCoupler(const std::string& card) : coupler(sim::make_coupler_with_field({card})), pty(*coupler) {}
    std::unique_ptr<sim::Coupler> coupler;
    sim::PtyCoupler pty;
};

bool present(SCARDCONTEXT context, const std::string& reader, std::chrono::milliseconds limit) {
    SCARD_READERSTATE s{};
    s.szReader = reader.c_str();
    s.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const LONG rc = SCardGetStatusChange(context, 100, &s, 1);
        if (s.dwEventState & SCARD_STATE_PRESENT) return true;
        if (rc == SCARD_S_SUCCESS) s.dwCurrentState = s.dwEventState & ~SCARD_STATE_CHANGED;
    }
    return false;
}

TEST(PcscPyscard, ThePythonClientsSuitePasses) {
    if (access(kPython, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import smartcard' 2>/dev/null") != 0)
        GTEST_SKIP() << "no pyscard for /usr/bin/python3 (Debian's python3-pyscard)";
    std::vector<std::unique_ptr<FieldCoupler>> couplers;
    std::vector<SimReader> readers;
    std::string fields;
    for (const std::string& card : kFields) {
        couplers.push_back(std::make_unique<FieldCoupler>(card));
        readers.push_back({"TAV Coupler", couplers.back()->pty.path(), kDriver});
        fields += (fields.empty() ? "" : ",") + card;
    }
    PrivatePcscd pcscd(readers);
    ASSERT_TRUE(pcscd.ready()) << pcscd.error() << "\n" << pcscd.log();
    // every field's card seen before the suite starts
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    for (std::size_t k = 0; k < kFields.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "TAV Coupler %02zX 00", k);
        EXPECT_TRUE(present(context, name, 3000ms)) << name << " (" << kFields[k] << ")";
    }
    SCardReleaseContext(context);

    setenv("TAVCPL_FIELDS", fields.c_str(), 1);
    const std::string command = std::string("cd '") + TAVCPL_SOURCE_DIR "/tests/pcsc' && PYTHONDONTWRITEBYTECODE=1 " +
                                kPython + " -m unittest -v test_pyscard 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    std::printf("%s", out.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the Python suite failed";
    if (HasFailure()) std::printf("pcscd's log:\n%s\n", pcscd.log().c_str());
}

}  // namespace
