// A DESFire card and the coupler's DESFire card commands (class 0x11,
// commands 0x00 to 0x21 and 0x30).
//
// The card holds applications of up to 14 keys, each with up to 32 files:
// standard and backup data files, value files, linear and cyclic record
// files. Changes to backup, value and record files wait for a commit; an
// abort, selecting another application or the card leaving the field drops
// them. Authentication happens inside the coupler, which holds the keys:
// here it succeeds for every key the application has, and access rights are
// then checked against the key authenticated (0xE: free, 0xF: never).
//
//   auto& card = coupler.add_card(sim::make_desfire_card());
//   sim::install_desfire(coupler);
//
// Every reply of the coupler's DESFire commands is: a count of the bytes
// after it, the DESFire status high byte first (0x91 and the card's code),
// then the command's data. Data and record reads answer in the long reply
// form. With no DESFire card in the field the status is kStatusNoCard.
// Byte orders as the card keeps them: identifiers, sizes and values least
// significant byte first; access rights as a 16-bit number high byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "card.h"

namespace sim {

class Coupler;

// The card's codes; the status on the line is 0x91 and the code.
namespace desfire_code {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kOutOfMemory = 0x0E;
inline constexpr std::uint8_t kIllegalCommand = 0x1C;
inline constexpr std::uint8_t kNoSuchKey = 0x40;
inline constexpr std::uint8_t kLengthError = 0x7E;
inline constexpr std::uint8_t kPermissionDenied = 0x9D;
inline constexpr std::uint8_t kParameterError = 0x9E;
inline constexpr std::uint8_t kApplicationNotFound = 0xA0;
inline constexpr std::uint8_t kAuthenticationError = 0xAE;
inline constexpr std::uint8_t kBoundaryError = 0xBE;
inline constexpr std::uint8_t kDuplicate = 0xDE;
inline constexpr std::uint8_t kFileNotFound = 0xF0;
}  // namespace desfire_code

inline constexpr std::uint16_t kDesfireOk = 0x9100;
// The coupler's own status when no DESFire card is in the field.
inline constexpr std::uint16_t kStatusNoCard = 0x6F00;

class DesfireCard : public Card {
public:
    enum class FileType : std::uint8_t { Standard = 0x00, Backup = 0x01, Value = 0x02, Linear = 0x03, Cyclic = 0x04 };

    struct Answer {
        std::uint8_t code = desfire_code::kOk;
        Bytes data;
    };

    static constexpr std::uint32_t kMasterApplication = 0x000000;
    static constexpr std::size_t kCapacity = 8192;

    explicit DesfireCard(Bytes uid = {0x04, 0x52, 0x7A, 0x9A, 0x2C, 0x51, 0x80});

    // The card's side of the coupler's commands. Identifiers are the 24-bit
    // number of the three bytes, the first least significant.
    Answer select_application(std::uint32_t aid);
    Answer create_application(std::uint32_t aid, std::uint8_t key_settings, std::uint8_t num_keys);
    Answer delete_application(std::uint32_t aid);
    Answer application_ids(std::size_t max) const;  // max 0: all
    Answer format();
    Answer version() const;
    Answer free_memory() const;

    Answer authenticate(std::uint8_t key);
    Answer change_key(std::uint8_t key, std::uint8_t new_version);
    Answer change_key_settings(std::uint8_t settings);
    Answer key_settings() const;
    Answer key_version(std::uint8_t key) const;

    struct FileSettings {
        FileType type = FileType::Standard;
        std::uint8_t comm = 0;
        std::uint16_t access = 0xEEEE;
        std::size_t size = 0;                 // data files
        std::int32_t lower = 0, upper = 0, value = 0;  // value files
        bool limited_credit = false;
        std::size_t record_size = 0, max_records = 0;  // record files
    };
    Answer create_file(std::uint8_t id, const FileSettings& settings);
    Answer delete_file(std::uint8_t id);
    Answer file_ids(std::size_t max) const;
    Answer file_settings(std::uint8_t id) const;
    Answer change_file_settings(std::uint8_t id, std::uint8_t comm, std::uint16_t access);

