// Line faults, one table: a byte dropped, a byte inserted, a bit flipped, a
// stall and an unplug at every position of a short and of a long reply, in
// CRC and plain mode, with RS-485 framing on and off, through the exchange
// engine over a real pseudo-terminal to the simulated coupler. The coupler
// keeps its reply intact, so a repeat request gets the good one.
//
// Each row names what the call ends with, and every call must end within
// its bound: one timeout per attempt, the 100 ms a frame may stall once its
// start byte and LEN are in, and at most one repeat request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "link/frame.h"
#include "link/session.h"
#include "link/exchange.h"
#include "simcoupler.h"

using namespace std::chrono_literals;

namespace {

enum class Fault { Drop, Insert, Flip, Stall, Unplug };
enum class Mode { Crc, Plain };
enum class Shape { Short, Long };  // 01 LEN …, and the LEN 0xFF form
// Where a position falls in the reply.
enum class Field { Address, Start, Len, Ext, Class, Command, Data, Trailer };

// How a call ends:
enum class End {
    Intact,    // RCPL_Ok with the reply as the coupler meant it (through the repeat request where one was damaged)
    Lone,      // RCPL_Ok with one byte: the frame's start was lost, and what came first is
               // taken for a lone answer byte (every command that wants a frame gives RCPL_DataWrong)
    Altered,   // RCPL_Ok with other bytes: plain mode carries no check, a damaged
               // frame that still echoes the command is handed over as it came
    DataWrong, // RCPL_DataWrong: the class or command no longer echoes the command
    Timeout,   // RCPL_Timeout
};

const char* name(Fault f) {
    switch (f) {
    case Fault::Drop: return "Drop";
    case Fault::Insert: return "Insert";
    case Fault::Flip: return "Flip";
    case Fault::Stall: return "Stall";
    case Fault::Unplug: return "Unplug";
    }
    return "?";
}
const char* name(End e) {
    switch (e) {
    case End::Intact: return "Intact";
    case End::Lone: return "Lone";
    case End::Altered: return "Altered";
    case End::DataWrong: return "DataWrong";
    case End::Timeout: return "Timeout";
    }
    return "?";
}
const char* name(Field f) {
    static const char* const names[] = {"address", "start", "LEN", "extension", "class", "command", "data", "trailer"};
    return names[static_cast<int>(f)];
}

// The table. A row holds for a fault at the positions of its field; `any`
// fields (Field count) stand for every position. Intact in CRC mode comes
// through the repeat request; in plain mode only a timeout asks for it.
struct Row {
    Fault fault;
    Mode mode;
    Shape shape;
    Field field;
    End end;
};
constexpr Field kAny = static_cast<Field>(99);

// The inserted byte (a LEN of 0x5A announces more than a short reply
// holds, fewer than a long one), the flipped bit (LEN 0x0A becomes 0x0E,
// 0xFF becomes 0xFB), the command's class and command (0x05 0x06, which no
// data byte repeats).
constexpr uint8_t kInserted = 0x5A;
constexpr uint8_t kFlipBit = 0x04;
constexpr uint8_t kClass = 0x05, kCommand = 0x06;

// clang-format off
const Row kTable[] = {
    // A stall: the read gives up (after the timeout, or 100 ms once LEN is
    // in) and the repeat request brings the reply.
    {Fault::Stall,  Mode::Crc,   Shape::Short, kAny,           End::Intact},
    {Fault::Stall,  Mode::Crc,   Shape::Long,  kAny,           End::Intact},
    {Fault::Stall,  Mode::Plain, Shape::Short, kAny,           End::Intact},
    {Fault::Stall,  Mode::Plain, Shape::Long,  kAny,           End::Intact},
    // An unplug ends the call at once, whatever had come: never a success.
    {Fault::Unplug, Mode::Crc,   Shape::Short, kAny,           End::Timeout},
    {Fault::Unplug, Mode::Crc,   Shape::Long,  kAny,           End::Timeout},
    {Fault::Unplug, Mode::Plain, Shape::Short, kAny,           End::Timeout},
    {Fault::Unplug, Mode::Plain, Shape::Long,  kAny,           End::Timeout},

    // A flipped bit, CRC mode: the CRC or the length catches it and the
    // repeat request mends it, except where the frame stops being one (LEN
    // 0xFB makes the long reply a short one, its extension in the class's
    // place).
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Address, End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Start,   End::Lone},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Len,     End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Class,   End::DataWrong},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Command, End::DataWrong},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Data,    End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Short, Field::Trailer, End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Address, End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Start,   End::Lone},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Len,     End::DataWrong},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Ext,     End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Class,   End::DataWrong},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Command, End::DataWrong},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Data,    End::Intact},
    {Fault::Flip,   Mode::Crc,   Shape::Long,  Field::Trailer, End::Intact},
    // Plain mode: nothing checks the data; a shorter length cuts the frame.
    {Fault::Flip,   Mode::Plain, Shape::Short, Field::Start,   End::Lone},
    {Fault::Flip,   Mode::Plain, Shape::Short, Field::Len,     End::Intact},
    {Fault::Flip,   Mode::Plain, Shape::Short, Field::Class,   End::DataWrong},
    {Fault::Flip,   Mode::Plain, Shape::Short, Field::Command, End::DataWrong},
    {Fault::Flip,   Mode::Plain, Shape::Short, Field::Data,    End::Altered},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Start,   End::Lone},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Len,     End::DataWrong},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Ext,     End::Altered},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Class,   End::DataWrong},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Command, End::DataWrong},
    {Fault::Flip,   Mode::Plain, Shape::Long,  Field::Data,    End::Altered},

    // A dropped byte: the frame is one short and stalls, unless the byte
    // was one of those that place the rest.
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Address, End::Lone},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Start,   End::Lone},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Len,     End::DataWrong},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Class,   End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Command, End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Data,    End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Short, Field::Trailer, End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Address, End::Lone},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Start,   End::Lone},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Len,     End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Ext,     End::DataWrong},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Class,   End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Command, End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Data,    End::Intact},
    {Fault::Drop,   Mode::Crc,   Shape::Long,  Field::Trailer, End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Short, Field::Start,   End::Lone},
    {Fault::Drop,   Mode::Plain, Shape::Short, Field::Len,     End::DataWrong},
    {Fault::Drop,   Mode::Plain, Shape::Short, Field::Class,   End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Short, Field::Command, End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Short, Field::Data,    End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Start,   End::Lone},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Len,     End::Altered},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Ext,     End::DataWrong},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Class,   End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Command, End::Intact},
    {Fault::Drop,   Mode::Plain, Shape::Long,  Field::Data,    End::Intact},

    // A byte inserted ahead of the position (ahead of the address, it is
    // taken for the address and the address for a start byte).
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Address, End::Lone},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Start,   End::Lone},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Len,     End::Intact},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Class,   End::DataWrong},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Command, End::DataWrong},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Data,    End::Intact},
    {Fault::Insert, Mode::Crc,   Shape::Short, Field::Trailer, End::Intact},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Address, End::Lone},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Start,   End::Lone},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Len,     End::DataWrong},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Ext,     End::Intact},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Class,   End::DataWrong},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Command, End::DataWrong},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Data,    End::Intact},
    {Fault::Insert, Mode::Crc,   Shape::Long,  Field::Trailer, End::Intact},
    {Fault::Insert, Mode::Plain, Shape::Short, Field::Start,   End::Lone},
    {Fault::Insert, Mode::Plain, Shape::Short, Field::Len,     End::Intact},
    {Fault::Insert, Mode::Plain, Shape::Short, Field::Class,   End::DataWrong},
    {Fault::Insert, Mode::Plain, Shape::Short, Field::Command, End::DataWrong},
    {Fault::Insert, Mode::Plain, Shape::Short, Field::Data,    End::Altered},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Start,   End::Lone},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Len,     End::DataWrong},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Ext,     End::Intact},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Class,   End::DataWrong},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Command, End::DataWrong},
    {Fault::Insert, Mode::Plain, Shape::Long,  Field::Data,    End::Altered},
};
// clang-format on

