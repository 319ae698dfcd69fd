// libifd-tavcpl.so: the coupler as a PC/SC reader, a pcsc-lite reader
// driver (IFD handler, API version 3) standing on the library.
//
// Readers. Each reader pcscd opens (the reader number, LUN >> 16) has a
// coupler handle of its own (tavcpl_coupler_new), and every call from
// pcscd's threads binds it with tavcpl_use for as long as it runs, so one
// pcscd drives several couplers side by side. The device is a serial port
// ("/dev/ttyUSB0", a pseudo-terminal) or the "usb:7a5c/0108:libudev:…"
// name of pcscd's hot-plug, whose tty udev tells. A port that vanishes ends
// the reader's calls at once: IFD_NO_SUCH_DEVICE from then on, until pcscd
// closes the channel.
//
// Slots. Slot 0 is the contactless field. The SAM slots follow, numbered as
// the coupler numbers them (slot n is SAM n): at the channel's opening the
// driver asks the coupler to select SAM 1 to 4, and the highest one it
// takes sets how many there are (a slot the coupler refuses has no SAM, or
// is none: the library cannot tell these apart). A contact slot is not
// offered: nothing the library learns of a coupler tells whether it has one.
//
// The field. IFDHICCPresence hunts (ISO A, ISO B, MIFARE) at most every
// 250 ms, so that a card's arrival and its removal are told within a second
// (pcscd asks every 400 ms). A card an application holds is hunted too: the
// coupler's hunt finds the card it has activated again without waking it
// anew, so the card keeps its state (a Calypso secure session, a MIFARE
// authentication) across the hunts. It is hunted only once nothing has been
// exchanged with it for a hunt period: an answer it just gave tells it is
// there, and the application's exchanges are not slowed by hunts between
// them. The answer to reset is built the way contactless readers build it
// (atr.h); an Ultralight is asked once, on its arrival, whether it is an EV1
// or an Ultralight C. Class FF APDUs are answered by the driver
// (pseudo_apdu.h).
//
// Controls. The coupler's own driver's vendor controls, as the library's
// PC/SC vendor link uses them: SCARD_CTL_CODE(2050) carries a whole frame to
// the coupler and hands back its reply; 2051 sets the reply wait of the
// next exchanges (ms); 2054 with 1 opens an application's session on the
// coupler, during which the driver sends nothing of its own (no hunts), and
// with 0 ends it; 2052 sets how long (ms) the driver still leaves the
// coupler alone after a session ends. Each takes its value as 4 bytes, least
// significant first. CM_IOCTL_GET_FEATURE_REQUEST lists
// FEATURE_GET_TLV_PROPERTIES (the USB ids and the largest APDU).
//
// Readers named with "TAV" (the sample reader.conf and the bundle call it
// "TAV Coupler") are the readers the library's own PC/SC vendor link opens.
extern "C" {
#include <PCSC/ifdhandler.h>
}
#include <PCSC/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "atr.h"
#include "log.h"
#include "pseudo_apdu.h"
#include "tavcpl.h"
#include "usb_tty.h"

#define IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavcpl::ifd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kUsbVendor = 0x7A5C, kUsbProduct = 0x0108;
constexpr int kMaxSamSlots = 4;
constexpr auto kHuntPeriod = std::chrono::milliseconds(250);
constexpr std::int32_t kHuntWait = 1000;        // ms for the coupler's hunt answer
constexpr std::int32_t kDefaultExchangeWait = 2000;
constexpr std::uint32_t kShortApdu = 250;       // CPL_ISOCommand and CPL_ISOCommandSAM take 1 to 250
constexpr std::uint32_t kLongApdu = 589;        // CPL_ISOCommandExt
constexpr std::size_t kAnswerSize = 255;

// The hunt's frame: class 01, command 03, the eight bytes of the extended
// hunt with ISO B, ISO A and MIFARE on, one device on the line, no forget,
// no timeout.
constexpr std::uint8_t kClassGeneric = 0x01, kCmdSearch = 0x03;
constexpr std::uint8_t kHuntPayload[8] = {0x00, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x00};
constexpr std::uint8_t kNoCard = CPL_COM_NO_CARD;
constexpr std::uint8_t kComIsoB = 0x03, kComIsoA = 0x04;
constexpr std::uint8_t kIsoBPrefix = 6;  // PUPI, bit rates, frame size ahead of a type B card's ATR

// Vendor controls: SCARD_CTL_CODE(n), a value of 4 bytes.
constexpr DWORD kCtlExchange = SCARD_CTL_CODE(2050);
constexpr DWORD kCtlTimeout = SCARD_CTL_CODE(2051);
constexpr DWORD kCtlLinger = SCARD_CTL_CODE(2052);
constexpr DWORD kCtlSession = SCARD_CTL_CODE(2054);
constexpr DWORD kCtlTlvProperties = SCARD_CTL_CODE(3600);
constexpr std::uint8_t kResetByte = 0x01, kRestartedByte = 0x10, kUnknownCommandByte = 0x80;

