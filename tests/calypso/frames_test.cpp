// What every Calypso command shares: its frame, the LEN rule its reply must
// meet, and the checks made before anything is sent.
#include <cstring>
#include <functional>

#include "fixtures.h"

namespace {

using Call = std::function<ResultCode()>;

// At namespace scope, so that the table lambdas can use this data without capturing it. The four
// bytes all differ, which makes a path sent in the wrong order show up in the frame.
const uint8_t kPath[] = {0x3F, 0x00, 0x20, 0x01};
const uint8_t kData[] = {0xAA, 0xBB, 0xCC};
uint8_t big[300];  // caller data longer than any frame carries
uint8_t out[300];
// Shared by the tests of this file and not reset between them, so a test that looks for untouched
// output has to fill it first.
uint8_t st[3];
uint8_t ext;
uint32_t length;
OpenSessionResult opened;

struct Frames : CouplerTest {};

// The last column is LEN, which counts class, command and data: SelectFile sends 6 data bytes, so
// 8. Caller data goes between its length byte and the LID, NKEY and RFU of the access record.
// UpdateRecord sends 4 bytes, then AA BB CC, then 12 34 02 5A: 11 + 2 = 13. The two openings send
// neither AccMode nor LID and differ only in their final byte, 00 or 01.
const FrameCase kFrames[] = {
    {"SelectFile", [] { return SelectFile(0x08, kPath, 4, out, st); }, 0x05, 0x08, "08 04 3F 00 20 01", 8},
    {"StatusFile", [] { return StatusFile(0x02, kPath + 2, 2, out, st); }, 0x05, 0x09, "02 02 20 01", 6},
    {"ReadRecord", [] { return ReadRecord(kAcc, 3, 29, out, st); }, 0x05, 0x06, "01 07 03 1D 12 34 02 5A", 10},
    {"UpdateRecord", [] { return UpdateRecord(kAcc, 1, 3, kData, st); }, 0x05, 0x0A,
     "01 07 01 03 AA BB CC 12 34 02 5A", 13},
    {"WriteRecord", [] { return WriteRecord(kAcc, 2, 3, kData, st); }, 0x05, 0x0C,
     "01 07 02 03 AA BB CC 12 34 02 5A", 13},
    {"AppendRecord", [] { return AppendRecord(kAcc, kData, 3, st); }, 0x05, 0x01, "01 07 03 AA BB CC 12 34 02 5A", 12},
    {"Invalidate has no SID", [] { return Invalidate(kAcc, st); }, 0x05, 0x05, "01 12 34 02 5A", 7},
    {"Rehabilitate has no SID", [] { return Rehabilitate(kAcc, st); }, 0x05, 0x07, "01 12 34 02 5A", 7},
    {"Lock_Unlock", [] { return Lock_Unlock(0x01, st); }, 0x05, 0x16, "01", 3},
    {"OpenSession", [] { return OpenSession(0x03, kAcc, 5, &opened, st); }, 0x05, 0x10, "03 07 05 02 5A 00", 8},
    {"OpenSessionExt", [] { return OpenSessionExt(0x03, kAcc, 5, &ext, &opened, st); }, 0x05, 0x10,
     "03 07 05 02 5A 01", 8},
    {"CloseSession", [] { return CloseSession(out, &length, st); }, 0x05, 0x11, "", 2},
    {"AbortSecuredSession sends class 03", [] { return AbortSecuredSession(st); }, 0x03, 0x12, "", 2},
    {"CalypsoRev3_GetMode", [] { return CalypsoRev3_GetMode(&ext); }, 0x05, 0x30, "02", 3},
    {"CalypsoRev3_SetMode", [] { return CalypsoRev3_SetMode(0x01); }, 0x05, 0x30, "01", 3},
};

class CalypsoFrames : public FrameTest {};

// A bare status is LEN 5, the one length each rule of kLenRules accepts.
TEST_P(CalypsoFrames, EachCommandByteForByte) { expect_sent(hexbytes("00 90 00")); }

// Each value from frame_runs becomes a test of its own, so a row added to kFrames runs without
// further code.
INSTANTIATE_TEST_SUITE_P(All, CalypsoFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

// Replies of LEN 4, 5 and 6: two, three and four data bytes. Opening: LEN 5
// and up, but the fourth byte counts the values that follow, and LEN 6
// announces 0x11 values it does not carry.
enum class Rule { Exactly5, AtLeast5, Any, Opening };

struct LenCase {
    const char* name;
    Call call;
    uint8_t cls, cmd;
    Rule rule;
    // False for the two mode calls, which take no status pointer: st says nothing about them and
    // is not compared.
    bool status = true;
};

const LenCase kLenRules[] = {
    {"SelectFile", [] { return SelectFile(0x08, kPath, 4, out, st); }, 0x05, 0x08, Rule::AtLeast5},
    {"StatusFile", [] { return StatusFile(0x08, kPath, 4, out, st); }, 0x05, 0x09, Rule::AtLeast5},
    {"ReadRecord", [] { return ReadRecord(kAcc, 1, 0, out, st); }, 0x05, 0x06, Rule::AtLeast5},
    {"UpdateRecord", [] { return UpdateRecord(kAcc, 1, 3, kData, st); }, 0x05, 0x0A, Rule::Exactly5},
    {"WriteRecord", [] { return WriteRecord(kAcc, 1, 3, kData, st); }, 0x05, 0x0C, Rule::Exactly5},
    {"AppendRecord", [] { return AppendRecord(kAcc, kData, 3, st); }, 0x05, 0x01, Rule::Exactly5},
    {"Invalidate", [] { return Invalidate(kAcc, st); }, 0x05, 0x05, Rule::Exactly5},
    {"Rehabilitate", [] { return Rehabilitate(kAcc, st); }, 0x05, 0x07, Rule::Exactly5},
    {"Lock_Unlock", [] { return Lock_Unlock(0x00, st); }, 0x05, 0x16, Rule::AtLeast5},
    {"OpenSession", [] { return OpenSession(0x03, kAcc, 1, &opened, st); }, 0x05, 0x10, Rule::Opening},
    {"OpenSessionExt", [] { return OpenSessionExt(0x03, kAcc, 1, &ext, &opened, st); }, 0x05, 0x10,
     Rule::Opening},
    {"CloseSession", [] { return CloseSession(out, &length, st); }, 0x05, 0x11, Rule::AtLeast5},
    {"AbortSecuredSession", [] { return AbortSecuredSession(st); }, 0x03, 0x12, Rule::Any},
    {"CalypsoRev3_GetMode", [] { return CalypsoRev3_GetMode(&ext); }, 0x05, 0x30, Rule::Any, false},
    {"CalypsoRev3_SetMode", [] { return CalypsoRev3_SetMode(0x01); }, 0x05, 0x30, Rule::Any, false},
};

TEST_F(Frames, LenRulesOfTheReplies) {
    struct Reply {
        // Class and command count too, so this is the number of bytes in data plus 2. The expected
        // result is worked out from it, so the two must be kept in step by hand.
        uint8_t len;
        const char* data;
    } replies[] = {{4, "90 00"}, {5, "00 90 00"}, {6, "00 90 00 11"}};
    for (const auto& c : kLenRules) {
        for (const auto& r : replies) {
            // Rows can share a class and command, as the two openings share 05 10, so the previous
            // reply has to go before the next is scripted.
            script.clear();
            script.on(c.cls, c.cmd).reply(hexbytes(r.data));
            std::memset(st, 0xEE, sizeof st);
            // Opening has no term of its own, so only LEN 5 passes for it: at LEN 6 the fourth
            // byte announces 17 values and none follow. ReadRecord takes the same LEN 6 as one
            // byte of record data, while UpdateRecord answers RCPL_DataWrong.
            bool ok = c.rule == Rule::Any || r.len == 5 || (c.rule == Rule::AtLeast5 && r.len > 5);
            EXPECT_EQ(c.call(), ok ? RCPL_Ok : RCPL_DataWrong) << c.name << " LEN " << int(r.len);
            if (!c.status) continue;
            if (!ok) {
                EXPECT_EQ(hexstring(Bytes(st, st + 3)), "EE EE EE") << c.name << ": no output on failure";
            } else if (r.len >= 5) {
                // An accepted LEN 4 is not compared. Among the rows with a status that happens
                // only for AbortSecuredSession, whose status is then one byte short.
                EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00") << c.name;
            }
        }
    }
}

TEST_F(Frames, LinkFailuresPassThroughWithoutOutput) {
    ASSERT_EQ(CPL_SetTimings(60, 60, 0), RCPL_Ok);
    // Silence must come back as RCPL_Timeout, distinct from the RCPL_DataWrong of a reply with a
    // bad LEN.
    script.on(0x05, 0x06).no_answer();
    script.on(0x05, 0x10).no_answer();
    std::memset(out, 0xEE, sizeof out);
    std::memset(st, 0xEE, sizeof st);
    EXPECT_EQ(ReadRecord(kAcc, 1, 0, out, st), RCPL_Timeout);
    std::memset(&opened, 0xEE, sizeof opened);
    EXPECT_EQ(OpenSession(0x03, kAcc, 1, &opened, st), RCPL_Timeout);
    EXPECT_EQ(out[0], 0xEE);
    // The comparison with a single 0xEE works because WordCount is one unsigned byte wide.
    EXPECT_EQ(opened.WordCount, 0xEE);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "EE EE EE");
}

// Refused before anything goes out: null required pointers, and caller data
// that would push LEN past 254.
TEST_F(Frames, BadArgumentsSendNothing) {
    // The lengths are the first that do not fit. UpdateRecord adds 8 bytes of its own, class and
    // command to the data: 245 + 10 = 255. AppendRecord has no record number, so 246 + 9 = 255,
    // and SelectFile gives 251 + 4 = 255. The 255-byte row makes 265, which cut to one byte would
    // be 9 and look short, so the sum must be checked before it is narrowed.
    struct {
        const char* name;
        Call call;
    } cases[] = {
        {"ReadRecord null Data", [] { return ReadRecord(kAcc, 1, 0, nullptr, st); }},
        {"UpdateRecord null Data", [] { return UpdateRecord(kAcc, 1, 3, nullptr, st); }},
        {"WriteRecord null Data", [] { return WriteRecord(kAcc, 1, 3, nullptr, st); }},
        {"AppendRecord null Data", [] { return AppendRecord(kAcc, nullptr, 3, st); }},
        {"SelectFile null Path", [] { return SelectFile(0x08, nullptr, 2, out, st); }},
        {"StatusFile null Path", [] { return StatusFile(0x08, nullptr, 2, out, st); }},
        {"OpenSessionExt null ExtByte", [] { return OpenSessionExt(0x03, kAcc, 1, nullptr, &opened, st); }},
        {"UpdateRecord 245 bytes", [] { return UpdateRecord(kAcc, 1, 245, big, st); }},
        {"WriteRecord 245 bytes", [] { return WriteRecord(kAcc, 1, 245, big, st); }},
        {"AppendRecord 246 bytes", [] { return AppendRecord(kAcc, big, 246, st); }},
        {"SelectFile 251 bytes", [] { return SelectFile(0x08, big, 251, out, st); }},
        {"StatusFile 251 bytes", [] { return StatusFile(0x08, big, 251, out, st); }},
        {"UpdateRecord 255 bytes", [] { return UpdateRecord(kAcc, 1, 255, big, st); }},
    };
    for (const auto& c : cases) {
        clear_sent();
        std::memset(st, 0xEE, sizeof st);
        EXPECT_EQ(c.call(), RCPL_Fail) << c.name;
        EXPECT_TRUE(sent().empty()) << c.name << ": " << hexstring(sent());
        EXPECT_EQ(st[0], 0xEE) << c.name;
    }
}

TEST_F(Frames, LongestDataFillsLen254) {
    // One byte less than the refused lengths above, so the two tests pin the limit from both
    // sides.
    struct {
        const char* name;
        uint8_t cmd;
        Call call;
    } cases[] = {
        {"UpdateRecord 244 bytes", 0x0A, [] { return UpdateRecord(kAcc, 1, 244, big, st); }},
        {"WriteRecord 244 bytes", 0x0C, [] { return WriteRecord(kAcc, 1, 244, big, st); }},
        {"AppendRecord 245 bytes", 0x01, [] { return AppendRecord(kAcc, big, 245, st); }},
        {"SelectFile 250 bytes", 0x08, [] { return SelectFile(0x08, big, 250, out, st); }},
        {"StatusFile 250 bytes", 0x09, [] { return StatusFile(0x08, big, 250, out, st); }},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x05, c.cmd).reply(hexbytes("00 90 00"));
        clear_sent();
        EXPECT_EQ(c.call(), RCPL_Ok) << c.name;
        // Two bytes up to and including LEN, the 254 that LEN counts, and three after them.
        ASSERT_EQ(sent().size(), 2u + 254 + 3) << c.name;
        EXPECT_EQ(sent()[1], 0xFE) << c.name;
    }
}