// Every position's field, for one shape and framing.
std::vector<Field> layout(Shape shape, Mode mode, bool bus, size_t dataSize) {
    std::vector<Field> f;
    if (bus && mode == Mode::Crc) f.push_back(Field::Address);
    f.push_back(Field::Start);
    f.push_back(Field::Len);
    if (shape == Shape::Long) f.push_back(Field::Ext);
    f.push_back(Field::Class);
    f.push_back(Field::Command);
    f.insert(f.end(), dataSize, Field::Data);
    if (mode == Mode::Crc) f.insert(f.end(), 3, Field::Trailer);
    return f;
}

const Row* row_for(Fault fault, Mode mode, Shape shape, Field field) {
    for (const Row& r : kTable)
        if (r.fault == fault && r.mode == mode && r.shape == shape && (r.field == field || r.field == kAny)) return &r;
    return nullptr;
}

struct Config {
    Fault fault;
    Mode mode;
    bool bus;
    Shape shape;
};

std::string config_text(const Config& c) {
    return std::string(name(c.fault)) + (c.mode == Mode::Crc ? "_Crc" : "_Plain") + (c.bus ? "_Rs485" : "") +
           (c.shape == Shape::Short ? "_ShortReply" : "_LongReply");
}
std::string config_name(const testing::TestParamInfo<Config>& info) { return config_text(info.param); }
// what the test's listing shows beside its name
void PrintTo(const Config& c, std::ostream* os) { *os << config_text(c); }