struct FieldCard {
    std::uint8_t com = kNoCard;
    CardAccess::Kind kind = CardAccess::Kind::Other;
    Bytes uid, historical, atr;
    bool operator==(const FieldCard& o) const { return com == o.com && uid == o.uid && atr == o.atr; }
};

// The historical bytes of an answer to reset: after T0 and the interface
// bytes its Y nibbles announce, as many as T0 says (fewer when the answer
// stops before them).
Bytes historical_of_atr(const Bytes& atr) {
    if (atr.size() < 2) return {};
    const std::size_t count = atr[1] & 0x0F;
    std::size_t at = 1;
    std::uint8_t y = atr[1] >> 4;
    for (;;) {
        bool td = y & 0x08;
        at += 1;  // past T0 or TDi
        std::size_t interface = ((y & 1) != 0) + ((y & 2) != 0) + ((y & 4) != 0);
        if (at + interface > atr.size()) return {};
        at += interface;
        if (!td) break;
        if (at >= atr.size()) return {};
        y = atr[at] >> 4;
    }
    const std::size_t end = std::min(atr.size(), at + count);
    return Bytes(atr.begin() + static_cast<std::ptrdiff_t>(at), atr.begin() + static_cast<std::ptrdiff_t>(end));
}

std::optional<CardName> storage_name(std::uint8_t sak) {
    switch (sak) {
    case 0x08: return CardName::MifareClassic1K;
    case 0x18: return CardName::MifareClassic4K;
    case 0x09: return CardName::MifareMini;
    case 0x00: return CardName::MifareUltralight;
    default: return std::nullopt;
    }
}

Bytes iso_atr(const Bytes& historical, const Bytes&) {
    Bytes atr = iso14443_4_atr(historical);
    return atr.empty() ? iso14443_4_atr({}) : atr;
}
Bytes historical_of(const Bytes& ats) { return historical_of_ats(ats); }
Bytes card_atr(CardName name) { return storage_atr(kStandardIso14443A3, name); }
std::optional<Bytes> pseudo_apdu(CardAccess& card, std::span<const std::uint8_t> apdu) {
    return answer_pseudo_apdu(card, apdu);
}

// The card a hunt answer describes: 01 COM n, then n bytes of the card.
std::optional<FieldCard> card_of_hunt(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 0x01) return std::nullopt;
    FieldCard c;
    c.com = data[1];
    if (c.com == kNoCard) return c;
    if (size < 3 || data[2] > size - 3) return std::nullopt;
    const Bytes field(data + 3, data + 3 + data[2]);
    if (c.com == kComIsoB || c.com == kComIsoA) {
        Bytes answer = field;
        if (c.com == kComIsoB) {
            if (field.size() < kIsoBPrefix) return std::nullopt;
            c.uid.assign(field.begin(), field.begin() + 4);
            answer.assign(field.begin() + kIsoBPrefix, field.end());
        }
        c.kind = CardAccess::Kind::Iso14443_4;
        // the coupler gives a type A card's ATS, or an answer to reset of its own making
        c.historical = !answer.empty() && (answer[0] == 0x3B || answer[0] == 0x3F) ? historical_of_atr(answer)
                                                                                    : historical_of(answer);
        c.atr = iso_atr(c.historical, answer);
        return c;
    }
    // a card without ISO 14443-4: the coupler reports its SAK and its UID
    c.uid = field;
    if (auto name = storage_name(c.com)) {
        c.kind = *name == CardName::MifareUltralight ? CardAccess::Kind::Ultralight : CardAccess::Kind::MifareClassic;
        c.atr = card_atr(*name);
    } else {
        c.atr = iso_atr({}, {});
    }
    return c;
}

class Bound {
public:
    explicit Bound(tavcpl_coupler* c) : previous_(tavcpl_use(c)) {}
    ~Bound() { tavcpl_use(previous_); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

private:
    tavcpl_coupler* previous_;
};

struct Reader {
    std::mutex mutex;  // one pcscd call at a time on the coupler, whichever slot
    tavcpl_coupler* coupler = nullptr;
    std::string device;  // the tty opened
    bool gone = false;
    int samSlots = 0;
    std::set<DWORD> luns;  // the channels pcscd opened on it

    // the field
    std::optional<FieldCard> card;  // the card last hunted, when one is there
    Clock::time_point lastHunt{};
    bool huntedOnce = false;
    bool fieldPowered = false;
    Clock::time_point lastExchange{};  // the powered card's last answer

    // SAM slots 1 to 4
    std::array<bool, kMaxSamSlots + 1> samPowered{};
    std::array<Bytes, kMaxSamSlots + 1> samAtr{};
    int selectedSam = 0;