    Answer read_data(std::uint8_t id, std::size_t offset, std::size_t length) const;
    Answer write_data(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    Answer get_value(std::uint8_t id) const;
    Answer credit(std::uint8_t id, std::int32_t amount);
    Answer debit(std::uint8_t id, std::int32_t amount);
    Answer limited_credit(std::uint8_t id, std::int32_t amount);
    // offset 0 is the newest record, count 0 all from there; read: how many
    Answer read_records(std::uint8_t id, std::size_t offset, std::size_t count, std::size_t* read = nullptr) const;
    Answer write_record(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    Answer clear_records(std::uint8_t id);
    Answer commit();
    Answer abort();

    // What tests look at, whatever the keys: the committed value of a value
    // file, and whether any change waits for a commit.
    std::optional<std::int32_t> value(std::uint32_t aid, std::uint8_t id) const;
    bool pending() const;
    std::uint32_t selected() const;

    Protocol protocol() const override { return Protocol::IsoA; }
    std::uint8_t type_code() const override;
    Bytes atr() const override;
    // The card's commands come from the coupler's DESFire functions, not as APDUs.
    std::optional<Bytes> apdu(std::span<const std::uint8_t> command) override;
    void activated() override;
    void deactivated() override;

private:
    struct File {
        FileSettings settings;
        Bytes data;                            // data files
        std::optional<Bytes> pending_data;     // backup files
        std::optional<std::int32_t> pending_value;
        std::vector<Bytes> records;            // oldest first
        std::optional<Bytes> pending_record;
        bool pending_clear = false;

        bool pending() const { return pending_data || pending_value || pending_record || pending_clear; }
        void drop_pending() {
            pending_data.reset();
            pending_value.reset();
            pending_record.reset();
            pending_clear = false;
        }
    };
    struct Application {
        std::uint8_t key_settings = 0x0F;
        std::vector<std::uint8_t> key_versions;
        std::map<std::uint8_t, File> files;
    };
    enum class Right { Read, Write, ReadWrite, Change };

    Application* current();
    const Application* current() const;
    // The file of the selected application, or the code that says why not.
    File* file(std::uint8_t id, std::uint8_t& code);
    const File* file(std::uint8_t id, std::uint8_t& code) const;
    // kOk when one of the rights lets the session through.
    std::uint8_t access(const File& f, std::initializer_list<Right> rights) const;
    // The file of the selected application if it is of the kind and one of
    // the rights lets the session through, or the code that says why not.
    File* file(std::uint8_t id, bool (*kind)(FileType), std::initializer_list<Right> rights, std::uint8_t& code);
    const File* file(std::uint8_t id, bool (*kind)(FileType), std::initializer_list<Right> rights,
                     std::uint8_t& code) const;
    // Credit (up) or debit of a value file, waiting for a commit.
    Answer change_value(File& f, std::int32_t amount, bool up);
    // Creating and deleting in the selected application needs its master key
    // unless its settings leave it free.
    std::uint8_t may_manage() const;
    void drop_pending();
    std::size_t used() const;
    std::int32_t current_value(const File& f) const;

    mutable std::mutex mutex_;
    Bytes uid_;
    std::map<std::uint32_t, Application> apps_;
    std::uint32_t selected_ = kMasterApplication;
    std::optional<std::uint8_t> authenticated_;
};

std::unique_ptr<DesfireCard> make_desfire_card(Bytes uid = {0x04, 0x52, 0x7A, 0x9A, 0x2C, 0x51, 0x80});
// The card of the default coupler: application 01 00 00 (two keys, free
// management) with a standard file 0 of 32 bytes holding "tavcpl sample"
// and a value file 1 holding 100 (limits 0 and 10000), all free access.
// The n-th of several couplers' card (number n not 0) has its UID's last
// byte under n (numbered()) and "tavcpl sample n" in file 0.
std::unique_ptr<DesfireCard> make_sample_desfire_card(std::uint8_t number = 0);

// The coupler's DESFire card commands. PrepareAuthentication (0x00) is the
// coupler's own and always succeeds; AuthenticateEV1 (0x30) takes its first
// parameter as the key number; ChangeKey (0x0B) its first parameter as the
// key number and its second as the new key version.
void install_desfire(Coupler& coupler);

}  // namespace sim