TEST_F(NoCoupler, NoCouplerComesBeforeThePointerChecks) {
    // With a coupler open, a null Data or the 255-byte write would give RCPL_Fail. Expecting
    // RCPL_OpenCOMError instead fixes the order of the checks, and shows that the null pointers
    // are not followed on this path.
    Call calls[] = {
        [] { return ReadRecord(kAcc, 1, 0, nullptr, nullptr); },
        [] { return UpdateRecord(kAcc, 1, 3, nullptr, nullptr); },
        [] { return WriteRecord(kAcc, 1, 255, nullptr, nullptr); },
        [] { return AppendRecord(kAcc, nullptr, 3, nullptr); },
        [] { return SelectFile(0, nullptr, 0, nullptr, nullptr); },
        [] { return StatusFile(0, nullptr, 0, nullptr, nullptr); },
        [] { return Invalidate(kAcc, nullptr); },
        [] { return Rehabilitate(kAcc, nullptr); },
        [] { return Lock_Unlock(0, nullptr); },
        [] { return OpenSession(0, kAcc, 0, nullptr, nullptr); },
        [] { return OpenSessionExt(0, kAcc, 0, nullptr, nullptr, nullptr); },
        [] { return CloseSession(nullptr, nullptr, nullptr); },
        [] { return AbortSecuredSession(nullptr); },
        [] { return CalypsoRev3_GetMode(nullptr); },
        [] { return CalypsoRev3_SetMode(0); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), RCPL_OpenCOMError) << "call " << i;
}

}  // namespace