    // vendor controls
    std::int32_t exchangeWait = kDefaultExchangeWait;
    bool session = false;
    std::uint32_t linger = 0;
    Clock::time_point sessionEnd{};

    ~Reader() {
        if (coupler) tavcpl_coupler_free(coupler);
    }
};

std::mutex g_readers;
std::map<DWORD, std::shared_ptr<Reader>>& readers() {
    static std::map<DWORD, std::shared_ptr<Reader>> r;
    return r;
}

DWORD reader_number(DWORD lun) { return lun >> 16; }
int slot_of(DWORD lun) { return static_cast<int>(lun & 0xFFFF); }

std::shared_ptr<Reader> find(DWORD lun) {
    std::lock_guard l(g_readers);
    auto it = readers().find(reader_number(lun));
    return it == readers().end() ? nullptr : it->second;
}

// After a failed call: whether the port is still there. A port gone ends
// the reader.
bool port_gone(Reader& r) {
    struct stat st;
    if (!r.gone && ::stat(r.device.c_str(), &st) != 0) {
        r.gone = true;
        r.card.reset();
        r.fieldPowered = false;
        log_line(kLogCritical, "%s vanished: the reader ends", r.device.c_str());
    }
    return r.gone;
}

RESPONSECODE failure(Reader& r) { return port_gone(r) ? IFD_NO_SUCH_DEVICE : IFD_COMMUNICATION_ERROR; }

bool quiet(const Reader& r) {
    if (r.session) return true;
    return Clock::now() < r.sessionEnd + std::chrono::milliseconds(r.linger);
}

// A card of SAK 00 is an Ultralight; an EV1 answers GET_VERSION (product
// type 03), the others do not; an Ultralight C has pages past the 16 of an
// Ultralight, so a read of its page 2B answers. The card last seen keeps
// what it was found to be: each card is asked once, when it arrives (a tag
// that refused a probe is woken again by the next hunt, which the power-up
// makes).
void identify_ultralight(Reader& r, FieldCard& c) {
    if (r.card && r.card->com == c.com && r.card->uid == c.uid) {
        c.atr = r.card->atr;
        return;
    }
    std::uint8_t status = 0xFF, length = 0, version[250] = {};
    ResultCode rc = MFULEV1_GetVersion(&status, &length, version);
    log_line(kLogComm, "Ultralight version: result %04X status %02X, %u bytes", rc, status, length);
    constexpr std::uint8_t kProductUltralight = 0x03;
    if (rc == RCPL_Ok && status == 0x00 && length >= 3 && version[2] == kProductUltralight) {
        c.atr = card_atr(CardName::MifareUltralightEv1);
        return;
    }
    constexpr std::uint8_t kPastUltralight = 0x2B;  // the last page an Ultralight C reads back
    std::uint8_t pages[250] = {};
    status = 0xFF;
    length = 0;
    rc = MFUL_Read(kPastUltralight, 0x00, &status, &length, pages);
    log_line(kLogComm, "Ultralight page %02X: result %04X status %02X", kPastUltralight, rc, status);
    if (rc == RCPL_Ok && status == 0x00) c.atr = card_atr(CardName::MifareUltralightC);
}

// One hunt through the library: the frame built here and sent with
// CPL_SendReceive, so that a type B card's identifier (which
// CPL_SearchCardExt leaves out) reaches GET DATA.
std::optional<FieldCard> hunt(Reader& r) {
    std::uint8_t frame[CPL_FRAME_SIZE] = {0x80, static_cast<std::uint8_t>(2 + sizeof kHuntPayload), kClassGeneric,
                                          kCmdSearch};
    std::memcpy(frame + 4, kHuntPayload, sizeof kHuntPayload);
    std::uint32_t length = 4 + sizeof kHuntPayload;
    frame[length++] = 0x00;  // ahead of the CRC, which the library adds
    std::uint8_t reply[CPL_FRAME_SIZE];
    std::uint32_t replyLength = 0;
    r.lastHunt = Clock::now();
    r.huntedOnce = true;
    if (CPL_AddCRC(frame, &length) != RCPL_Ok) return std::nullopt;
    ResultCode rc = CPL_SendReceive(kHuntWait, frame, length, reply, &replyLength);
    if (rc != RCPL_Ok || replyLength < 4 || replyLength > sizeof reply) {
        log_line(kLogComm, "hunt: result %04X", rc);
        port_gone(r);
        return std::nullopt;
    }
    // 01 LEN 01 03 data…: LEN counts class, command and data
    const std::size_t end = std::min<std::size_t>(2u + reply[1], replyLength);
    if (end < 4) return std::nullopt;
    std::optional<FieldCard> found = card_of_hunt(reply + 4, end - 4);
    if (found && found->kind == CardAccess::Kind::Ultralight) identify_ultralight(r, *found);
    return found;
}

// Hunts when the time has come: the field's card, or nothing.
void refresh_field(Reader& r) {
    if (r.gone || quiet(r)) return;
    const auto now = Clock::now();
    if (r.huntedOnce && now - r.lastHunt < kHuntPeriod) return;
    if (r.fieldPowered && now - r.lastExchange < kHuntPeriod) return;  // it has just answered
    std::optional<FieldCard> found = hunt(r);
    const bool present = found && found->com != kNoCard;
    if (!present) {
        if (r.card) log_line(kLogInfo, "card removed");
        r.card.reset();
        r.fieldPowered = false;
        return;
    }
    if (r.fieldPowered && r.card && !(*r.card == *found)) {
        // another card took its place: the powered one left
        log_line(kLogInfo, "card replaced");
        r.card.reset();
        r.fieldPowered = false;
        return;
    }
    if (!r.card) log_line(kLogInfo, "card %02X arrived", found->com);
    r.card = std::move(found);
}

// ---------------------------------------------------------------- card access

class LibraryCard : public CardAccess {
public:
    explicit LibraryCard(const FieldCard& c) : card_(c) {}
    Kind kind() const override { return card_.kind; }
    std::vector<std::uint8_t> uid() const override { return card_.uid; }
    std::vector<std::uint8_t> historical() const override { return card_.historical; }