// The data of the two replies: 8 bytes (LEN 0x0A), and 260 bytes in the
// LEN 0xFF form (extension 7). No data byte is the class or command.
Bytes reply_data(Shape shape) {
    Bytes d(shape == Shape::Short ? 8 : 260);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0x20 + i % 0x50);
    return d;
}

constexpr int32_t kTimeout = 500;           // ms, each attempt's wait for a first byte
constexpr long kStallRule = 100;            // ms a started frame may stall
constexpr long kSlack = 250;                // ms for a loaded machine

struct LineFaults : CouplerTest, testing::WithParamInterface<Config> {
    const uint8_t kAddress = 3;

    // The framing of the configuration, on both sides; again after a reopen.
    void configure() {
        const Config& c = GetParam();
        if (c.bus) {
            engine().set_rs485_address(kAddress);
            ASSERT_EQ(CPL_ChangeRS485Address(kAddress), RCPL_Ok);
        }
        if (c.mode == Mode::Plain) {
            ASSERT_EQ(CPL_DesactiveCRC(0xFF, nullptr), RCPL_Ok);
        }
    }

    ResultCode call(Bytes& answer, long& ms) {
        const uint8_t payload[] = {0x01};
        tavcpl::WireFrame f = tavcpl::build_short(tavcpl::session().form(), kClass, kCommand, payload, sizeof payload);
        uint8_t reply[CPL_FRAME_SIZE] = {};
        uint32_t length = 0;
        tavcpl::link::purge(tavcpl::session().link);
        auto start = std::chrono::steady_clock::now();
        ResultCode rc = CPL_SendReceive(kTimeout, f.bytes.data(), static_cast<uint32_t>(f.length), reply, &length);
        ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        answer.assign(reply, reply + (rc == RCPL_Ok ? length : 0));
        return rc;
    }

    static size_t repeats(const Bytes& sent) {
        const Bytes repeat = hexbytes("80 02 55 AA");
        size_t n = 0;
        for (size_t i = 0; i + repeat.size() <= sent.size(); ++i)
            if (std::equal(repeat.begin(), repeat.end(), sent.begin() + static_cast<long>(i))) ++n;
        return n;
    }

