// Secrets in the log, by what they are rather than by the call that carries
// them: a sector trailer's keys, an Ultralight password or PACK page, DESFire
// authentication data, a PIN or key APDU to the card, the contact card or the
// SAM. Each row makes one call against the scripted coupler with tracing on;
// its secret bytes must appear nowhere in the log (spaced or packed, in any
// text or exchange line), whose exchange line shows asterisks. The
// look-alikes beside them (a data block, a user page, a READ BINARY) show
// their bytes as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "simcoupler.h"
#include "testenv.h"

namespace {

// Bytes no frame header, status or length repeats.
const Bytes kKeyA = hexbytes("C4 1D 8B 77 E2 5F");
const Bytes kKeyB = hexbytes("39 A6 0B D8 93 6E");
const Bytes kAccess = hexbytes("FF 07 80 69");
const Bytes kTrailer = cat(cat(kKeyA, kAccess), kKeyB);
const Bytes kPassword = hexbytes("A7 3C E9 5B");
const Bytes kPin = hexbytes("31 32 33 34 35 36");
const Bytes kNewPin = hexbytes("36 35 34 33 32 31");
const Bytes kSamKey = hexbytes("4C F1 27 B5 6D 0E 92 AB 5E 13 C8 7A 0F 64 D3 29");
const Bytes kAuthData = hexbytes("5D 86 E3 2A 9F 71 C0 4B");

uint8_t u8, out[256];
uint16_t u16;
uint32_t u32;
uint8_t lengthLow, lengthHigh;

struct SecretCase {
    const char* name;
    uint8_t cls, cmd;
    Bytes reply;  // the scripted reply's data
    bool longReply;
    std::function<ResultCode()> call;
    Bytes secret;  // what must not show (or must, for a look-alike)
    bool masked;
};

Bytes apdu(const char* header, const Bytes& data) {
    Bytes a = hexbytes(header);
    a.push_back(static_cast<uint8_t>(data.size()));
    return cat(a, data);
}

const Bytes kVerify = apdu("00 20 00 81", kPin);
const Bytes kChangeReference = apdu("00 24 00 81", cat(kPin, kNewPin));
const Bytes kCalypsoSamWriteKey = apdu("80 1A 00 00", kSamKey);
const Bytes kNxpSamChangeKeyEntry = apdu("80 C1 03 00", kSamKey);
const Bytes kReadBinary = apdu("00 B0 00 00", kPin);  // a look-alike: the same bytes, read, not presented

const SecretCase kCases[] = {
    // a sector trailer written or read: keys A and B (and the reply's echo)
    {"MifareWriteBlockToATrailer", 0x10, 0x08, cat(hexbytes("11 00"), kTrailer), false,
     [] { return MIFARE_WriteBlock(7, kTrailer.data(), out, &u8); }, kKeyA, true},
    {"MifareWriteBlockToALargeSectorTrailer", 0x10, 0x08, cat(hexbytes("11 00"), kTrailer), false,
     [] { return MIFARE_WriteBlock(143, kTrailer.data(), out, &u8); }, kKeyB, true},
    {"MifareSimpleWriteBlockToATrailer", 0x10, 0x0E, hexbytes("01 00"), false,
     [] { return MIFARE_SimpleWriteBlock(3, kTrailer.data(), &u8); }, kKeyB, true},
    {"MifareReadBlockOfATrailer", 0x10, 0x06, cat(hexbytes("11 00"), kTrailer), false,
     [] { return MIFARE_ReadBlock(11, out, &u8); }, kKeyB, true},
    {"MifareSamWriteBlockToATrailer", 0x14, 0x04, hexbytes("05 00 90 00 00"), false,
     [] { return MIFARE_SAMNXP_WriteBlock(15, kTrailer.data(), &u8, &u16, &u8); }, kKeyA, true},
    {"MifareWriteBlockToADataBlockShows", 0x10, 0x08, cat(hexbytes("11 00"), kTrailer), false,
     [] { return MIFARE_WriteBlock(6, kTrailer.data(), out, &u8); }, kKeyA, false},

    // Ultralight EV1 and NTAG password and PACK pages, the Ultralight C key
    {"UltralightWritePasswordPage", 0x16, 0x23, hexbytes("01 00"), false,
     [] { return MFUL_Write(0x12, 4, kPassword.data(), &u8, &u8, out); }, kPassword, true},
    {"UltralightWriteIntoThePackPage", 0x16, 0x23, hexbytes("01 00"), false,
     [] { return MFUL_Write(0x11, 8, cat(kPassword, kPassword).data(), &u8, &u8, out); }, kPassword, true},
    {"NtagWritePasswordPage", 0x16, 0x23, hexbytes("01 00"), false,
     [] { return MFUL_Write(0xE5, 4, kPassword.data(), &u8, &u8, out); }, kPassword, true},
    {"UltralightCWriteKeyPages", 0x16, 0x23, hexbytes("01 00"), false,
     [] { return MFUL_Write(0x2C, 16, kSamKey.data(), &u8, &u8, out); }, kSamKey, true},
    {"UltralightWriteUserPageShows", 0x16, 0x23, hexbytes("01 00"), false,
     [] { return MFUL_Write(0x04, 4, kPassword.data(), &u8, &u8, out); }, kPassword, false},

    // DESFire EV1 authentication data
    {"DesfireAuthenticateEv1Data", 0x11, 0x30, hexbytes("02 91 00"), false,
     [] { return DESFIRE_AuthenticateEV1(0, 0, 0, 0, 0, 8, kAuthData.data(), &u16); }, kAuthData, true},

    // PIN APDUs to the card, short and long frame
    {"IsoCommandVerify", 0x01, 0x12, hexbytes("01 02 90 00"), false,
     [] { return CPL_ISOCommand(kVerify.data(), uint32_t(kVerify.size()), out, &u32); }, kPin, true},
    {"IsoCommandChangeReferenceData", 0x01, 0x12, hexbytes("01 02 90 00"), false,
     [] { return CPL_ISOCommand(kChangeReference.data(), uint32_t(kChangeReference.size()), out, &u32); }, kNewPin,
     true},
    {"IsoCommandExtVerify", 0x01, 0x22, hexbytes("01 02 00 90 00"), true,
     [] {
         return CPL_ISOCommandExt(uint8_t(kVerify.size()), 0, kVerify.data(), &u8, &lengthLow, &lengthHigh, out);
     },
     kPin, true},
    {"IsoCommandReadBinaryShows", 0x01, 0x12, hexbytes("01 02 90 00"), false,
     [] { return CPL_ISOCommand(kReadBinary.data(), uint32_t(kReadBinary.size()), out, &u32); }, kPin, false},
    {"ContactCardVerify", 0x01, 0x14, hexbytes("00 03 90 00"), false,
     [] { return CPL_ISOCommandContact(kVerify.data(), uint32_t(kVerify.size()), 3, out, &u32); }, kPin, true},

    // key loads into the SAM
    {"SamWriteKey", 0x01, 0x14, hexbytes("00 02 90 00"), false,
     [] { return CPL_ISOCommandSAM(kCalypsoSamWriteKey.data(), uint32_t(kCalypsoSamWriteKey.size()), out, &u32); },
     kSamKey, true},
    {"SamExtChangeKeyEntry", 0x01, 0x14, hexbytes("00 02 90 00"), false,
     [] {
         return CPL_ISOCommandSAMExt(0, uint32_t(kNxpSamChangeKeyEntry.size()), kNxpSamChangeKeyEntry.data(), 3, &u32,
                                     out);
     },
     kSamKey, true},
    {"SamVerifyPin", 0x01, 0x14, hexbytes("00 02 90 00"), false,
     [] { return CPL_ISOCommandSAM(kVerify.data(), uint32_t(kVerify.size()), out, &u32); }, kPin, true},
    {"SamReadBinaryShows", 0x01, 0x14, hexbytes("00 02 90 00"), false,
     [] { return CPL_ISOCommandSAM(kReadBinary.data(), uint32_t(kReadBinary.size()), out, &u32); }, kPin, false},
};

struct SecretsInTheLog : Traced<CouplerTest>, testing::WithParamInterface<SecretCase> {};

std::string packed(const Bytes& b) {
    std::string out;
    for (char c : hexstring(b))
        if (c != ' ') out += c;
    return out;
}

TEST_P(SecretsInTheLog, ShownOnlyWhenNoSecret) {
    const SecretCase& c = GetParam();
    script.on(c.cls, c.cmd).reply(c.reply).form(c.longReply ? sim::ReplyForm::Long : sim::ReplyForm::Auto);
    (void)c.call();
    const std::string text = log();
    ASSERT_NE(text.find("CPL_SendReceive("), std::string::npos) << "the frame went out\n" << text;
    // any four bytes of it would single it out
    const Bytes piece(c.secret.begin(), c.secret.begin() + 4);
    if (c.masked) {
        for (const std::string& form : {hexstring(piece), packed(piece)})
            EXPECT_EQ(text.find(form), std::string::npos) << form << " in\n" << text;
    } else {
        EXPECT_NE(text.find(hexstring(piece)), std::string::npos) << hexstring(piece) << " not in\n" << text;
    }
    EXPECT_EQ(text.find(" ** ") != std::string::npos, c.masked) << text;
}

INSTANTIATE_TEST_SUITE_P(All, SecretsInTheLog, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SecretCase>& i) { return i.param.name; });

}  // namespace
