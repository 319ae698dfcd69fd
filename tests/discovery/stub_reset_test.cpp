// CPL_ResetCPL on the stub link: the reset command goes with its 00 and CRC
// whatever the CRC mode, then the version request.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "link/session.h"
#include "simcoupler.h"

TEST(StubReset, TheResetCommandCarriesItsCrcInPlainModeToo) {
    void* lib = dlopen(STUB_RECORDER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto last = reinterpret_cast<int (*)(uint8_t*, int*)>(dlsym(lib, "StubRecorder_LastReset"));
    ASSERT_NE(last, nullptr);
    for (int crc : {1, 0}) {
        tavcpl::apply_defaults();
        ASSERT_EQ(CPL_Open("COM1"), RCPL_Ok);
        ASSERT_EQ(tavcpl::session().linkKind, LinkStub);
        tavcpl::session().crcMode = static_cast<uint8_t>(crc);
        uint8_t payload[8] = {};
        int len = 0;
        const int before = last(payload, &len);
        EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok) << crc;
        EXPECT_EQ(last(payload, &len), before + 1) << crc;
        EXPECT_EQ(len, 2) << crc;  // LEN of 80 02 01 00
        // 80 02 01 00 | 00 88 26: the bytes after the command are the trailer
        EXPECT_EQ(Bytes(payload, payload + 3), hexbytes("00 88 26")) << crc;
        CPL_Close();
    }
    dlclose(lib);
}