    void replug() {
        CPL_Close();
        pty->replug();
        ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok);
        configure();
    }
};

TEST_P(LineFaults, EveryPosition) {
    const Config c = GetParam();
    configure();
    const Bytes data = reply_data(c.shape);
    const sim::ReplyForm form = c.shape == Shape::Short ? sim::ReplyForm::Short : sim::ReplyForm::Extended;

    // the reply as it comes when nothing goes wrong
    script.on(kClass, kCommand).reply(data).form(form);
    Bytes good;
    long ms = 0;
    ASSERT_EQ(call(good, ms), RCPL_Ok);
    const std::vector<Field> fields = layout(c.shape, c.mode, c.bus, data.size());
    const size_t a = c.bus && c.mode == Mode::Crc ? 1 : 0;
    ASSERT_EQ(good.size() + a, fields.size());

    for (size_t p = 0; p < fields.size(); ++p) {
        const Row* row = row_for(c.fault, c.mode, c.shape, fields[p]);
        if (!row) continue;  // no such field in this framing
        SCOPED_TRACE(std::string(name(c.fault)) + " at " + std::to_string(p) + " (" + name(fields[p]) + "), expected " +
                     name(row->end));
        script.clear();
        sim::Rule& rule = script.on(kClass, kCommand).reply(data).form(form);
        switch (c.fault) {
        case Fault::Drop: rule.mangle([p](Bytes& b) { b.erase(b.begin() + static_cast<long>(p)); }); break;
        case Fault::Insert: rule.mangle([p](Bytes& b) { b.insert(b.begin() + static_cast<long>(p), kInserted); }); break;
        case Fault::Flip: rule.mangle([p](Bytes& b) { b[p] ^= kFlipBit; }); break;
        case Fault::Stall: rule.stall_after(p); break;
        case Fault::Unplug: rule.unplug_after(p); break;
        }
        pty->clear_received();

        Bytes answer;
        const ResultCode rc = call(answer, ms);
        const size_t asked = repeats(pty->received());
        switch (row->end) {
        case End::Intact:
            EXPECT_EQ(rc, RCPL_Ok);
            EXPECT_EQ(answer, good);
            break;
        case End::Lone:
            EXPECT_EQ(rc, RCPL_Ok);
            EXPECT_EQ(answer.size(), 1u);
            break;
        case End::Altered:
            EXPECT_EQ(rc, RCPL_Ok);
            EXPECT_NE(answer, good);
            break;
        case End::DataWrong: EXPECT_EQ(rc, RCPL_DataWrong); break;
        case End::Timeout: EXPECT_EQ(rc, RCPL_Timeout); break;
        }
        // a success never hands over a frame the coupler did not send whole,
        // where a check could see it
        if (rc == RCPL_Ok && c.mode == Mode::Crc && answer.size() > 1) {
            EXPECT_EQ(answer, good);
        }

        // the bound: each attempt waits at most the timeout, or 100 ms once
        // a frame has started; one repeat request at most
        EXPECT_LE(asked, 1u);
        EXPECT_LE(ms, static_cast<long>(asked + 1) * (kTimeout + kStallRule) + kSlack);
        const bool started = p >= a + 2;  // start byte and LEN were in
        if (c.fault == Fault::Stall && started) {
            EXPECT_LT(ms, kStallRule + kSlack);
        }
        if (c.fault == Fault::Unplug) {
            EXPECT_LT(ms, kTimeout) << "an unplug ends the wait at once";
        }

        if (c.fault == Fault::Unplug) {
            // the call may have seen the hang-up a moment before the
            // simulator is done pulling the cable
            for (int i = 0; i < 100 && pty->plugged(); ++i) std::this_thread::sleep_for(10ms);
            ASSERT_FALSE(pty->plugged());
            replug();
        }
    }
}

