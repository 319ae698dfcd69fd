// A Calypso card and the coupler's Calypso commands (class 0x05, and the
// legacy layouts of classes 0x03 and 0x02).
//
// The card holds one application, DF 2000 under the MF 3F00, with files of
// 29-byte records, linear or cyclic, counter files (the first record holds
// nine 3-byte counters, high byte first), a stored-value purse and a PIN
// with a try counter. A secure session keeps a copy of the card's contents
// (records, counters, purse) when it opens: the closing drops the copy (the
// changes made inside stay), an abort, a new opening or the card leaving
// the field puts it back (they are gone). PIN presentations are never
// rolled back.
//
//   auto& card = coupler.add_card(sim::make_calypso_card());
//   sim::install_calypso(coupler);
//
// Every reply of the coupler's Calypso commands starts with three status
// bytes: who answered (0x00 the card, 0x01 no Calypso card active in the
// field, 0x02 a payload of the wrong size), then the card's status word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "card.h"

namespace sim {

class Coupler;

// Status words of the card.
namespace calypso_sw {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kInvalidated = 0x6283;     // the file or its application is invalidated
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kPinTries = 0x63C0;        // | the presentations left, after a wrong PIN
inline constexpr std::uint16_t kPinBlocked = 0x6983;
inline constexpr std::uint16_t kOutOfRange = 0x6400;      // a counter or the purse would leave 0..FFFFFF
inline constexpr std::uint16_t kNoPurchase = 0x6988;      // a cancel with no purchase in the session
inline constexpr std::uint16_t kWrongStructure = 0x6981;  // e.g. an append to a linear file
inline constexpr std::uint16_t kNoSession = 0x6985;       // a closing without an opening
inline constexpr std::uint16_t kNoCurrentFile = 0x6986;
inline constexpr std::uint16_t kFileNotFound = 0x6A82;
inline constexpr std::uint16_t kRecordNotFound = 0x6A83;
}  // namespace calypso_sw

// The file descriptor byte of a selection answer.
enum class FileKind : std::uint8_t { Directory = 0x01, Linear = 0x02, Cyclic = 0x04, Counters = 0x08 };

// Which file a record command means: by SID when it is not 0, else by LID
// when that is not 0, else the current file. The file named becomes current.
struct FileRef {
    std::uint8_t sid = 0;
    std::uint16_t lid = 0;
};

struct CardAnswer {
    std::uint16_t sw = calypso_sw::kOk;
    Bytes data;
};

class CalypsoCard : public Card {
public:
    static constexpr std::uint16_t kMasterFile = 0x3F00;
    static constexpr std::uint16_t kApplication = 0x2000;
    static constexpr std::size_t kRecordSize = 29;
    static constexpr std::size_t kChallengeSize = 4;
    static constexpr std::size_t kPinSize = 4;
    static constexpr std::uint8_t kPinTriesMax = 3;
    static constexpr std::uint32_t kValueMax = 0xFFFFFF;
    // Purse status: the balance, then 22 bytes (19 for the short form): the
    // last operation (1 purchase, 2 reload, 3 cancel), its amount, the
    // purse's operation count (3 bytes), zeros.
    static constexpr std::size_t kPurseDataFull = 22;
    static constexpr std::size_t kPurseDataShort = 19;

    explicit CalypsoCard(Bytes serial = {0x5A, 0xCA, 0x11, 0x50}, Bytes atr = default_atr());
    // 3B 8F 80 01 80 5A 0A 01 03 20 03 11
    static Bytes default_atr();

    // A file of the application: `count` records of zeros.
    CalypsoCard& add_file(std::uint16_t lid, std::uint8_t sid, FileKind kind, std::size_t count);

    // Selection by a path of LIDs, two bytes each, high byte first; a path
    // that starts with 3F00 starts at the MF, any other at the current
    // directory. The answer describes the file reached: LID (high byte
    // first), descriptor, SID, record size, record count, 0x01 when
    // invalidated (else 0x00). An invalidated file is still selected, with
    // status 6283.
    CardAnswer select(std::span<const std::uint8_t> path);
    // The same description, the selection left as it was.
    CardAnswer file_status(std::span<const std::uint8_t> path);

    // Record commands. Records count from 1; a read of length 0 gives the
    // whole record; an update replaces the record (zeros after the data); a
    // write ORs the data into it; an append pushes a new first record into
    // a cyclic file, the oldest one dropping out.
    CardAnswer read_record(FileRef file, std::uint8_t number, std::uint8_t length);
    CardAnswer update_record(FileRef file, std::uint8_t number, std::span<const std::uint8_t> data);
    CardAnswer write_record(FileRef file, std::uint8_t number, std::span<const std::uint8_t> data);
    CardAnswer append_record(FileRef file, std::span<const std::uint8_t> data);
    // LID 0 or 2000 names the application, any other LID one of its files.
    CardAnswer invalidate(std::uint16_t lid);
    CardAnswer rehabilitate(std::uint16_t lid);

    // Opening answers the card's challenge and the record asked for (29
    // zeros when sid is 0); it drops a session still open first. Closing
    // answers a four-byte signature of the challenge.
    CardAnswer open_session(std::uint8_t sid, std::uint8_t number);
    CardAnswer close_session();
    CardAnswer abort_session();
    // Invalidate or rehabilitate the current file (the application when no
    // file is current), for the legacy commands that name no file.
    CardAnswer set_current_invalidated(bool invalidated);