    Outcome load_key(std::uint8_t slot, std::span<const std::uint8_t> key) override {
        if (key.size() != 6) return Outcome::Refused;
        std::uint8_t status = 0xFF;
        ResultCode rc = MIFARE_LoadReaderKeyIndex(slot, key.data(), &status);
        log_line(kLogComm, "load key into slot %u: result %04X status %02X", slot, rc, status);  // never the key
        return outcome(rc, status);
    }

    Outcome authenticate(std::uint8_t block, bool keyB, std::uint8_t slot) override {
        const std::uint8_t sector = block < 128 ? block / 4 : static_cast<std::uint8_t>(32 + (block - 128) / 16);
        std::uint8_t type = 0, serial[4] = {}, status = 0xFF;
        ResultCode rc = MIFARE_Authenticate(sector, keyB ? 0x0B : 0x0A, slot, &type, serial, &status);
        log_line(kLogComm, "authenticate sector %u: result %04X status %02X", sector, rc, status);
        return outcome(rc, status);
    }

    Outcome read(std::uint8_t address, std::uint8_t length, std::vector<std::uint8_t>& data) override {
        std::uint8_t status = 0xFF;
        if (card_.kind == Kind::Ultralight) {
            if (length > 16) return Outcome::Refused;
            std::uint8_t got = 0, buffer[250] = {};
            ResultCode rc = MFUL_Read(address, 0x00, &status, &got, buffer);
            Outcome o = outcome(rc, status);
            if (o != Outcome::Done) return o;
            const std::size_t want = length == 0 ? 16 : length;
            if (got > sizeof buffer || got < want) return Outcome::Failed;
            data.assign(buffer, buffer + want);
            return o;
        }
        std::uint8_t block[16] = {};
        ResultCode rc = MIFARE_ReadBlock(address, block, &status);
        Outcome o = outcome(rc, status);
        if (o == Outcome::Done) data.assign(block, block + sizeof block);
        return o;
    }

