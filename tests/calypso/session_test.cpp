// Opening, closing and aborting a secure session, and the revision 3 mode,
// against replies written out by hand.
#include <cstring>
#include <functional>

#include "fixtures.h"

namespace {

// The 29 record bytes 30 31 … 4C.
std::string record29() {
    // Byte k of the record is 0x30 + k, so a value read back tells which offset it came from. The
    // trailing space lets a test append further bytes to the string.
    std::string s;
    for (int j = 0; j < 29; ++j) s += hexstring({static_cast<uint8_t>(0x30 + j)}) + " ";
    return s;
}

// Runs each call against a scripted reply. Outputs start as EE, which tells a field left alone
// from one written as 0. SetUp fills them once per test, so a test that makes several calls has to
// refill whatever it checks again.
struct Session : CouplerTest {
    // the result with a guard behind it, every byte EE
    struct {
        OpenSessionResult r;
        // Lies behind the result in the same struct, so a write running off the end of r shows up
        // here.
        uint8_t guard[8];
    } res;
    uint8_t st[3];
    uint8_t ext;
    void SetUp() override {
        CouplerTest::SetUp();
        std::memset(&res, 0xEE, sizeof res);
        std::memset(st, 0xEE, sizeof st);
        ext = 0xEE;
    }
    std::string status() const { return hexstring(Bytes(st, st + 3)); }
    std::string recordData() const { return hexstring(Bytes(res.r.RecordData, res.r.RecordData + 29)); }
    bool guardIntact() const {
        for (uint8_t b : res.guard)
            if (b != 0xEE) return false;
        return true;
    }
};

TEST_F(Session, OpeningWithoutValues) {
    // 4-6 status, 7 N = 0, 8-36 record, 37 the extra byte
    script.on(0x05, 0x10).reply(hexbytes("00 90 00 00 " + record29() + "42"));
    // The scripted bytes begin at offset 4 of the whole reply: three status bytes and the count
    // put the record at 8, and its 29 bytes end just before 37.
    ASSERT_EQ(OpenSessionExt(0x03, kAcc, 1, &ext, &res.r, st), RCPL_Ok);
    EXPECT_EQ(res.r.WordCount, 0);
    EXPECT_EQ(res.r.Words[0], 0xEEEE) << "values left untouched";
    EXPECT_EQ(hexstring(Bytes(res.r.RecordData, res.r.RecordData + 3)), "30 31 32");
    EXPECT_EQ(res.r.RecordData[28], 0x4C);
    EXPECT_EQ(ext, 0x42);
    EXPECT_EQ(status(), "00 90 00");
}

TEST_F(Session, OpeningWithTwoValues) {
    // Two values fill offsets 8 to 11, so the record runs from 12 to 40 and the appended 42 lands
    // at 41. The extra byte is still read at 37, which is record byte 37 - 12 = 25, or 0x30 + 25 =
    // 0x49.
    script.on(0x05, 0x10).reply(hexbytes("00 90 00 02 12 34 AB CD " + record29() + "42"));
    // One scripted reply answers both passes. Only the extended form writes ext, so the check
    // after the loop sees the second pass.
    for (bool extended : {false, true}) {
        std::memset(&res, 0xEE, sizeof res);
        ResultCode rc = extended ? OpenSessionExt(0x03, kAcc, 1, &ext, &res.r, st)
                                 : OpenSession(0x03, kAcc, 1, &res.r, st);
        ASSERT_EQ(rc, RCPL_Ok);
        EXPECT_EQ(res.r.WordCount, 2);
        EXPECT_EQ(res.r.Words[0], 0x1234);
        EXPECT_EQ(res.r.Words[1], 0xABCD);
        EXPECT_EQ(res.r.Words[2], 0xEEEE);
        EXPECT_EQ(res.r.RecordData[0], 0x30) << "the record follows the values, from offset 12";
        EXPECT_EQ(res.r.RecordData[28], 0x4C);
    }
    EXPECT_EQ(ext, 0x49) << "offset 37 whatever N is: the record's byte 25";
}

TEST_F(Session, ShortOpeningReadsZerosPastTheReply) {
    // The record starts at offset 12 but only two of its bytes arrive. The missing ones, and the
    // extra byte at 37, read as 0 and the call still succeeds; missing value bytes, by contrast,
    // make the opening fail.
    script.on(0x05, 0x10).reply(hexbytes("00 90 00 02 12 34 AB CD 30 31"));
    ASSERT_EQ(OpenSessionExt(0x03, kAcc, 1, &ext, &res.r, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(res.r.RecordData, res.r.RecordData + 4)), "30 31 00 00");
    EXPECT_EQ(res.r.RecordData[28], 0x00);
    EXPECT_EQ(ext, 0x00);
}

TEST_F(Session, WordCountBeyondTheValuesArray) {
    // a reply carries 250 data bytes at most: 123 values after status and count
    std::string values;
    // Three status bytes, the count 0x7B and 123 values of two bytes make 3 + 1 + 246 = 250. The
    // first and last values differ from the filler, so a shifted or shortened copy is noticed.
    for (int i = 0; i < 123; ++i) values += i == 0 ? "12 34 " : i == 122 ? "56 78 " : "00 01 ";
    script.on(0x05, 0x10).reply(hexbytes("00 90 00 7B " + values));
    ASSERT_EQ(OpenSession(0x03, kAcc, 1, &res.r, st), RCPL_Ok) << "the most values a reply carries";
    EXPECT_EQ(res.r.WordCount, 123);
    EXPECT_EQ(res.r.Words[0], 0x1234);
    EXPECT_EQ(res.r.Words[122], 0x5678);
    EXPECT_EQ(res.r.Words[123], 0xEEEE);
    EXPECT_TRUE(guardIntact());

    for (bool extended : {false, true}) {
        script.clear();
        // 0x81 is 129.
        script.on(0x05, 0x10).reply(hexbytes("00 90 00 81 12 34"));
        std::memset(&res, 0xEE, sizeof res);
        std::memset(st, 0xEE, sizeof st);
        ResultCode rc = extended ? OpenSessionExt(0x03, kAcc, 1, &ext, &res.r, st)
                                 : OpenSession(0x03, kAcc, 1, &res.r, st);
        EXPECT_EQ(rc, RCPL_DataWrong) << "129 values cannot be held";
        // One EE, not several: WordCount is a single byte, while Words are two bytes each.
        // Together with the checks below it shows that a refused opening leaves every output
        // alone, the status included.
        EXPECT_EQ(res.r.WordCount, 0xEE);
        EXPECT_EQ(res.r.Words[0], 0xEEEE);
        EXPECT_EQ(ext, 0xEE);
        EXPECT_EQ(status(), "EE EE EE");
        EXPECT_TRUE(guardIntact());
    }
}

// A count of more values than the reply carries promises what did not
// arrive: the opening is malformed, and nothing is written.
TEST_F(Session, WordCountBeyondTheReply) {
    // The count is checked against whole values: two need four bytes, so the three bytes of the
    // third case are not enough. 128 values would take 256 bytes, more than a reply can hold.
    const struct {
        const char* name;
        const char* reply;
    } cases[] = {
        {"two values announced, none carried", "00 90 00 02"},
        {"two values announced, one carried", "00 90 00 02 12 34"},
        {"two values announced, one and a half carried", "00 90 00 02 12 34 AB"},
        {"128 values announced, one carried", "00 90 00 80 12 34"},
    };
    for (const auto& c : cases) {
        for (bool extended : {false, true}) {
            script.clear();
            script.on(0x05, 0x10).reply(hexbytes(c.reply));
            std::memset(&res, 0xEE, sizeof res);
            std::memset(st, 0xEE, sizeof st);
            ext = 0xEE;
            ResultCode rc = extended ? OpenSessionExt(0x03, kAcc, 1, &ext, &res.r, st)
                                     : OpenSession(0x03, kAcc, 1, &res.r, st);
            EXPECT_EQ(rc, RCPL_DataWrong) << c.name;
            EXPECT_EQ(res.r.WordCount, 0xEE) << c.name;
            EXPECT_EQ(res.r.Words[0], 0xEEEE) << c.name;
            EXPECT_EQ(ext, 0xEE) << c.name;
            EXPECT_EQ(status(), "EE EE EE") << c.name;
        }
    }
}

// The result pointer is optional in both forms. The values are all there but the record is
// missing, which does not make the opening fail.
TEST_F(Session, OpeningWithoutResultFillsOnlyStatus) {
    script.on(0x05, 0x10).reply(hexbytes("00 90 00 02 12 34 AB CD"));
    ASSERT_EQ(OpenSession(0x03, kAcc, 1, nullptr, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    ASSERT_EQ(OpenSessionExt(0x03, kAcc, 1, &ext, nullptr, st), RCPL_Ok);
}

TEST_F(Session, ClosingData) {
    // The bytes after the status are the closing data, and their number is the length. Data and
    // length are written only when both pointers are given; with either one null the other output
    // stays as it was. A reply holding just the status gives length 0, not 99.
    struct {
        const char* name;
        const char* reply;
        bool giveData, giveLength;
        uint32_t wantLength;      // 99: left as it was
        const char* wantData;     // the first five bytes
    } cases[] = {
        {"signature", "00 90 00 A1 B2 C3 D4", true, true, 4, "A1 B2 C3 D4 EE"},
        {"LEN 5", "00 90 00", true, true, 0, "EE EE EE EE EE"},
        {"no length pointer", "00 90 00 A1 B2 C3 D4", true, false, 99, "EE EE EE EE EE"},
        {"no data pointer", "00 90 00 A1 B2 C3 D4", false, true, 99, "EE EE EE EE EE"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x05, 0x11).reply(hexbytes(c.reply));
        uint8_t data[250];
        std::memset(data, 0xEE, sizeof data);
        std::memset(st, 0xEE, sizeof st);
        uint32_t length = 99;
        ASSERT_EQ(CloseSession(c.giveData ? data : nullptr, c.giveLength ? &length : nullptr, st), RCPL_Ok)
            << c.name;
        EXPECT_EQ(length, c.wantLength) << c.name;
        // The fifth byte is one past the longest data here, so its EE shows the copy stopping
        // after four.
        EXPECT_EQ(hexstring(Bytes(data, data + 5)), c.wantData) << c.name;
        EXPECT_EQ(status(), "00 90 00") << c.name << ": status in every case";
    }
}

// The abort returns RCPL_Ok however short the reply is, even empty. A short status is filled up
// with zeros, so 90 00 becomes 90 00 00, and bytes after the third are ignored.
TEST_F(Session, AbortTakesAnyReply) {
    struct {
        const char* reply;
        const char* status;  // bytes the reply does not reach read as 0
    } cases[] = {{"", "00 00 00"}, {"90", "90 00 00"}, {"90 00", "90 00 00"}, {"00 90 00 11 22", "00 90 00"}};
    for (const auto& c : cases) {
        script.clear();
        // The abort goes out in class 03, while opening and closing use 05.
        script.on(0x03, 0x12).reply(hexbytes(c.reply));
        std::memset(st, 0xEE, sizeof st);
        ASSERT_EQ(AbortSecuredSession(st), RCPL_Ok) << c.reply;
        EXPECT_EQ(status(), c.status) << c.reply;
    }
}

TEST_F(Session, Rev3Mode) {
    // Matches only when the command's data is 02 as well. The mode is the first byte of this
    // reply, with no status in front of it.
    script.on(0x05, 0x30, {0x02}).reply({0x01});
    ASSERT_EQ(CalypsoRev3_GetMode(&ext), RCPL_Ok);
    EXPECT_EQ(ext, 0x01);
    EXPECT_EQ(CalypsoRev3_GetMode(nullptr), RCPL_Ok);

    script.clear();
    // Without a data argument this entry answers both the reading and the setting of the mode,
    // which share command 0x30. The same empty reply fails the first, leaving ext alone, and
    // satisfies the second.
    script.on(0x05, 0x30).reply({});
    ext = 0xEE;
    EXPECT_EQ(CalypsoRev3_GetMode(&ext), RCPL_DataWrong) << "the reply ends before the mode byte";
    EXPECT_EQ(ext, 0xEE);
    EXPECT_EQ(CalypsoRev3_SetMode(0x01), RCPL_Ok) << "the setting takes any reply";
}

// ---------------------------------------------------------------- traces

struct SessionTraces : TracedCoupler {};

TEST_F(SessionTraces, Texts) {
    // Static, so that the lambdas in the table can use them without capturing anything.
    static uint8_t st[3], ext, data[250];
    static uint32_t length;
    static OpenSessionResult res;
    // The status shows in a text only when the call was given a pointer for it. The RCPL_Fail row
    // was given one too, yet its text stops after the record number, with neither extra byte nor
    // status.
    struct {
        uint8_t cls, cmd;
        std::string reply;
        std::function<ResultCode()> call;
        const char* line;
    } cases[] = {
        {0x05, 0x10, "00 90 00 00", [] { return OpenSession(0x03, kAcc, 5, &res, st); },
         "[RCPL_Ok] OpenSession(03,SID:07-NKEY:2-RFU:5A, 3, 5 , 009000)"},
        {0x05, 0x10, "00 90 00 00", [] { return OpenSession(0x03, kAcc, 5, &res, nullptr); },
         "[RCPL_Ok] OpenSession(03,SID:07-NKEY:2-RFU:5A, 3, 5)"},
        {0x05, 0x10, "00 90 00 00 " + record29() + "42",
         [] { return OpenSessionExt(0x03, kAcc, 5, &ext, &res, st); },
         "[RCPL_Ok] OpenSessionExt(03,SID:07-NKEY:2-RFU:5A, 5, 42 , 009000)"},
        {0x05, 0x10, "00 90 00", [] { return OpenSessionExt(0x03, kAcc, 5, nullptr, &res, st); },
         "[RCPL_Fail] OpenSessionExt(03,SID:07-NKEY:2-RFU:5A, 5)"},
        {0x05, 0x11, "00 90 00 A1", [] { return CloseSession(data, &length, st); }, "[RCPL_Ok] CloseSession(009000)"},
        {0x05, 0x11, "00 90 00", [] { return CloseSession(data, &length, nullptr); }, "[RCPL_Ok] CloseSession()"},
        {0x03, 0x12, "00 90 00", [] { return AbortSecuredSession(st); }, "[RCPL_Ok] AbortSecuredSession(009000)"},
        {0x03, 0x12, "00 90 00", [] { return AbortSecuredSession(nullptr); }, "[RCPL_Ok] AbortSecuredSession()"},
        {0x05, 0x30, "01", [] { return CalypsoRev3_GetMode(&ext); }, "[RCPL_Ok] CalypsoRev3_GetMode(01)"},
        {0x05, 0x30, "01", [] { return CalypsoRev3_GetMode(nullptr); }, "[RCPL_Ok] CalypsoRev3_GetMode(...)"},
        {0x05, 0x30, "", [] { return CalypsoRev3_SetMode(0x01); }, "[RCPL_Ok] CalypsoRev3_SetMode(01)"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(c.cls, c.cmd).reply(hexbytes(c.reply));
        c.call();
        // Only the end of the log is compared, as earlier rows and the exchange may have left
        // lines before it. The return code needs no check of its own, since the expected line
        // begins with it.
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << log();
    }
}

}  // namespace
