/*
 * Turns a table of frame cases into test runs and checks what each one puts on the line.
 * frame_runs() pairs a case with the forms its bits allow, and expect_sent() takes one such pair:
 * it sets the form through use(), scripts the reply, makes the call and compares the captured
 * bytes with in_form()'s version of the CRC-mode frame.
 */
#include "frames.h"

#include <cctype>

#include "sim/crc.h"

const char* form_name(Form form) {
    switch (form) {
    case Form::Crc: return "Crc";
    case Form::Plain: return "Plain";
    case Form::Bus: return "Bus";
    }
    return "?";
}

Bytes in_form(Form form, const Bytes& crcFrame) {
    // the CRC-mode frame ends with 00 CRC-lo CRC-hi
    if (form == Form::Crc || crcFrame.size() < 3) return crcFrame;
    // Only the CRC goes here; the 00 before it stays for the bus form, and the plain form drops it
    // next.
    Bytes f(crcFrame.begin(), crcFrame.end() - 2);
    if (form == Form::Plain) {
        f.pop_back();
        return f;
    }
    f.insert(f.begin(), kBusAddress);
    // Computed after the address is inserted and before any CRC byte is appended, so it covers
    // exactly address through 00.
    const uint16_t crc = sim::crc16(f);
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

void PrintTo(const FrameRun& run, std::ostream* os) { *os << run.frame->name << " (" << form_name(run.form) << ")"; }

std::vector<FrameRun> frame_runs(std::span<const FrameCase> cases) {
    std::vector<FrameRun> runs;
    for (const FrameCase& c : cases) {
        for (Form form : {Form::Crc, Form::Plain, Form::Bus}) {
            // The enum's order must match the kCrc, kPlain and kBus bits: Bus is 2, so it tests 1
            // << 2 = 4. The run keeps a pointer into the table, which must therefore outlive it.
            if (c.forms & (1 << static_cast<int>(form))) runs.push_back({&c, form});
        }
    }
    return runs;
}

std::string frame_run_name(const testing::TestParamInfo<FrameRun>& info) {
    std::string name = info.param.frame->name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name + "_" + form_name(info.param.form);
}

void FormCoupler::use(Form form) {
    // the version request in the new mode switches the coupler with the library
    ASSERT_EQ(CPL_DesactiveCRC(form == Form::Plain ? 0xFF : 0x00, nullptr), RCPL_Ok);
    if (form == Form::Bus) {
        engine().set_rs485_address(kBusAddress);
        ASSERT_EQ(CPL_ChangeRS485Address(kBusAddress), RCPL_Ok);
    }
}

void FrameTest::expect_sent(const Bytes& reply) {
    const FrameCase& c = frame_case();
    const Form form = GetParam().form;
    use(form);
    script.clear();
    script.on(c.cls, c.cmd).reply(c.reply ? hexbytes(c.reply) : reply);
    // Setting the form has itself sent a version request, which must not be compared with the
    // case's frame.
    clear_sent();
    ASSERT_EQ(c.call(), RCPL_Ok);
    const Bytes s = sent();
    EXPECT_EQ(hexstring(s), hexstring(in_form(form, crc_frame(c.cls, c.cmd, c.payload))));
    if (c.len) {
        // on the bus the address byte comes first
        const size_t at = form == Form::Bus ? 2 : 1;
        ASSERT_GT(s.size(), at);
        EXPECT_EQ(s[at], c.len) << "LEN";
    }
}
