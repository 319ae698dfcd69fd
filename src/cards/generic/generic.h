// Class and command bytes of the coupler's generic card functions: card hunt,
// ISO and transparent exchange, SAM and contact slot, LEDs, buzzer and the
// configuration memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavcpl::generic {

constexpr uint8_t kClassConfig = 0x00;   // configuration memory and SAM number
constexpr uint8_t kClassGeneric = 0x01;  // everything else

// Class 0x01.
constexpr uint8_t kCmdSearchStatus = 0x02;  // on a bus: 00 asks for the hunt's result, 01 stops it
constexpr uint8_t kCmdSearch = 0x03;
constexpr uint8_t kCmdCardEnd = 0x04;
constexpr uint8_t kCmdAntennaOff = 0x0E;
constexpr uint8_t kCmdCardConfig = 0x11;
constexpr uint8_t kCmdIso = 0x12;
constexpr uint8_t kCmdResetSam = 0x13;
constexpr uint8_t kCmdIsoSam = 0x14;  // SAM and contact slot
constexpr uint8_t kCmdSelectCid = 0x15;
constexpr uint8_t kCmdSelectDiv = 0x16;
constexpr uint8_t kCmdPolling = 0x17;
constexpr uint8_t kCmdLedBuzzer = 0x18;
constexpr uint8_t kCmdSelectSam = 0x19;
constexpr uint8_t kCmdTransparentConfig = 0x20;
constexpr uint8_t kCmdTransparent = 0x21;
constexpr uint8_t kCmdIsoLong = 0x22;
constexpr uint8_t kCmdSamPps = 0x27;

// Class 0x00.
constexpr uint8_t kCmdWriteSamNumber = 0x06;
constexpr uint8_t kCmdWriteConfig = 0x07;
constexpr uint8_t kCmdReadConfig = 0x08;

// The card end and antenna off commands carry one fixed byte.
constexpr uint8_t kCardEndPayload = 0x01;
constexpr uint8_t kAntennaOffPayload = 0x00;

// The five bytes of a search started without waiting: ISO B alone for the
// configuration 1, the Innovatron hunt otherwise.
constexpr size_t kStartSearchSize = 5;
struct StartSearch {
    uint8_t bytes[kStartSearchSize];
};
StartSearch start_search_payload(uint8_t searchConfig);

// APDUs that carry a PIN or a key, told by their instruction byte: VERIFY,
// CHANGE REFERENCE DATA, RESET RETRY COUNTER, the verification requirement
// switches and the key and PIN changes (INS D8) for a card; for a SAM also
// its key loads and the commands that hand a key out.
bool card_apdu_secret(const uint8_t* apdu, size_t length);
bool sam_apdu_secret(const uint8_t* apdu, size_t length);
// Bytes as a secret APDU's text shows them: the APDU's header (CLA INS P1
// P2) as it is, everything after it as asterisks; an answer (header 0)
// keeps its last two bytes, the status word.
std::string masked_apdu(const uint8_t* apdu, size_t length);
std::string masked_answer(const uint8_t* answer, size_t length);

}  // namespace tavcpl::generic
