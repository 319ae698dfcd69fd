// The frames the coupler and generic card calls send, byte for byte, with
// their CRC, plain and behind an RS-485 address.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "frames.h"

namespace {

constexpr uint8_t kGeneric = 0x01, kConfig = 0x00;

// The fields stand in the order CONT, ISOB, ISOA, TICK, INNO, MIFARE, MV4k, MV5k, MONO, SRX, and
// mask bit n selects field n counted from 0. The values lie above what may go out, so the rows
// show the bounding: a 7 leaves as 3 and MONO's 5 as 1.
const SearchExtRecord kSevens{7, 7, 7, 7, 7, 7, 7, 7, 5, 7};
// Values inside the bounds, so they go out unchanged and only the packing shows: SRX 2 and CONT 1
// give 21, and MV5k 1, MV4k 2 and ISOB 2 give 40 + 20 + 02 = 62.
const SearchExtRecord kMixed{1, 2, 3, 1, 2, 1, 2, 1, 1, 2};
const uint8_t kApdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
// An APDU that ends after its four header bytes, with neither data nor an expected length.
const uint8_t kCase1Apdu[] = {0x00, 0xA4, 0x04, 0x00};
const uint8_t kSamApdu[] = {0x80, 0xCA, 0x00, 0x00, 0x04};
const uint8_t kRaw[] = {0x26};
const uint8_t kDiv[] = {0x0A, 0x0B, 0x0C, 0x0D};
const uint8_t kPollingData[] = {0xAA, 0xBB};

// Places for the calls to write their outputs. They are at namespace scope because the table's
// lambdas capture nothing and so could not use locals. No row compares them: the subject here is
// what is sent.
uint8_t com, status, value, a, b, c, d, e, f, g, h, bytes[600];
uint16_t word;
uint32_t length;

// The last two arguments end the payload, so 0x11 and 0x22 give "01 11 22". Settings above 0F are
// held at 0F rather than cut to their low four bits: 0x10 goes out as 0F, not as 0.
ResultCode search(SearchRecord r, uint8_t forget, uint8_t timeout) {
    return CPL_SearchCard(r, forget, timeout, &com, &length, bytes);
}
// Forget and timeout are fixed at 0x12 and 0x34, which is why the extended rows end in "12 34"
// whatever their mask.
ResultCode search_ext(const SearchExtRecord& r, uint32_t mask) {
    return CPL_SearchCardExt(&r, mask, 0x12, 0x34, &com, &length, bytes);
}
// The flags, bit count and mode are packed into the second and third payload bytes, and a flag
// counts by its bit 0 alone. With (3, 2, 2, 3, 5, 2), addCrc 3 gives 01 and sendBits 5 gives 50,
// together 51; receiveFlag 3 gives 08 and checkCrc 2 adds nothing. The fixed 2, 1 and 0x1234
// appear as 02, 01 and 12 34.
ResultCode transparent_config(uint8_t addCrc, uint8_t checkCrc, uint8_t sendFlag, uint8_t receiveFlag,
                              uint8_t sendBits, uint8_t sendMode) {
    return CPL_TransparentCommandConfigExt(2, addCrc, checkCrc, sendFlag, receiveFlag, sendBits, sendMode, 1, 0x1234,
                                           &a, &b, &c, &d, &e, &f, &g, &h, &word);
}

// A search on a bus says so in the byte after the settings (01 alone, 02 on
// a bus): its frame is as written with its CRC and plain, where no address
// goes out.
constexpr uint8_t kOffTheBus = kCrc | kPlain;
// A complete answer with card type 6F and an empty field, which a search accepts as a good result.
const char* const kNoCard = "01 6F 00";

// A row holds a name, the call, class and command, the payload, LEN, the coupler's answer and,
// where not all forms apply, the forms to run. LEN is the payload plus two for class and command,
// so 8 bytes give 10; change both together. Words go out high byte first: 0x012C is "01 2C".
const FrameCase kFrames[] = {
    // the settings bounded, ISO A sent whole
    {"SearchCardContactBoundedToF", [] { return search({0x20, 0, 0, 0, 0}, 0x00, 0x00); }, kGeneric, 0x03,
     "00 0F 00 00 00 01 00 00", 10, kNoCard, kOffTheBus},
    {"SearchCardIsoA", [] { return search({0, 0, 1, 0, 0}, 0x00, 0x00); }, kGeneric, 0x03,
     "00 00 00 01 00 01 00 00", 10, kNoCard, kOffTheBus},
    {"SearchCardTicketAndInnovatronShareAByte", [] { return search({1, 2, 3, 4, 5}, 0x11, 0x22); }, kGeneric, 0x03,
     "00 01 02 03 45 01 11 22", 10, kNoCard, kOffTheBus},
    {"SearchCardEachSettingBounded", [] { return search({0xFF, 0x10, 0x0F, 0x20, 0x30}, 0xAB, 0xCD); }, kGeneric,
     0x03, "00 0F 0F 0F FF 01 AB CD", 10, kNoCard, kOffTheBus},
    // only the masked settings, bounded and packed
    {"SearchCardExtMaskNone", [] { return search_ext(kSevens, 0x0000); }, kGeneric, 0x03, "00 00 00 00 00 01 12 34",
     10, kNoCard, kOffTheBus},
    {"SearchCardExtMaskContact", [] { return search_ext(kSevens, 0x0001); }, kGeneric, 0x03,
     "00 03 00 00 00 01 12 34", 10, kNoCard, kOffTheBus},
    {"SearchCardExtMaskMono", [] { return search_ext(kSevens, 0x0100); }, kGeneric, 0x03, "40 00 00 00 00 01 12 34",
     10, kNoCard, kOffTheBus},
    {"SearchCardExtBitsAboveTheTenFields", [] { return search_ext(kSevens, 0xFC00); }, kGeneric, 0x03,
     "00 00 00 00 00 01 12 34", 10, kNoCard, kOffTheBus},
    {"SearchCardExtEveryFieldBounded", [] { return search_ext(kSevens, 0x03FF); }, kGeneric, 0x03,
     "40 33 F3 33 33 01 12 34", 10, kNoCard, kOffTheBus},
    // MONO<<6; SRX<<4|CONT; MV5k<<6|MV4k<<4|ISOB; ISOA<<4|MIFARE; TICK<<4|INNO
    {"SearchCardExtEveryFieldPacked", [] { return search_ext(kMixed, 0x03FF); }, kGeneric, 0x03,
     "40 21 62 31 12 01 12 34", 10, kNoCard, kOffTheBus},
    {"SearchCardExtSomeFieldsPacked", [] { return search_ext(kMixed, 0x0204); }, kGeneric, 0x03,
     "00 20 00 30 00 01 12 34", 10, kNoCard, kOffTheBus},

    {"CardEndIgnoresTheAnswer", [] { return CPL_CardEnd(); }, kGeneric, 0x04, "01", 3, "55 66"},
    {"AntennaOff", [] { return CPL_AntennaOFF(); }, kGeneric, 0x0E, "00", 3, ""},
    {"IsoCommandBehindTwoLengthBytes", [] { return CPL_ISOCommand(kApdu, 5, bytes, &length); }, kGeneric, 0x12,
     "06 06 00 A4 04 00 00", 9, "01 02 90 00"},
    {"TransparentCommand", [] { return CPL_TransparentCommand(kRaw, 1, &status, &length, bytes); }, kGeneric, 0x21,
     "26", 3, "55 03 0A 0B 0C"},
    {"TransparentConfigSendsIsoAsGiven", [] { return CPL_TransparentCommandConfig(4, 1, 0, 1, &a, &b, &c, &d); },
     kGeneric, 0x20, "04 01 00 01", 6, "04 01 00 01"},
    {"TransparentConfigExtPacksTheSendOptions", [] { return transparent_config(1, 0, 1, 0, 7, 1); }, kGeneric, 0x20,
     "02 F9 00 01 12 34", 8, "02 F9 09 01 12 34"},
    {"TransparentConfigExtPacksTheReceiveOptions", [] { return transparent_config(0, 1, 0, 1, 0, 0); }, kGeneric,
     0x20, "02 00 09 01 12 34", 8, "02 F9 09 01 12 34"},
    {"TransparentConfigExtTakesBitZeroOfTheFlags", [] { return transparent_config(3, 2, 2, 3, 5, 2); }, kGeneric,
     0x20, "02 51 08 01 12 34", 8, "02 F9 09 01 12 34"},
    {"SelectCid", [] { return CPL_SelectCID(15, &status); }, kGeneric, 0x15, "0F", 3, "07"},
    {"SelectDiv", [] { return CPL_SelectDIV(3, 1, kDiv, &status); }, kGeneric, 0x16, "03 01 0A 0B 0C 0D", 8, "00"},
    {"PollingParameters", [] { return CPL_EHP_PARAMS(10, 1, 15, 0xFF, 1); }, kGeneric, 0x17, "0A 01 0F FF 01", 7,
     ""},
    {"PollingParametersExt",
     [] { return CPL_EHP_PARAMS_EXT(1, 0, 2, 3, 0, 1, 0x22, 2, kPollingData, 0x1234, 0x55); }, kGeneric, 0x17,
     "01 00 02 03 00 01 22 02 AA BB 12 34 55", 15, ""},
    {"SamResetExt", [] { return CPL_ResetSAMExt(0x02, 0x01, 0x00, &length, bytes); }, kGeneric, 0x13, "02 01 00", 5,
     "00 03 3B 16"},
    {"SamApduSizeByteFromTheApdu", [] { return CPL_ISOCommandSAM(kCase1Apdu, 4, bytes, &length); }, kGeneric, 0x14,
     "00 06 00 A4 04 00", 8, "00 02 90 00"},
    {"SamApduExtCarriesSelectorAndCase", [] { return CPL_ISOCommandSAMExt(0x03, 5, kSamApdu, 2, &length, bytes); },
     kGeneric, 0x14, "03 06 80 CA 00 00 04 02", 10, "00 02 90 00"},
    {"ContactApdu", [] { return CPL_ISOCommandContact(kApdu, 5, 2, bytes, &length); }, kGeneric, 0x14,
     "00 06 00 A4 04 00 00 02", 10, "00 03 90 00"},
    {"SamBaudratePps", [] { return CPL_SetSAMBaudratePPS(0x11, 0x96, &word); }, kGeneric, 0x27, "11 96", 4, "00 00"},
    {"SamNumber", [] { return CPL_WriteSAMNumber(3, &status); }, kConfig, 0x06, "03", 3, "55"},
    {"LedWordHighByteFirst", [] { return CPL_Switch_Led_Buz(0x012C); }, kGeneric, 0x18, "01 2C", 4, "00"},
    {"WriteConfig", [] { return CPL_WriteConfigEeprom(25, 2, &status); }, kConfig, 0x07, "19 02", 4, "01"},
    {"ReadConfig", [] { return CPL_ReadConfigEeprom(0x19, &status, &value); }, kConfig, 0x08, "19", 3, "00 42"},
};

class GenericFrames : public FrameTest {};

TEST_P(GenericFrames, SendsItsPayload) { expect_sent({}); }

// gtest wants parameter names that are unique and made of letters, digits and underscores, so keep
// the row names to that.
INSTANTIATE_TEST_SUITE_P(All, GenericFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

}  // namespace
