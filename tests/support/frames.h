// The frame tables of the card families: each case is one export's call
// and the frame it must send, written out as it goes in CRC mode, and every
// case runs in each of the three forms a frame leaves in: with its CRC,
// plain, and on an RS-485 bus.
//
//   const FrameCase kFrames[] = {
//       {"ReadBlock", [] { return MIFARE_ReadBlock(9, out.data, &out.status); }, 0x10, 0x06, "01 09", 4},
//   };
//   class MifareFrames : public FrameTest {};
//   TEST_P(MifareFrames, SendsItsPayload) { expect_sent(hexbytes("01 00")); }
//   INSTANTIATE_TEST_SUITE_P(All, MifareFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simcoupler.h"

// The three ways a frame leaves.
enum class Form { Crc, Plain, Bus };
const char* form_name(Form form);  // "Crc", "Plain", "Bus"

// A case's forms, one bit each.
inline constexpr uint8_t kCrc = 1 << 0, kPlain = 1 << 1, kBus = 1 << 2;
inline constexpr uint8_t kEveryForm = kCrc | kPlain | kBus;

// The coupler's address on the bus in the Bus form.
inline constexpr uint8_t kBusAddress = 0x05;

// The frame as it leaves in form, from its CRC-mode bytes: a plain frame
// ends with its payload (no 00, no CRC); on the bus the coupler's address
// goes ahead of the CRC-mode frame and the CRC covers the address too.
Bytes in_form(Form form, const Bytes& crcFrame);

// Bytes written out as text ("01 07 03 1D") or built (cat(…, counting(250))).
struct HexBytes : Bytes {
    HexBytes() = default;
    HexBytes(const char* text) : Bytes(hexbytes(text)) {}
    HexBytes(Bytes bytes) : Bytes(std::move(bytes)) {}
};

// One command as it goes out.
struct FrameCase {
    const char* name;
    std::function<ResultCode()> call;  // the export's call
    uint8_t cls, cmd;
    HexBytes payload;             // frame byte 4 onward, written out from the command's layout
    uint8_t len = 0;              // the frame's LEN, where the table writes it out
    const char* reply = nullptr;  // the scripted reply's data, where the table's does not suit the case
    uint8_t forms = kEveryForm;   // the forms in which the frame is as written
};

// One case in one of its forms: what a frame test is instantiated over.
struct FrameRun {
    const FrameCase* frame;
    Form form;
};
void PrintTo(const FrameRun& run, std::ostream* os);

// Every case of a table in each of its forms.
std::vector<FrameRun> frame_runs(std::span<const FrameCase> cases);
// "ReadBlock_Plain": the case's name, anything but letters and digits as _.
std::string frame_run_name(const testing::TestParamInfo<FrameRun>& info);

// A scripted coupler that the library and the coupler both use in one form.
class FormCoupler : public CouplerTest {
protected:
    void use(Form form);
};

// The frame test of a table: the run's form set up, its case's reply
// scripted, its call made.
class FrameTest : public FormCoupler, public testing::WithParamInterface<FrameRun> {
protected:
    const FrameCase& frame_case() const { return *GetParam().frame; }
    // The call returns RCPL_Ok having sent its frame, byte for byte in the
    // run's form; the coupler answers the case's reply, or else reply.
    void expect_sent(const Bytes& reply);
};
