// libcpl.so loaded as the host library loads it: by path with dlopen, its
// three C entry points looked up by name.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "host.h"

using sim::Bytes;
using simtest::hex;
using simtest::to_hex;

namespace {

using SendAndReceive = int (*)(int cls, int cmd, const std::uint8_t* payload, std::uint8_t* out,
                               std::uint32_t* count, int len);
using FilterOpen = int (*)(const char* port);
using FilterClose = int (*)();

class StubTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = dlopen(SIM_STUB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        exchange = reinterpret_cast<SendAndReceive>(dlsym(lib, "StubSendAndReceive"));
        open = reinterpret_cast<FilterOpen>(dlsym(lib, "PcscFilterOpen"));
        close = reinterpret_cast<FilterClose>(dlsym(lib, "PcscFilterClose"));
        ASSERT_NE(exchange, nullptr);
        ASSERT_NE(open, nullptr);
        ASSERT_NE(close, nullptr);
        open("COM3");
    }
    void TearDown() override {
        if (close) close();
        if (lib) dlclose(lib);
    }

    // As the host library calls it: class, command, payload from frame byte 4,
    // the output area, a count starting at 0, and the frame's LEN byte.
    std::string call(int cls, int cmd, const char* payload) {
        Bytes p = hex(payload);
        std::uint8_t out[596] = {};
        std::uint32_t count = 0;
        exchange(cls, cmd, p.data(), out, &count, static_cast<int>(p.size() + 2));
        return to_hex(Bytes(out, out + (count & 0xFFFF)));
    }

    void* lib = nullptr;
    SendAndReceive exchange = nullptr;
    FilterOpen open = nullptr;
    FilterClose close = nullptr;
};

TEST_F(StubTest, AnswersFromTheSimulatedCoupler) {
    std::string text = "SIM COUPLER V1.00";
    EXPECT_EQ(call(0x01, 0x01, ""), to_hex(Bytes(text.begin(), text.end()))) << "version text";
    EXPECT_EQ(call(0x01, 0x03, "00 00 00 01 00 01 00 00"), "01 04 05 3B 80 80 01 01") << "ISO A hunt";
    EXPECT_EQ(call(0x01, 0x12, "06 06 00 A4 04 00 00"), "01 02 90 00") << "SELECT";
    EXPECT_EQ(call(0x07, 0x07, ""), "") << "unknown: no data";
}

TEST_F(StubTest, OpeningAgainStartsFromAFreshCoupler) {
    call(0x01, 0x03, "00 00 00 01 00 01 00 00");
    close();
    open("COM3");
    EXPECT_EQ(call(0x01, 0x12, "06 06 00 A4 04 00 00"), "FC 00") << "no card active after power-up";
}

}  // namespace