    // Counter `number` (1 to 9) of a counter file changed by delta; the
    // answer is its new value, 3 bytes.
    CardAnswer change_counter(FileRef file, std::uint8_t number, std::int64_t delta);
    // The purse: a purchase takes the amount, a reload adds it, a cancel
    // gives back the last purchase of the open session. Each answers nothing.
    CardAnswer purchase(std::uint32_t amount);
    CardAnswer cancel_purchase();
    CardAnswer reload(std::uint32_t amount);
    // Balance (3 bytes) and the purse data.
    CardAnswer purse_status(bool full);
    // A right PIN restores the tries; a wrong one uses one up (63Cx, x the
    // tries left), and with none left the PIN is blocked (6983). Without a
    // PIN: 9000 once verified, else 63Cx.
    CardAnswer verify_pin(std::span<const std::uint8_t> pin);
    CardAnswer pin_status();
    CardAnswer change_pin(std::span<const std::uint8_t> old_pin, std::span<const std::uint8_t> new_pin);

    // What tests look at: a record as it is now, session updates included.
    Bytes record(std::uint8_t sid, std::uint8_t number) const;
    bool in_session() const;
    std::uint32_t balance() const;
    std::uint8_t pin_tries() const;
    CalypsoCard& set_pin(Bytes pin);
    CalypsoCard& set_balance(std::uint32_t balance);
    // How many sessions the card has opened (low byte).
    std::uint8_t session_count() const;

    Protocol protocol() const override { return Protocol::IsoB; }
    std::uint8_t type_code() const override;
    Bytes atr() const override;
    Bytes hunt_prefix() const override;
    // The card's commands come from the coupler's Calypso functions; of the
    // APDUs it knows READ RECORD by SFI.
    std::optional<Bytes> apdu(std::span<const std::uint8_t> command) override;
    void deactivated() override;

private:
    struct File {
        std::uint16_t lid;
        std::uint8_t sid;
        FileKind kind;
        std::vector<Bytes> records;
        bool invalidated = false;
    };
    // Everything a session may change and an abort puts back.
    struct Contents {
        std::vector<File> files;
        bool application_invalidated = false;
        std::uint32_t balance = 0;
        std::uint8_t last_operation = 0;
        std::uint32_t last_amount = 0;
        std::uint32_t operations = 0;
    };
    enum class Level { Master, Application, Elementary };
    struct Position {
        Level level = Level::Application;
        std::uint16_t lid = 0;  // the elementary file, at that level
    };

    // How an update and a write change a record.
    enum class Change { Replace, Merge };

    File* find_sid(std::uint8_t sid);
    File* find_lid(std::uint16_t lid);
    // The file a record command works on, made current; sw says why there is none.
    File* target(FileRef ref, std::uint16_t& sw);
    // Record `number` of that file; sw says why there is none.
    Bytes* target_record(FileRef ref, std::uint8_t number, std::uint16_t& sw);
    bool walk(std::span<const std::uint8_t> path, Position& at, std::uint16_t& sw);
    CardAnswer describe(const Position& at);
    // The description of the file the path reaches; it becomes current when `move` is set.
    CardAnswer reach(std::span<const std::uint8_t> path, bool move);
    CardAnswer change_record(FileRef ref, std::uint8_t number, std::span<const std::uint8_t> data, Change change);
    CardAnswer set_invalidated(std::uint16_t lid, bool invalidated);
    void roll_back();

    mutable std::mutex mutex_;
    Bytes serial_;
    const Bytes atr_;
    Contents contents_;
    Position current_;
    std::optional<Contents> saved_;  // held while a session is open
    Bytes challenge_;
    std::uint8_t sessions_ = 0;
    Bytes pin_{0x31, 0x32, 0x33, 0x34};
    std::uint8_t pin_tries_ = kPinTriesMax;
    bool pin_verified_ = false;
    std::optional<std::uint32_t> session_purchase_;  // the last purchase since the opening
};

// The card of the default coupler: environment (2001, SID 07, linear, 1
// record), contracts (2020, SID 09, linear, 4 records), events (2010, SID
// 08, cyclic, 3 records), counters (2069, SID 19, counter 1 at 10, the
// others 0). Record n of the record files with SID s starts s, n. The
// purse holds 1000, the PIN is 31 32 33 34 ("1234").
//
// The card of the n-th of several couplers (number n, 1 to 255) has the
// serial 5A CA 11 50 and the ATR with their last bytes under n (numbered()),
// and n as the third byte of every record of the record files; number 0 is
// the card above (whose third bytes are 00).
std::unique_ptr<CalypsoCard> make_calypso_card(std::uint8_t number = 0);

// The coupler's Calypso commands: select, status, read, update, write,
// append, invalidate, rehabilitate, lock, session open and close,
// counters (one, several, of eight bytes: the low three count), purse,
// PIN, key change (class 0x05), session abort (class 0x03), certificates
// (class 0x04: the check answers 00, the give 00 and the bytes asked for),
// the revision 3 mode (class 0x05, command 0x30: payload 02 reads it, any
// other byte sets it; the answer is the mode). The legacy classes 0x03
// (LQ62) and 0x02 (BRVK) take their own layouts: no LID, NKEY or RFU, the
// legacy counter commands change counter 1, invalidate and rehabilitate
// the current file. A purchase's amount is the first three data bytes,
// high byte first, as is a reload's. An opening answers N, N 16-bit values and the 29 record bytes:
// the plain one the challenge as two values, the extended one (last payload
// byte not 0) no values, then after the record the card's session count and
// the challenge.
void install_calypso(Coupler& coupler);

}  // namespace sim