std::vector<Config> configs() {
    std::vector<Config> out;
    for (Fault f : {Fault::Drop, Fault::Insert, Fault::Flip, Fault::Stall, Fault::Unplug})
        for (Mode m : {Mode::Crc, Mode::Plain})
            for (bool bus : {false, true})
                for (Shape s : {Shape::Short, Shape::Long}) out.push_back({f, m, bus, s});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, LineFaults, testing::ValuesIn(configs()), config_name);

// The same fault on the repeat request's answer: the call gives up after
// its one repeat request, with the result of the second failure.
struct RepeatFails : CouplerTest {};

TEST_F(RepeatFails, BothAnswersDamagedOrLate) {
    struct Case {
        const char* what;
        bool stall;        // else a flipped bit
        ResultCode expected;
    } cases[] = {
        {"a flipped data bit twice", false, RCPL_CheckSum},
        {"a stall twice", true, RCPL_Timeout},
    };
    const Bytes data = reply_data(Shape::Short);
    for (const Case& k : cases) {
        for (size_t p = 4; p < 4 + data.size(); ++p) {
            SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(p));
            script.clear();
            sim::Rule& rule = script.on(kClass, kCommand).reply(data).faults_on_repeat();
            if (k.stall) rule.stall_after(p);
            else rule.mangle([p](Bytes& b) { b[p] ^= kFlipBit; });
            pty->clear_received();
            const uint8_t payload[] = {0x01};
            tavcpl::WireFrame f = tavcpl::build_short(tavcpl::session().form(), kClass, kCommand, payload, sizeof payload);
            uint8_t reply[CPL_FRAME_SIZE];
            uint32_t length = 0;
            tavcpl::link::purge(tavcpl::session().link);
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(CPL_SendReceive(kTimeout, f.bytes.data(), static_cast<uint32_t>(f.length), reply, &length),
                      k.expected);
            long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            EXPECT_EQ(LineFaults::repeats(sent()), 1u);
            EXPECT_LE(ms, 2 * kStallRule + kSlack);  // the stalls are after LEN: 100 ms each
        }
    }
}

// A reply that comes after its call gave up. The coupler answers one frame
// at a time, so the late answer (and its copy for the repeat request) comes
// ahead of the answer to the next frame, with the same class and command:
// the next call must still get its own answer, and so must the one after.
// The late answers come at several delays after the first call ended, before
// the next call starts, while it waits, and long after it sent its frame.
// The version request is a command of its own here: the line is brought
// into step with it, so its own late answers need another probe.
struct LateCase {
    const char* name;
    Mode mode;
    long after;       // ms after the first call ended
    bool waitFirst;   // the next call starts once both late answers are in
    bool version;     // the calls ask for the version, not class 05 command 06
};

const LateCase kLateCases[] = {
    {"Crc_RightAfter", Mode::Crc, 0, false, false},
    {"Crc_20ms", Mode::Crc, 20, false, false},
    {"Crc_100ms", Mode::Crc, 100, false, false},
    {"Crc_400ms", Mode::Crc, 400, false, false},
    {"Crc_AlreadyWaiting", Mode::Crc, 20, true, false},
    {"Crc_Version_100ms", Mode::Crc, 100, false, true},
    {"Crc_Version_AlreadyWaiting", Mode::Crc, 20, true, true},
    {"Plain_RightAfter", Mode::Plain, 0, false, false},
    {"Plain_20ms", Mode::Plain, 20, false, false},
    {"Plain_100ms", Mode::Plain, 100, false, false},
    {"Plain_400ms", Mode::Plain, 400, false, false},
    {"Plain_AlreadyWaiting", Mode::Plain, 20, true, false},
    {"Plain_Version_100ms", Mode::Plain, 100, false, true},
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

struct LateReply : CouplerTest, testing::WithParamInterface<LateCase> {
    static constexpr int32_t kWait = 150;  // ms, each attempt's wait

    // the call's frame: class 05 command 06, or the version request of the mode
    static tavcpl::WireFrame frame() {
        const tavcpl::FrameForm form = tavcpl::session().form();
        const uint8_t payload[] = {0x01}, plain[] = {0xFF};
        if (!GetParam().version) return tavcpl::build_short(form, kClass, kCommand, payload, sizeof payload);
        return form.crc ? tavcpl::build_short(form, 0x01, 0x01, nullptr, 0)
                        : tavcpl::build_short(form, 0x01, 0x01, plain, sizeof plain);
    }

    ResultCode call(Bytes& answer) {
        tavcpl::WireFrame f = frame();
        uint8_t reply[CPL_FRAME_SIZE] = {};
        uint32_t length = 0;
        ResultCode rc = CPL_SendReceive(kWait, f.bytes.data(), static_cast<uint32_t>(f.length), reply, &length);
        answer.assign(reply, reply + (rc == RCPL_Ok ? length : 0));
        return rc;
    }
    static Bytes frame_sent() {
        tavcpl::WireFrame f = frame();
        return Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.length));
    }
};