    Outcome write(std::uint8_t address, std::span<const std::uint8_t> data) override {
        std::uint8_t status = 0xFF;
        if (card_.kind == Kind::Ultralight) {
            if (data.size() != 4) return Outcome::Refused;
            std::uint8_t got = 0, buffer[250] = {};
            // the call first: it writes the status
            ResultCode rc = MFUL_Write(address, 4, data.data(), &status, &got, buffer);
            log_line(kLogComm, "write page %u: result %04X status %02X", address, rc, status);
            return outcome(rc, status);
        }
        if (data.size() != 16) return Outcome::Refused;
        std::uint8_t out[16] = {};
        // the call first: it writes the status
        ResultCode rc = MIFARE_WriteBlock(address, data.data(), out, &status);
        log_line(kLogComm, "write block %u: result %04X status %02X", address, rc, status);
        return outcome(rc, status);
    }

private:
    static Outcome outcome(ResultCode rc, std::uint8_t status) {
        if (rc != RCPL_Ok) return Outcome::Failed;
        return status == 0x00 ? Outcome::Done : Outcome::Refused;
    }
    FieldCard card_;
};

// ---------------------------------------------------------------- exchanges

RESPONSECODE give(const std::uint8_t* bytes, std::size_t n, PUCHAR out, DWORD room, PDWORD length) {
    if (n > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
    if (n) std::memcpy(out, bytes, n);
    *length = static_cast<DWORD>(n);
    return IFD_SUCCESS;
}

RESPONSECODE field_apdu(Reader& r, const std::uint8_t* apdu, DWORD n, PUCHAR out, DWORD room, PDWORD length) {
    if (!r.card || !r.fieldPowered) return IFD_ICC_NOT_PRESENT;
    if (apdu[0] == 0xFF) {
        LibraryCard access(*r.card);
        std::optional<Bytes> answer = pseudo_apdu(access, std::span<const std::uint8_t>(apdu, n));
        if (answer) {
            log_line(kLogComm, "pseudo-APDU %02X: %zu bytes answered", apdu[1], answer->size());
            r.lastExchange = Clock::now();
            return give(answer->data(), answer->size(), out, room, length);
        }
    }
    ResultCode rc;
    std::uint8_t answer[kLongApdu];
    std::size_t got = 0;
    if (n <= kShortApdu) {
        std::uint32_t answerLength = 0;
        std::uint8_t shortAnswer[kAnswerSize];
        rc = CPL_ISOCommand(apdu, n, shortAnswer, &answerLength);
        if (rc == RCPL_Ok) {
            if (answerLength > sizeof shortAnswer) return IFD_COMMUNICATION_ERROR;
            std::memcpy(answer, shortAnswer, answerLength);
            got = answerLength;
        }
    } else if (n <= kLongApdu) {
        std::uint8_t status = 0, low = 0, high = 0;
        rc = CPL_ISOCommandExt(static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8), apdu, &status,
                               &low, &high, answer);
        got = static_cast<std::size_t>(low) | static_cast<std::size_t>(high) << 8;
        if (rc == RCPL_Ok && got > sizeof answer) return IFD_COMMUNICATION_ERROR;
    } else {
        return IFD_COMMUNICATION_ERROR;
    }
    log_line(kLogComm, "APDU of %lu bytes: result %04X, %zu bytes", static_cast<unsigned long>(n), rc, got);
    if (rc != RCPL_Ok) {
        // the card left the field, or the coupler did
        RESPONSECODE code = failure(r);
        if (code != IFD_NO_SUCH_DEVICE && (rc == RCPL_CardNotFound || rc == RCPL_Timeout)) {
            r.card.reset();
            r.fieldPowered = false;
        }
        return code;
    }
    r.lastExchange = Clock::now();  // the card answered: no presence hunt needed for a while
    return give(answer, got, out, room, length);
}

bool select_sam(Reader& r, int slot) {
    if (r.selectedSam == slot) return true;
    if (CPL_SelectSAM(static_cast<std::uint8_t>(slot), 0) != RCPL_Ok) return false;
    r.selectedSam = slot;
    return true;
}

RESPONSECODE sam_apdu(Reader& r, int slot, const std::uint8_t* apdu, DWORD n, PUCHAR out, DWORD room,
                      PDWORD length) {
    if (!r.samPowered[static_cast<std::size_t>(slot)]) return IFD_ICC_NOT_PRESENT;
    if (n > kShortApdu) return IFD_COMMUNICATION_ERROR;
    if (!select_sam(r, slot)) return failure(r);
    std::uint8_t answer[kAnswerSize];
    std::uint32_t got = 0;
    ResultCode rc = CPL_ISOCommandSAM(apdu, n, answer, &got);
    log_line(kLogComm, "SAM %d APDU of %lu bytes: result %04X, %u bytes", slot, static_cast<unsigned long>(n), rc,
             got);
    if (rc != RCPL_Ok) return failure(r);
    if (got > sizeof answer) return IFD_COMMUNICATION_ERROR;
    return give(answer, got, out, room, length);
}

// ------------------------------------------------------------------ controls

std::optional<std::uint32_t> value_of(const std::uint8_t* in, DWORD n) {
    if (!in || n != 4) return std::nullopt;
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

RESPONSECODE frame_exchange(Reader& r, const std::uint8_t* in, DWORD n, PUCHAR out, DWORD room, LPDWORD length) {
    if (!in || n == 0 || n > CPL_FRAME_SIZE) return IFD_COMMUNICATION_ERROR;
    if (n == 1 && in[0] == kResetByte) {
        // the lone reset byte: the coupler restarts and answers 0x10
        ResultCode rc = CPL_ResetCPL();
        log_line(kLogComm, "coupler reset: result %04X", rc);
        if (rc != RCPL_Ok) return port_gone(r) ? IFD_NO_SUCH_DEVICE : IFD_RESPONSE_TIMEOUT;
        const std::uint8_t restarted = kRestartedByte;
        return give(&restarted, 1, out, room, length);
    }
    std::uint8_t reply[CPL_FRAME_SIZE];
    std::uint32_t got = 0;
    ResultCode rc = CPL_SendReceive(r.exchangeWait, in, n, reply, &got);
    log_line(kLogComm, "frame of %lu bytes: result %04X, %u bytes", static_cast<unsigned long>(n), rc, got);
    if (rc == RCPL_UnknowClassCommand) {
        const std::uint8_t unknown = kUnknownCommandByte;
        return give(&unknown, 1, out, room, length);
    }
    if (rc != RCPL_Ok) return port_gone(r) ? IFD_NO_SUCH_DEVICE : IFD_RESPONSE_TIMEOUT;
    if (got > sizeof reply) return IFD_COMMUNICATION_ERROR;
    // an application's frame may have hunted or ended the card: hunt afresh
    if (!r.fieldPowered) r.huntedOnce = false;
    return give(reply, got, out, room, length);
}

void put16(Bytes& b, std::uint8_t tag, std::uint16_t v) {
    b.insert(b.end(), {tag, 2, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

RESPONSECODE control(Reader& r, DWORD code, const std::uint8_t* in, DWORD n, PUCHAR out, DWORD room,
                     LPDWORD length) {
    if (code == CM_IOCTL_GET_FEATURE_REQUEST) {
        const std::uint8_t tlv[] = {FEATURE_GET_TLV_PROPERTIES, 4, static_cast<std::uint8_t>(kCtlTlvProperties >> 24),
                                    static_cast<std::uint8_t>(kCtlTlvProperties >> 16),
                                    static_cast<std::uint8_t>(kCtlTlvProperties >> 8),
                                    static_cast<std::uint8_t>(kCtlTlvProperties)};
        return give(tlv, sizeof tlv, out, room, length);
    }
    if (code == kCtlTlvProperties) {
        Bytes tlv;
        put16(tlv, PCSCv2_PART10_PROPERTY_wIdVendor, kUsbVendor);
        put16(tlv, PCSCv2_PART10_PROPERTY_wIdProduct, kUsbProduct);
        tlv.insert(tlv.end(), {PCSCv2_PART10_PROPERTY_dwMaxAPDUDataSize, 4, static_cast<std::uint8_t>(kLongApdu),
                               static_cast<std::uint8_t>(kLongApdu >> 8), 0, 0});
        return give(tlv.data(), tlv.size(), out, room, length);
    }
    if (code == kCtlExchange) return frame_exchange(r, in, n, out, room, length);
    if (code == kCtlTimeout || code == kCtlLinger || code == kCtlSession) {
        std::optional<std::uint32_t> v = value_of(in, n);
        if (!v) return IFD_COMMUNICATION_ERROR;
        if (code == kCtlTimeout) {
            if (*v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                return IFD_COMMUNICATION_ERROR;
            r.exchangeWait = static_cast<std::int32_t>(*v);
        } else if (code == kCtlLinger) {
            r.linger = *v;
        } else {
            if (r.session && *v == 0) r.sessionEnd = Clock::now();
            r.session = *v != 0;
            // the application may leave the coupler in any state: hunt afresh after it
            r.huntedOnce = false;
            r.selectedSam = 0;
            log_line(kLogInfo, "application session %s", r.session ? "opened" : "closed");
        }
        return give(nullptr, 0, out, room, length);
    }
    return IFD_ERROR_NOT_SUPPORTED;
}

// ------------------------------------------------------------------ channels

RESPONSECODE open_channel(DWORD lun, const std::string& name) {
    std::lock_guard l(g_readers);
    auto& table = readers();
    auto it = table.find(reader_number(lun));
    if (it != table.end()) {
        // another slot of an open reader
        it->second->luns.insert(lun);
        return IFD_SUCCESS;
    }
    std::string device = name;
    if (auto usb = parse_usb_name(name)) {
        device = tty_of(*usb);
        if (device.empty()) {
            log_line(kLogCritical, "no serial port for %s", name.c_str());
            return IFD_NO_SUCH_DEVICE;
        }
    }
    if (device.empty() || device[0] != '/') {
        log_line(kLogCritical, "%s: not a device path", name.c_str());
        return IFD_NO_SUCH_DEVICE;
    }
    auto r = std::make_shared<Reader>();
    r->device = device;
    r->coupler = tavcpl_coupler_new();
    if (!r->coupler) return IFD_COMMUNICATION_ERROR;
    {
        Bound b(r->coupler);
        ResultCode rc = CPL_Open(device.c_str());
        if (rc != RCPL_Ok) {
            log_line(kLogCritical, "%s: no coupler answers (result %04X)", device.c_str(), rc);
            return IFD_COMMUNICATION_ERROR;
        }
        for (int slot = 1; slot <= kMaxSamSlots; ++slot)
            if (CPL_SelectSAM(static_cast<std::uint8_t>(slot), 0) == RCPL_Ok) r->samSlots = slot;
        r->selectedSam = 0;
    }
    log_line(kLogInfo, "reader %lu on %s: %d SAM slots", static_cast<unsigned long>(reader_number(lun)),
             device.c_str(), r->samSlots);
    r->luns.insert(lun);
    table[reader_number(lun)] = std::move(r);
    return IFD_SUCCESS;
}

RESPONSECODE close_channel(DWORD lun) {
    std::shared_ptr<Reader> r;
    {
        std::lock_guard l(g_readers);
        auto it = readers().find(reader_number(lun));
        if (it == readers().end()) return IFD_SUCCESS;
        it->second->luns.erase(lun);
        // the reader goes with its last channel, or with slot 0's
        if (!it->second->luns.empty() && slot_of(lun) != 0) return IFD_SUCCESS;
        r = std::move(it->second);
        readers().erase(it);
    }
    std::lock_guard l(r->mutex);  // the last call on it has ended
    log_line(kLogInfo, "reader %lu closed", static_cast<unsigned long>(reader_number(lun)));
    return IFD_SUCCESS;  // the coupler is freed with the last reference
}

RESPONSECODE byte_value(PDWORD length, PUCHAR value, std::uint8_t v) {
    if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
    *length = 1;
    value[0] = v;
    return IFD_SUCCESS;
}

const Bytes* slot_atr(Reader& r, int slot) {
    if (slot == 0) return r.fieldPowered && r.card ? &r.card->atr : nullptr;
    return r.samPowered[static_cast<std::size_t>(slot)] ? &r.samAtr[static_cast<std::size_t>(slot)] : nullptr;
}

// What every call on a card slot starts with: the channel's reader, locked
// for the call, its coupler bound to the calling thread, and the slot the
// channel names, which must be one of the reader's.
template <class Call>
RESPONSECODE on_slot(DWORD lun, Call call) {
    std::shared_ptr<Reader> r = find(lun);
    if (!r) return IFD_COMMUNICATION_ERROR;
    std::lock_guard l(r->mutex);
    if (r->gone) return IFD_NO_SUCH_DEVICE;
    Bound b(r->coupler);
    const int slot = slot_of(lun);
    if (slot > r->samSlots) return IFD_COMMUNICATION_ERROR;
    return call(*r, slot);
}

}  // namespace
}  // namespace tavcpl::ifd

using namespace tavcpl::ifd;

IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    if (!DeviceName) return IFD_NO_SUCH_DEVICE;
    log_line(kLogInfo, "channel %lX on %s", static_cast<unsigned long>(Lun), DeviceName);
    return open_channel(Lun, DeviceName);
}

// Channel numbers name the ports of an old-style serial reader driver; the
// coupler is reached by its device name only.
IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
    log_line(kLogCritical, "channel %lX: a channel number (%lu) names no coupler; give DEVICENAME a device path",
             static_cast<unsigned long>(Lun), static_cast<unsigned long>(Channel));
    return IFD_NOT_SUPPORTED;
}

IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) { return close_channel(Lun); }

IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
    if (!Length || !Value) return IFD_COMMUNICATION_ERROR;
    std::shared_ptr<Reader> r = find(Lun);
    if (!r) return IFD_COMMUNICATION_ERROR;
    std::lock_guard l(r->mutex);
    const int slot = slot_of(Lun);
    switch (Tag) {
    case TAG_IFD_SLOTS_NUMBER: return byte_value(Length, Value, static_cast<std::uint8_t>(1 + r->samSlots));
    case TAG_IFD_SIMULTANEOUS_ACCESS: return byte_value(Length, Value, 16);
    case TAG_IFD_THREAD_SAFE: return byte_value(Length, Value, 1);
    // every call on one coupler holds its lock: the slots' calls queue
    case TAG_IFD_SLOT_THREAD_SAFE: return byte_value(Length, Value, 0);
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING: {
        if (slot > r->samSlots) return IFD_COMMUNICATION_ERROR;
        const tavcpl::ifd::Bytes* atr = slot_atr(*r, slot);
        const std::size_t n = atr ? atr->size() : 0;
        if (n > *Length) return IFD_ERROR_INSUFFICIENT_BUFFER;
        if (n) std::memcpy(Value, atr->data(), n);
        *Length = static_cast<DWORD>(n);
        return IFD_SUCCESS;
    }
    case SCARD_ATTR_ICC_PRESENCE: {
        if (slot > r->samSlots) return IFD_COMMUNICATION_ERROR;
        // 0 absent, 1 present, 2 present and powered
        std::uint8_t v = 0;
        if (slot == 0) v = r->card ? (r->fieldPowered ? 2 : 1) : 0;
        else v = r->samPowered[static_cast<std::size_t>(slot)] ? 2 : 1;
        return byte_value(Length, Value, v);
    }
    case SCARD_ATTR_VENDOR_NAME: {
        static const char kVendor[] = "TAV";
        if (*Length < sizeof kVendor) return IFD_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(Value, kVendor, sizeof kVendor);
        *Length = sizeof kVendor;
        return IFD_SUCCESS;
    }
    default: return IFD_ERROR_TAG;
    }
}

IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) { return IFD_ERROR_VALUE_READ_ONLY; }

// The field's cards are T=1; a SAM speaks whatever its answer to reset says,
// with the coupler, which runs the protocol itself. No PTS is negotiated.
IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR, UCHAR) {
    if (!find(Lun)) return IFD_COMMUNICATION_ERROR;
    if (Protocol == SCARD_PROTOCOL_T1) return IFD_SUCCESS;
    return slot_of(Lun) != 0 && Protocol == SCARD_PROTOCOL_T0 ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
}

IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
    if (!AtrLength) return IFD_COMMUNICATION_ERROR;
    const DWORD room = *AtrLength;  // pcscd's buffer holds MAX_ATR_SIZE bytes; a caller that says less is believed
    *AtrLength = 0;
    return on_slot(Lun, [&](Reader& r, int slot) -> RESPONSECODE {
        if (Action != IFD_POWER_UP && Action != IFD_RESET && Action != IFD_POWER_DOWN) return IFD_NOT_SUPPORTED;
        const std::size_t limit = std::min<std::size_t>(room == 0 ? MAX_ATR_SIZE : room, MAX_ATR_SIZE);
        if (slot == 0) {
            if (Action == IFD_POWER_DOWN) {
                if (r.fieldPowered) CPL_CardEnd();
                r.fieldPowered = false;
                r.huntedOnce = false;
                log_line(kLogInfo, "field card powered down");
                return IFD_SUCCESS;
            }
            // up or reset: a fresh activation of the card in the field
            std::optional<FieldCard> found = hunt(r);
            r.lastExchange = Clock::now();
            if (!found || found->com == kNoCard) {
                r.card.reset();
                r.fieldPowered = false;
                if (r.gone) return IFD_NO_SUCH_DEVICE;
                return IFD_ERROR_POWER_ACTION;
            }
            if (!Atr || found->atr.size() > limit) return IFD_ERROR_POWER_ACTION;
            r.card = std::move(found);
            r.fieldPowered = true;
            std::memcpy(Atr, r.card->atr.data(), r.card->atr.size());
            *AtrLength = static_cast<DWORD>(r.card->atr.size());
            log_line(kLogInfo, "field card %02X powered, ATR of %lu bytes", r.card->com,
                     static_cast<unsigned long>(*AtrLength));
            return IFD_SUCCESS;
        }
        const auto s = static_cast<std::size_t>(slot);
        if (Action == IFD_POWER_DOWN) {
            r.samPowered[s] = false;
            r.samAtr[s].clear();
            return IFD_SUCCESS;
        }
        r.samPowered[s] = false;
        r.selectedSam = 0;
        if (!select_sam(r, slot)) return r.gone || port_gone(r) ? IFD_NO_SUCH_DEVICE : IFD_ERROR_POWER_ACTION;
        std::uint8_t atr[kAnswerSize];
        std::uint32_t n = 0;
        ResultCode rc = CPL_ResetSAM(atr, &n);
        log_line(kLogInfo, "SAM %d reset: result %04X, ATR of %u bytes", slot, rc, n);
        if (rc != RCPL_Ok) return port_gone(r) ? IFD_NO_SUCH_DEVICE : IFD_ERROR_POWER_ACTION;
        if (!Atr || n == 0 || n > limit) return IFD_ERROR_POWER_ACTION;
        r.samAtr[s].assign(atr, atr + n);
        r.samPowered[s] = true;
        std::memcpy(Atr, atr, n);
        *AtrLength = n;
        return IFD_SUCCESS;
    });
}

IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER, PUCHAR TxBuffer, DWORD TxLength,
                                          PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER) {
    if (!RxLength) return IFD_COMMUNICATION_ERROR;
    const DWORD room = *RxLength;
    *RxLength = 0;
    if (!TxBuffer || TxLength == 0 || (!RxBuffer && room != 0)) return IFD_COMMUNICATION_ERROR;
    return on_slot(Lun, [&](Reader& r, int slot) {
        if (slot == 0) return field_apdu(r, TxBuffer, TxLength, RxBuffer, room, RxLength);
        return sam_apdu(r, slot, TxBuffer, TxLength, RxBuffer, room, RxLength);
    });
}

IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
    return on_slot(Lun, [](Reader& r, int slot) {
        // a SAM sits in its slot for good
        if (slot != 0) return IFD_ICC_PRESENT;
        refresh_field(r);
        if (r.gone) return IFD_NO_SUCH_DEVICE;
        log_line(kLogPeriodic, "presence: %s", r.card ? "card" : "none");
        return r.card ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
    });
}

IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                                    PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
    if (!pdwBytesReturned) return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    if ((!TxBuffer && TxLength != 0) || (!RxBuffer && RxLength != 0)) return IFD_COMMUNICATION_ERROR;
    std::shared_ptr<Reader> r = find(Lun);
    if (!r) return IFD_COMMUNICATION_ERROR;
    std::lock_guard l(r->mutex);
    if (r->gone) return IFD_NO_SUCH_DEVICE;
    Bound b(r->coupler);
    return control(*r, dwControlCode, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
}
