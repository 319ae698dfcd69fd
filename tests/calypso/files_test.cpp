// The file and record commands: what lands in the caller's buffers and
// what the log says.
#include <cstring>
#include <functional>

#include "fixtures.h"

namespace {

const uint8_t kPath[] = {0x3F, 0x00, 0x20, 0x01};
const uint8_t kData[] = {0xAA, 0xBB, 0xCC};

struct Files : CouplerTest {
    uint8_t data[300];
    uint8_t st[3];
    void SetUp() override {
        CouplerTest::SetUp();
        std::memset(data, 0xEE, sizeof data);
        std::memset(st, 0xEE, sizeof st);
    }
    std::string status() const { return hexstring(Bytes(st, st + 3)); }
    std::string first(size_t n) const { return hexstring(Bytes(data, data + n)); }
};

TEST_F(Files, ReadRecordCopiesTheWholeRecordWhateverLengthAsked) {
    for (uint8_t asked : {0, 2}) {
        script.clear();
        script.on(0x05, 0x06).reply(hexbytes("00 90 00 11 22 33 44"));
        std::memset(data, 0xEE, sizeof data);
        ASSERT_EQ(ReadRecord(kAcc, 1, asked, data, st), RCPL_Ok) << int(asked);
        EXPECT_EQ(first(5), "11 22 33 44 EE") << int(asked);
        EXPECT_EQ(status(), "00 90 00");
    }
}

TEST_F(Files, ReadRecordOfLen5CopiesNoData) {
    script.on(0x05, 0x06).reply(hexbytes("6A 82 00"));
    ASSERT_EQ(ReadRecord(kAcc, 1, 29, data, st), RCPL_Ok) << "a refusal shows only in the status";
    EXPECT_EQ(data[0], 0xEE);
    EXPECT_EQ(status(), "6A 82 00");
}

// A reply whose LEN byte is FF (the extended form) still gives no more than
// 250 bytes, the size of the caller's buffer.
TEST_F(Files, ReadRecordCopiesAtMost250Bytes) {
    Bytes reply(260);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
    script.on(0x05, 0x06).reply(reply).form(sim::ReplyForm::Extended);
    ASSERT_EQ(ReadRecord(kAcc, 1, 0, data, st), RCPL_Ok);
    // 01 FF E 05 06 d0 d1 …: offset 7 holds d2
    EXPECT_EQ(data[0], 0x02);
    EXPECT_EQ(data[249], 0xFB);
    EXPECT_EQ(data[250], 0xEE);
}

TEST_F(Files, SelectAndStatusCopyResponseAndStatus) {
    for (auto call : {SelectFile, StatusFile}) {
        script.clear();
        script.on(0x05, 0x08).reply(hexbytes("00 90 00 20 01 02"));
        script.on(0x05, 0x09).reply(hexbytes("00 90 00 20 01 02"));
        std::memset(data, 0xEE, sizeof data);
        std::memset(st, 0xEE, sizeof st);
        ASSERT_EQ(call(0x08, kPath, 4, data, st), RCPL_Ok);
        EXPECT_EQ(first(4), "20 01 02 EE");
        EXPECT_EQ(status(), "00 90 00");
        // either output may be left out
        ASSERT_EQ(call(0x08, kPath, 4, nullptr, st), RCPL_Ok);
        ASSERT_EQ(call(0x08, kPath, 4, data, nullptr), RCPL_Ok);
    }
}

TEST_F(Files, StatusOnlyCommandsFillStatus) {
    std::function<ResultCode(uint8_t*)> calls[] = {
        [](uint8_t* s) { return UpdateRecord(kAcc, 1, 3, kData, s); },
        [](uint8_t* s) { return WriteRecord(kAcc, 1, 3, kData, s); },
        [](uint8_t* s) { return AppendRecord(kAcc, kData, 3, s); },
        [](uint8_t* s) { return Invalidate(kAcc, s); },
        [](uint8_t* s) { return Rehabilitate(kAcc, s); },
        [](uint8_t* s) { return Lock_Unlock(0x01, s); },
    };
    for (uint8_t cmd : {0x0A, 0x0C, 0x01, 0x05, 0x07, 0x16}) script.on(0x05, cmd).reply(hexbytes("64 00 01"));
    for (auto& call : calls) {
        std::memset(st, 0xEE, sizeof st);
        EXPECT_EQ(call(st), RCPL_Ok);
        EXPECT_EQ(status(), "64 00 01");
        EXPECT_EQ(call(nullptr), RCPL_Ok);
    }
}

// ---------------------------------------------------------------- traces

struct FileTraces : TracedCoupler {
    uint8_t data[300];
    uint8_t st[3];
};

TEST_F(FileTraces, ClosingTexts) {
    struct {
        uint8_t cmd;
        const char* reply;
        std::function<ResultCode(uint8_t*, uint8_t*)> call;
        const char* line;
    } cases[] = {
        {0x08, "00 90 00 11 22", [](uint8_t* d, uint8_t* s) { return SelectFile(0x08, kPath, 4, d, s); },
         "[RCPL_Ok] SelectFile(8, 3F 00 20 01 , 4, 11 22 , 009000)"},
        {0x08, "00 90 00 11 22", [](uint8_t*, uint8_t* s) { return SelectFile(0x08, kPath, 4, nullptr, s); },
         "[RCPL_Ok] SelectFile(8, 3F 00 20 01 , 4, ..., 009000)"},
        {0x08, "00 90 00 11 22", [](uint8_t* d, uint8_t*) { return SelectFile(0x08, kPath, 4, d, nullptr); },
         "[RCPL_Ok] SelectFile(8, 3F 00 20 01 , 4)"},
        {0x09, "00 90 00 11 22", [](uint8_t* d, uint8_t* s) { return StatusFile(0x02, kPath + 2, 2, d, s); },
         "[RCPL_Ok] StatusFile(2 , 20 01  , 2, ... ,009000)"},
        {0x09, "00 90 00 11 22", [](uint8_t*, uint8_t* s) { return StatusFile(0x02, kPath + 2, 2, nullptr, s); },
         "[RCPL_Ok] StatusFile(2 , 20 01  , 2, ... ,009000)"},
        {0x09, "00 90 00 11 22", [](uint8_t* d, uint8_t*) { return StatusFile(0x02, kPath + 2, 2, d, nullptr); },
         "[RCPL_Ok] StatusFile(2 , 20 01  , 2)"},
        {0x06, "00 90 00 11 22", [](uint8_t* d, uint8_t* s) { return ReadRecord(kAcc, 3, 29, d, s); },
         "[RCPL_Ok] ReadRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 3, 29, 11 22 , 009000)"},
        {0x06, "00 90 00 11 22", [](uint8_t* d, uint8_t*) { return ReadRecord(kAcc, 3, 29, d, nullptr); },
         "[RCPL_Ok] ReadRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 3, 29, 11 22 )"},
        {0x0A, "00 90 00", [](uint8_t*, uint8_t* s) { return UpdateRecord(kAcc, 1, 3, kData, s); },
         "[RCPL_Ok] UpdateRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1, 3, AA BB CC , 009000)"},
        {0x0C, "00 90 00", [](uint8_t*, uint8_t* s) { return WriteRecord(kAcc, 1, 3, kData, s); },
         "[RCPL_Ok] WriteRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1 , 3 , AA BB CC  , 009000)"},
        {0x01, "00 90 00", [](uint8_t*, uint8_t* s) { return AppendRecord(kAcc, kData, 3, s); },
         "[RCPL_Ok] AppendRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, AA BB CC , 3, 009000)"},
        {0x05, "00 90 00", [](uint8_t*, uint8_t* s) { return Invalidate(kAcc, s); },
         "[RCPL_Ok] Invalidate(AccMode:01, LID:1234, NKEY:2, RFU:5A, 009000)"},
        {0x07, "00 90 00", [](uint8_t*, uint8_t* s) { return Rehabilitate(kAcc, s); },
         "[RCPL_Ok] Rehabilitate(AccMode:01-LID:1234-NKEY:2-RFU:5A, 009000)"},
        {0x16, "00 90 00", [](uint8_t*, uint8_t* s) { return Lock_Unlock(0x01, s); },
         "[RCPL_Ok] Lock_Unlock(01, 009000)"},
        // without a status the last text formatted before the closing one stands
        {0x0A, "00 90 00", [](uint8_t*, uint8_t*) { return UpdateRecord(kAcc, 1, 3, kData, nullptr); },
         "[RCPL_Ok] UpdateRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1, 3, AA BB CC )"},
        {0x0C, "00 90 00", [](uint8_t*, uint8_t*) { return WriteRecord(kAcc, 1, 3, kData, nullptr); },
         "[RCPL_Ok] WriteRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1 , 3 , AA BB CC )"},
        {0x01, "00 90 00", [](uint8_t*, uint8_t*) { return AppendRecord(kAcc, kData, 3, nullptr); },
         "[RCPL_Ok] AppendRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, AA BB CC , 3)"},
        {0x05, "00 90 00", [](uint8_t*, uint8_t*) { return Invalidate(kAcc, nullptr); },
         "[RCPL_Ok] Invalidate(AccMode:1-LID:1234-NKEY:2-RFU:5A)"},
        {0x07, "00 90 00", [](uint8_t*, uint8_t*) { return Rehabilitate(kAcc, nullptr); },
         "[RCPL_Ok] Rehabilitate(AccMode1-LID:1234-NKEY:2-RFU:5A)"},
        {0x16, "00 90 00", [](uint8_t*, uint8_t*) { return Lock_Unlock(0x01, nullptr); }, "[RCPL_Ok] Lock_Unlock(01)"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x05, c.cmd).reply(hexbytes(c.reply));
        EXPECT_EQ(c.call(data, st), RCPL_Ok) << c.line;
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << log();
    }
}

// A call that stops at a step leaves the text formatted before that step.
TEST_F(FileTraces, FailingCallsLeaveTheTextBeforeTheirStep) {
    struct {
        uint8_t cmd;
        std::function<ResultCode()> call;
        const char* line;
    } cases[] = {
        {0x05, [] { return Invalidate(kAcc, nullptr); },
         "[RCPL_DataWrong] Invalidate(AccMode:1-LID:1234-NKEY:2-RFU:5A)"},
        {0x07, [] { return Rehabilitate(kAcc, nullptr); },
         "[RCPL_DataWrong] Rehabilitate(AccMode1-LID:1234-NKEY:2-RFU:5A)"},
        {0x0A, [] { return UpdateRecord(kAcc, 1, 3, kData, nullptr); },
         "[RCPL_DataWrong] UpdateRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1, 3, AA BB CC )"},
        {0x0A, [] { return UpdateRecord(kAcc, 1, 3, nullptr, nullptr); },
         "[RCPL_Fail] UpdateRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1, 3)"},
        {0x01, [] { return AppendRecord(kAcc, nullptr, 3, nullptr); },
         "[RCPL_Fail] AppendRecord(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, , 3)"},
        {0x08, [] { return SelectFile(0x08, nullptr, 4, nullptr, nullptr); }, "[RCPL_Fail] SelectFile(8)"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x05, c.cmd).reply(hexbytes("00 90 00 00"));  // LEN 6: too long for a status-only reply
        EXPECT_NE(c.call(), RCPL_Ok) << c.line;
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << log();
    }
}

}  // namespace