TEST_P(LateReply, NeverTakenForTheNextAnswer) {
    const LateCase& c = GetParam();
    if (c.mode == Mode::Plain) {
        ASSERT_EQ(CPL_DesactiveCRC(0xFF, nullptr), RCPL_Ok);
    }
    const Bytes stale = hexbytes("5E 5E 5E 5E");
    const Bytes fresh = hexbytes("F0 F1 F2 F3 F4");
    Bytes expected;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // the first call waits twice (its frame and the repeat request) and
        // gives up; the answer comes c.after ms later, its copy for the
        // repeat request one wait after it
        script.clear();
        const uint8_t cls = c.version ? 0x01 : kClass, cmd = c.version ? 0x01 : kCommand;
        script.on(cls, cmd).reply(stale).delay(std::chrono::milliseconds(2 * kWait + 30 + c.after)).times(1);
        script.on(cls, cmd).reply(fresh);
        Bytes answer;
        ASSERT_EQ(call(answer), RCPL_Timeout);
        if (c.waitFirst) std::this_thread::sleep_for(std::chrono::milliseconds(kWait + 30 + c.after + 100));

        clear_sent();
        EXPECT_EQ(call(answer), RCPL_Ok);
        if (expected.empty()) expected = answer;
        EXPECT_NE(hexstring(answer).find("F0 F1 F2 F3 F4"), std::string::npos) << hexstring(answer);
        EXPECT_EQ(hexstring(answer).find("5E 5E"), std::string::npos) << hexstring(answer);
        // the line was brought into step with the version request first (a
        // command the coupler does not know after a version request), then
        // the call's own frame went out, once
        const Bytes sent_now = sent();
        const Bytes own = frame_sent();
        ASSERT_GE(sent_now.size(), own.size());
        EXPECT_TRUE(std::equal(own.begin(), own.end(), sent_now.end() - static_cast<long>(own.size())))
            << hexstring(sent_now);
        const uint8_t probe = c.version ? 0x55 : 0x01;
        EXPECT_EQ(sent_now[2], probe) << "the probe first: " << hexstring(sent_now);
        EXPECT_EQ(sent_now[3], probe) << hexstring(sent_now);

        // and the next call is back on the normal path: its frame alone
        clear_sent();
        EXPECT_EQ(call(answer), RCPL_Ok);
        EXPECT_EQ(answer, expected);
        EXPECT_EQ(sent(), own);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LateReply, testing::ValuesIn(kLateCases),
                         [](const testing::TestParamInfo<LateCase>& i) { return i.param.name; });

// A coupler unplugged before the call: the frame cannot be written.
TEST_F(RepeatFails, UnpluggedBeforeTheCallIsATransmitError) {
    pty->unplug();
    const uint8_t payload[] = {0x01};
    tavcpl::WireFrame f = tavcpl::build_short(tavcpl::session().form(), kClass, kCommand, payload, sizeof payload);
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_SendReceive(kTimeout, f.bytes.data(), static_cast<uint32_t>(f.length), reply, &length),
              RCPL_TXError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeout));
}

}  // namespace
