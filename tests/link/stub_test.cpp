// The stub link with stub libraries of our own, loaded by their path first so
// that the library's load by name finds them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "link/session.h"
#include "simcoupler.h"

namespace {

struct Stub : testing::Test {
    void load(const char* path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
    }
    void TearDown() override {
        CPL_Close();
        if (lib) dlclose(lib);
    }
    void* lib = nullptr;
};

}  // namespace

TEST_F(Stub, EveryOpenSucceedsAndThreeBytesGiveLengthEight) {
    load(STUB_THREE);
    for (const char* name : {"COM3", "USB1", "anything"}) {
        ASSERT_EQ(CPL_Open(name), RCPL_Ok) << name;
        EXPECT_EQ(tavcpl::session().linkKind, LinkStub);
    }
    const Bytes frame = hexbytes("80 04 05 06 AA BB 00 00 00");
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    ASSERT_EQ(CPL_SendReceive(100, frame.data(), 9, reply, &length), RCPL_Ok);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(Bytes(reply, reply + 7), hexbytes("01 08 05 06 90 00 42"));
    EXPECT_EQ(CPL_SendCOM(frame.data(), 9), 0);  // raw writes do nothing on the stub link
}

TEST_F(Stub, WithoutAnExchangeEntryEveryReplyIsFiveBytes) {
    load(STUB_NOENTRY);
    ASSERT_EQ(CPL_Open("COM1"), RCPL_Ok);
    char text[CPL_VERSION_SIZE] = "x";
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "");
    const Bytes frame = hexbytes("80 02 01 01 00 50 3F");
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    ASSERT_EQ(CPL_SendReceive(100, frame.data(), 7, reply, &length), RCPL_Ok);
    EXPECT_EQ(length, 5u);
}

// Frames and answers too long for a one-byte LEN travel as the serial link
// carries them: the long frame's class and command reach the stub, and a
// long answer comes back whole in the long reply.
TEST_F(Stub, LongFramesAndLongAnswersBothWays) {
    load(STUB_LONG);
    ASSERT_EQ(CPL_Open("COM1"), RCPL_Ok);
    Bytes apdu(300);
    for (size_t i = 0; i < apdu.size(); ++i) apdu[i] = static_cast<uint8_t>(i * 7);
    uint8_t status = 0, lo = 0, hi = 0;
    uint8_t answer[600] = {};
    ASSERT_EQ(CPL_ISOCommandExt(300 & 0xFF, 300 >> 8, apdu.data(), &status, &lo, &hi, answer), RCPL_Ok);
    EXPECT_EQ(lo | hi << 8, 300);
    for (size_t i = 0; i < apdu.size(); ++i) ASSERT_EQ(answer[i], static_cast<uint8_t>(~apdu[i])) << i;

    uint16_t st = 0, readLength = 0;
    uint8_t data[600] = {};
    ASSERT_EQ(DESFIRE_ReadData(1, 0, 0, 0, &st, &readLength, data), RCPL_Ok);
    EXPECT_EQ(st, 0x9100);
    EXPECT_EQ(readLength, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i)) << i;
}
