#include "desfire.h"

#include <algorithm>
#include <string>

#include "../model/coupler.h"
#include "../model/payload.h"
#include "iso14443.h"

namespace sim {
namespace {

using namespace desfire_code;

constexpr std::uint8_t kMaxFileId = 31;
constexpr std::uint8_t kMaxKeys = 14;
constexpr std::uint8_t kNibbleFree = 0x0E;
constexpr std::uint8_t kFreeManagement = 0x04;  // key settings: create and delete without the master key
constexpr std::uint8_t kMasterKey = 0;
constexpr std::size_t kValueFileCost = 32;      // memory a value file takes

DesfireCard::Answer code(std::uint8_t c) { return {c, {}}; }

// Identifiers and sizes take three bytes, values four.
void put24(Bytes& out, std::size_t v) { put_le(out, static_cast<std::uint32_t>(v), 3); }
void put32(Bytes& out, std::int32_t v) { put_le(out, static_cast<std::uint32_t>(v), 4); }

bool is_data(DesfireCard::FileType t) {
    return t == DesfireCard::FileType::Standard || t == DesfireCard::FileType::Backup;
}

bool is_record(DesfireCard::FileType t) {
    return t == DesfireCard::FileType::Linear || t == DesfireCard::FileType::Cyclic;
}

bool is_value(DesfireCard::FileType t) { return t == DesfireCard::FileType::Value; }

}  // namespace

DesfireCard::DesfireCard(Bytes uid) : uid_(std::move(uid)) {
    Application& picc = apps_[kMasterApplication];
    picc.key_versions.assign(1, 0x00);
}

std::uint8_t DesfireCard::type_code() const { return kTypeIsoA; }
Bytes DesfireCard::atr() const { return {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}; }

std::optional<Bytes> DesfireCard::apdu(std::span<const std::uint8_t>) { return Bytes{0x6D, 0x00}; }

void DesfireCard::activated() {
    std::lock_guard l(mutex_);
    for (auto& [aid, app] : apps_)
        for (auto& [id, f] : app.files) f.drop_pending();
    selected_ = kMasterApplication;
    authenticated_.reset();
}

void DesfireCard::deactivated() { activated(); }

// ------------------------------------------------------------ helpers

DesfireCard::Application* DesfireCard::current() { return &apps_.at(selected_); }
const DesfireCard::Application* DesfireCard::current() const { return &apps_.at(selected_); }

DesfireCard::File* DesfireCard::file(std::uint8_t id, std::uint8_t& c) {
    auto& files = current()->files;
    auto f = files.find(id);
    c = f == files.end() ? kFileNotFound : kOk;
    return f == files.end() ? nullptr : &f->second;
}

const DesfireCard::File* DesfireCard::file(std::uint8_t id, std::uint8_t& c) const {
    return const_cast<DesfireCard*>(this)->file(id, c);
}

DesfireCard::File* DesfireCard::file(std::uint8_t id, bool (*kind)(FileType), std::initializer_list<Right> rights,
                                     std::uint8_t& c) {
    File* f = file(id, c);
    if (!f) return nullptr;
    if (!kind(f->settings.type)) {
        c = kParameterError;
        return nullptr;
    }
    c = access(*f, rights);
    return c == kOk ? f : nullptr;
}

const DesfireCard::File* DesfireCard::file(std::uint8_t id, bool (*kind)(FileType), std::initializer_list<Right> rights,
                                           std::uint8_t& c) const {
    return const_cast<DesfireCard*>(this)->file(id, kind, rights, c);
}

std::uint8_t DesfireCard::access(const File& f, std::initializer_list<Right> rights) const {
    bool needs_key = false;
    for (Right r : rights) {
        int shift = 12 - 4 * static_cast<int>(r);
        std::uint8_t nibble = (f.settings.access >> shift) & 0x0F;
        if (nibble == kNibbleFree) return kOk;
        if (authenticated_ && *authenticated_ == nibble) return kOk;
        if (nibble <= kMaxKeys - 1) needs_key = true;
    }
    return needs_key && !authenticated_ ? kAuthenticationError : kPermissionDenied;
}

std::uint8_t DesfireCard::may_manage() const {
    if (current()->key_settings & kFreeManagement) return kOk;
    return authenticated_ == kMasterKey ? kOk : kAuthenticationError;
}

void DesfireCard::drop_pending() {
    for (auto& [id, f] : current()->files) f.drop_pending();
}

std::size_t DesfireCard::used() const {
    std::size_t n = 0;
    for (const auto& [aid, app] : apps_)
        for (const auto& [id, f] : app.files) {
            if (is_data(f.settings.type)) n += f.settings.size;
            else if (is_record(f.settings.type)) n += f.settings.record_size * f.settings.max_records;
            else n += kValueFileCost;
        }
    return n;
}

std::int32_t DesfireCard::current_value(const File& f) const { return f.pending_value.value_or(f.settings.value); }

DesfireCard::Answer DesfireCard::change_value(File& f, std::int32_t amount, bool up) {
    if (amount < 0) return code(kParameterError);
    std::int64_t now = current_value(f);
    std::int64_t next = up ? now + amount : now - amount;
    if (up ? next > f.settings.upper : next < f.settings.lower) return code(kBoundaryError);
    f.pending_value = static_cast<std::int32_t>(next);
    return {};
}

// ------------------------------------------------------ applications

DesfireCard::Answer DesfireCard::select_application(std::uint32_t aid) {
    std::lock_guard l(mutex_);
    if (!apps_.count(aid)) return code(kApplicationNotFound);
    drop_pending();
    selected_ = aid;
    authenticated_.reset();
    return {};
}

DesfireCard::Answer DesfireCard::create_application(std::uint32_t aid, std::uint8_t key_settings,
                                                    std::uint8_t num_keys) {
    std::lock_guard l(mutex_);
    if (selected_ != kMasterApplication) return code(kPermissionDenied);
    if (std::uint8_t c = may_manage(); c != kOk) return code(c);
    std::uint8_t keys = num_keys & 0x0F;
    if (keys == 0 || keys > kMaxKeys) return code(kParameterError);
    if (apps_.count(aid)) return code(kDuplicate);
    Application& app = apps_[aid];
    app.key_settings = key_settings;
    app.key_versions.assign(keys, 0x00);
    return {};
}

DesfireCard::Answer DesfireCard::delete_application(std::uint32_t aid) {
    std::lock_guard l(mutex_);
    if (aid == kMasterApplication) return code(kParameterError);
    if (selected_ != kMasterApplication) return code(kPermissionDenied);
    if (std::uint8_t c = may_manage(); c != kOk) return code(c);
    if (!apps_.erase(aid)) return code(kApplicationNotFound);
    return {};
}

DesfireCard::Answer DesfireCard::application_ids(std::size_t max) const {
    std::lock_guard l(mutex_);
    Answer a;
    std::size_t n = 0;
    for (const auto& [aid, app] : apps_) {
        if (aid == kMasterApplication) continue;
        if (max && n == max) break;
        put24(a.data, aid);
        ++n;
    }
    return a;
}

DesfireCard::Answer DesfireCard::format() {
    std::lock_guard l(mutex_);
    if (selected_ != kMasterApplication) return code(kPermissionDenied);
    if (authenticated_ != kMasterKey) return code(kAuthenticationError);
    std::erase_if(apps_, [](const auto& a) { return a.first != kMasterApplication; });
    return {};
}

DesfireCard::Answer DesfireCard::version() const {
    std::lock_guard l(mutex_);
    Answer a;
    a.data = {0x04, 0x01, 0x01, 0x01, 0x00, 0x18, 0x05,   // hardware
              0x04, 0x01, 0x01, 0x01, 0x04, 0x18, 0x05};  // software
    Bytes uid = uid_;
    uid.resize(7, 0x00);
    a.data.insert(a.data.end(), uid.begin(), uid.end());
    a.data.insert(a.data.end(), {0xBA, 0x7C, 0x11, 0x22, 0x33});  // batch
    a.data.push_back(0x21);  // production week
    a.data.push_back(0x24);  // production year
    return a;
}

DesfireCard::Answer DesfireCard::free_memory() const {
    std::lock_guard l(mutex_);
    Answer a;
    put24(a.data, kCapacity - std::min(kCapacity, used()));
    return a;
}

// ---------------------------------------------------------------- keys

DesfireCard::Answer DesfireCard::authenticate(std::uint8_t key) {
    std::lock_guard l(mutex_);
    authenticated_.reset();
    if (key >= current()->key_versions.size()) return code(kNoSuchKey);
    authenticated_ = key;
    return {};
}

DesfireCard::Answer DesfireCard::change_key(std::uint8_t key, std::uint8_t new_version) {
    std::lock_guard l(mutex_);
    if (key >= current()->key_versions.size()) return code(kNoSuchKey);
    if (!authenticated_ || (*authenticated_ != kMasterKey && *authenticated_ != key))
        return code(kAuthenticationError);
    current()->key_versions[key] = new_version;
    // the session key came from the key just changed
    if (*authenticated_ == key) authenticated_.reset();
    return {};
}

DesfireCard::Answer DesfireCard::change_key_settings(std::uint8_t settings) {
    std::lock_guard l(mutex_);
    if (authenticated_ != kMasterKey) return code(kAuthenticationError);
    current()->key_settings = settings;
    return {};
}

DesfireCard::Answer DesfireCard::key_settings() const {
    std::lock_guard l(mutex_);
    const Application* app = current();
    return {kOk, {app->key_settings, static_cast<std::uint8_t>(app->key_versions.size())}};
}

DesfireCard::Answer DesfireCard::key_version(std::uint8_t key) const {
    std::lock_guard l(mutex_);
    const Application* app = current();
    if (key >= app->key_versions.size()) return code(kNoSuchKey);
    return {kOk, {app->key_versions[key]}};
}

// ---------------------------------------------------------------- files

DesfireCard::Answer DesfireCard::create_file(std::uint8_t id, const FileSettings& settings) {
    std::lock_guard l(mutex_);
    if (selected_ == kMasterApplication) return code(kPermissionDenied);
    if (std::uint8_t c = may_manage(); c != kOk) return code(c);
    if (id > kMaxFileId) return code(kParameterError);
    if (current()->files.count(id)) return code(kDuplicate);
    std::size_t need = kValueFileCost;
    if (is_data(settings.type)) {
        if (settings.size == 0) return code(kParameterError);
        need = settings.size;
    } else if (is_record(settings.type)) {
        if (settings.record_size == 0 || settings.max_records == 0) return code(kParameterError);
        need = settings.record_size * settings.max_records;
    } else if (settings.lower > settings.upper || settings.value < settings.lower || settings.value > settings.upper) {
        return code(kBoundaryError);
    }
    if (used() + need > kCapacity) return code(kOutOfMemory);
    File f;
    f.settings = settings;
    if (is_data(settings.type)) f.data.assign(settings.size, 0x00);
    current()->files.emplace(id, std::move(f));
    return {};
}

DesfireCard::Answer DesfireCard::delete_file(std::uint8_t id) {
    std::lock_guard l(mutex_);
    if (std::uint8_t c = may_manage(); c != kOk) return code(c);
    if (!current()->files.erase(id)) return code(kFileNotFound);
    return {};
}

DesfireCard::Answer DesfireCard::file_ids(std::size_t max) const {
    std::lock_guard l(mutex_);
    // the count first, then the identifiers, built in place
    Answer a;
    a.data.push_back(0);
    for (const auto& [id, f] : current()->files) {
        if (max && a.data.size() - 1 == max) break;
        a.data.push_back(id);
    }
    a.data[0] = static_cast<std::uint8_t>(a.data.size() - 1);
    return a;
}

DesfireCard::Answer DesfireCard::file_settings(std::uint8_t id) const {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    const File* f = file(id, c);
    if (!f) return code(c);
    const FileSettings& s = f->settings;
    Answer a;
    a.data = {static_cast<std::uint8_t>(s.type), s.comm, static_cast<std::uint8_t>(s.access >> 8),
              static_cast<std::uint8_t>(s.access)};
    if (is_data(s.type)) {
        put24(a.data, s.size);
    } else if (is_record(s.type)) {
        put24(a.data, s.record_size);
        put24(a.data, s.max_records);
        put24(a.data, f->records.size());
    } else {
        put32(a.data, s.lower);
        put32(a.data, s.upper);
        put32(a.data, 0);
        a.data.push_back(s.limited_credit ? 0x01 : 0x00);
    }
    return a;
}

DesfireCard::Answer DesfireCard::change_file_settings(std::uint8_t id, std::uint8_t comm, std::uint16_t rights) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, c);
    if (!f) return code(c);
    if (std::uint8_t a = access(*f, {Right::Change}); a != kOk) return code(a);
    f->settings.comm = comm;
    f->settings.access = rights;
    return {};
}

// ------------------------------------------------------- data and values

DesfireCard::Answer DesfireCard::read_data(std::uint8_t id, std::size_t offset, std::size_t length) const {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    const File* f = file(id, is_data, {Right::Read, Right::ReadWrite}, c);
    if (!f) return code(c);
    if (offset > f->data.size()) return code(kBoundaryError);
    if (length == 0) length = f->data.size() - offset;
    if (offset + length > f->data.size()) return code(kBoundaryError);
    auto from = f->data.begin() + static_cast<std::ptrdiff_t>(offset);
    return {kOk, Bytes(from, from + static_cast<std::ptrdiff_t>(length))};
}

DesfireCard::Answer DesfireCard::write_data(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, is_data, {Right::Write, Right::ReadWrite}, c);
    if (!f) return code(c);
    if (offset + data.size() > f->data.size()) return code(kBoundaryError);
    Bytes* target = &f->data;
    if (f->settings.type == FileType::Backup) {
        if (!f->pending_data) f->pending_data = f->data;
        target = &*f->pending_data;
    }
    std::copy(data.begin(), data.end(), target->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

DesfireCard::Answer DesfireCard::get_value(std::uint8_t id) const {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    const File* f = file(id, is_value, {Right::Read, Right::Write, Right::ReadWrite}, c);
    if (!f) return code(c);
    Answer ans;
    put32(ans.data, f->settings.value);  // changes waiting for a commit do not show
    return ans;
}

DesfireCard::Answer DesfireCard::credit(std::uint8_t id, std::int32_t amount) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, is_value, {Right::ReadWrite}, c);
    if (!f) return code(c);
    return change_value(*f, amount, true);
}

DesfireCard::Answer DesfireCard::limited_credit(std::uint8_t id, std::int32_t amount) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, c);
    if (!f) return code(c);
    if (!is_value(f->settings.type)) return code(kParameterError);
    if (!f->settings.limited_credit) return code(kPermissionDenied);
    if (std::uint8_t a = access(*f, {Right::Write, Right::ReadWrite}); a != kOk) return code(a);
    return change_value(*f, amount, true);
}

DesfireCard::Answer DesfireCard::debit(std::uint8_t id, std::int32_t amount) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, is_value, {Right::Read, Right::Write, Right::ReadWrite}, c);
    if (!f) return code(c);
    return change_value(*f, amount, false);
}

// ---------------------------------------------------------------- records

DesfireCard::Answer DesfireCard::read_records(std::uint8_t id, std::size_t offset, std::size_t count,
                                              std::size_t* read) const {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    const File* f = file(id, is_record, {Right::Read, Right::ReadWrite}, c);
    if (!f) return code(c);
    // offset 0 is the newest record; the answer runs from the oldest asked for
    std::size_t n = f->records.size();
    if (offset >= n) return code(kBoundaryError);
    if (count == 0) count = n - offset;
    if (offset + count > n) return code(kBoundaryError);
    Answer ans;
    for (std::size_t i = n - offset - count; i < n - offset; ++i)
        ans.data.insert(ans.data.end(), f->records[i].begin(), f->records[i].end());
    if (read) *read = count;
    return ans;
}

DesfireCard::Answer DesfireCard::write_record(std::uint8_t id, std::size_t offset,
                                              std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, is_record, {Right::Write, Right::ReadWrite}, c);
    if (!f) return code(c);
    if (offset + data.size() > f->settings.record_size) return code(kBoundaryError);
    if (!f->pending_record) {
        std::size_t held = f->pending_clear ? 0 : f->records.size();
        if (f->settings.type == FileType::Linear && held >= f->settings.max_records) return code(kBoundaryError);
        f->pending_record = Bytes(f->settings.record_size, 0x00);
    }
    std::copy(data.begin(), data.end(), f->pending_record->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

DesfireCard::Answer DesfireCard::clear_records(std::uint8_t id) {
    std::lock_guard l(mutex_);
    std::uint8_t c;
    File* f = file(id, is_record, {Right::ReadWrite}, c);
    if (!f) return code(c);
    f->pending_clear = true;
    f->pending_record.reset();
    return {};
}

// ------------------------------------------------------------ transactions

DesfireCard::Answer DesfireCard::commit() {
    std::lock_guard l(mutex_);
    for (auto& [id, f] : current()->files) {
        if (f.pending_data) f.data = *f.pending_data;
        if (f.pending_value) f.settings.value = *f.pending_value;
        if (f.pending_clear) f.records.clear();
        if (f.pending_record) {
            f.records.push_back(*f.pending_record);
            if (f.records.size() > f.settings.max_records) f.records.erase(f.records.begin());
        }
    }
    drop_pending();
    return {};
}

DesfireCard::Answer DesfireCard::abort() {
    std::lock_guard l(mutex_);
    drop_pending();
    return {};
}

// ------------------------------------------------------------ for tests

std::optional<std::int32_t> DesfireCard::value(std::uint32_t aid, std::uint8_t id) const {
    std::lock_guard l(mutex_);
    auto app = apps_.find(aid);
    if (app == apps_.end()) return std::nullopt;
    auto f = app->second.files.find(id);
    if (f == app->second.files.end() || f->second.settings.type != FileType::Value) return std::nullopt;
    return f->second.settings.value;
}

bool DesfireCard::pending() const {
    std::lock_guard l(mutex_);
    for (const auto& [aid, app] : apps_)
        for (const auto& [id, f] : app.files)
            if (f.pending()) return true;
    return false;
}

std::uint32_t DesfireCard::selected() const {
    std::lock_guard l(mutex_);
    return selected_;
}

std::unique_ptr<DesfireCard> make_desfire_card(Bytes uid) { return std::make_unique<DesfireCard>(std::move(uid)); }

std::unique_ptr<DesfireCard> make_sample_desfire_card(std::uint8_t number) {
    auto card = make_desfire_card(numbered({0x04, 0x52, 0x7A, 0x9A, 0x2C, 0x51, 0x80}, number));
    constexpr std::uint32_t kApp = 0x000001;
    card->create_application(kApp, 0x0F, 2);
    card->select_application(kApp);
    DesfireCard::FileSettings data;
    data.size = 32;
    card->create_file(0, data);
    std::string text = "tavcpl sample";
    if (number != 0) text.append(" ").append(std::to_string(number));
    card->write_data(0, 0, Bytes(text.begin(), text.end()));
    DesfireCard::FileSettings value;
    value.type = DesfireCard::FileType::Value;
    value.upper = 10000;
    value.value = 100;
    card->create_file(1, value);
    card->deactivated();
    return card;
}

// ---------------------------------------------------------------- coupler

namespace {

constexpr std::uint8_t kClassDesfire = 0x11;

constexpr std::uint8_t kCmdPrepareAuthentication = 0x00;
constexpr std::uint8_t kCmdCreateApplication = 0x01;
constexpr std::uint8_t kCmdDeleteApplication = 0x02;
constexpr std::uint8_t kCmdSelectApplication = 0x03;
constexpr std::uint8_t kCmdFormatPicc = 0x04;
constexpr std::uint8_t kCmdGetApplicationIds = 0x05;
constexpr std::uint8_t kCmdGetVersion = 0x06;
constexpr std::uint8_t kCmdGetFreeMem = 0x07;
constexpr std::uint8_t kCmdAuthenticate = 0x08;
constexpr std::uint8_t kCmdCommitTransaction = 0x09;
constexpr std::uint8_t kCmdAbortTransaction = 0x0A;
constexpr std::uint8_t kCmdChangeKey = 0x0B;
constexpr std::uint8_t kCmdChangeKeySetting = 0x0C;
constexpr std::uint8_t kCmdGetKeySetting = 0x0D;
constexpr std::uint8_t kCmdGetKeyVersion = 0x0E;
constexpr std::uint8_t kCmdChangeFileSetting = 0x10;
constexpr std::uint8_t kCmdClearRecordFile = 0x11;
constexpr std::uint8_t kCmdCreateBackUpDataFile = 0x12;
constexpr std::uint8_t kCmdCreateCyclicRecordFile = 0x13;
constexpr std::uint8_t kCmdCreateLinearRecordFile = 0x14;
constexpr std::uint8_t kCmdCreateStandardDataFile = 0x15;
constexpr std::uint8_t kCmdCreateValueFile = 0x16;
constexpr std::uint8_t kCmdCredit = 0x17;
constexpr std::uint8_t kCmdDebit = 0x18;
constexpr std::uint8_t kCmdDeleteFile = 0x19;
constexpr std::uint8_t kCmdGetFileId = 0x1A;
constexpr std::uint8_t kCmdGetFileSetting = 0x1B;
constexpr std::uint8_t kCmdGetValue = 0x1C;
constexpr std::uint8_t kCmdLimitedCredit = 0x1D;
constexpr std::uint8_t kCmdReadData = 0x1E;
constexpr std::uint8_t kCmdReadRecord = 0x1F;
constexpr std::uint8_t kCmdWriteData = 0x20;
constexpr std::uint8_t kCmdWriteRecord = 0x21;
constexpr std::uint8_t kCmdAuthenticateEv1 = 0x30;

constexpr std::uint8_t kStatusHigh = 0x91;
// The most data a long reply of 600 bytes carries behind count, status and length.
constexpr std::size_t kMaxReadData = 587;

using Fn = std::function<Answer(const Command&, DesfireCard&)>;

// [count of what follows] [status high] [status low] data
Answer reply(std::uint16_t status, const Bytes& data = {}, ReplyForm form = ReplyForm::Auto) {
    return Answer::data(joined({lo(2 + data.size()), hi(status), lo(status)}, data), form);
}

std::uint16_t status_of(std::uint8_t code) { return static_cast<std::uint16_t>(kStatusHigh << 8 | code); }

Answer reply(const DesfireCard::Answer& a) { return reply(status_of(a.code), a.data); }

Answer length_error() { return reply(status_of(kLengthError)); }

// The reads answer in the long form, with the count of bytes (or records) read.
Answer long_reply(const DesfireCard::Answer& a, std::size_t count) {
    if (a.code != kOk) return reply(status_of(a.code), {}, ReplyForm::Long);
    if (a.data.size() > kMaxReadData) return reply(status_of(kLengthError), {}, ReplyForm::Long);
    return reply(kDesfireOk, joined({hi(count), lo(count)}, a.data), ReplyForm::Long);
}

// Values are signed, the card's four bytes least significant first.
std::int32_t value_at(const Bytes& p, std::size_t at) { return static_cast<std::int32_t>(le32(p, at)); }

// A command on the DESFire card in the field, woken if need be, with a
// payload `fits` accepts.
Coupler::Function on_card_if(std::function<bool(const Bytes&)> fits, Fn fn) {
    return [fits, fn](const Command& c, CouplerState& s) {
        DesfireCard* card = s.field.wake<DesfireCard>();
        if (!card) return reply(kStatusNoCard);
        if (!fits(c.payload)) return length_error();
        return fn(c, *card);
    };
}

// The same with a payload of exactly `size` bytes.
Coupler::Function on_card(std::size_t size, Fn fn) {
    return on_card_if([size](const Bytes& p) { return p.size() == size; }, std::move(fn));
}

// Every file creation: file, comm, access rights (2), then the fields of its type.
DesfireCard::FileSettings parse_file_settings(const Bytes& p, DesfireCard::FileType type) {
    DesfireCard::FileSettings settings;
    settings.type = type;
    settings.comm = p[1];
    settings.access = be16(p, 2);
    return settings;
}

DesfireCard::FileSettings data_file(const Bytes& p, DesfireCard::FileType type) {
    DesfireCard::FileSettings settings = parse_file_settings(p, type);
    settings.size = le24(p, 4);
    return settings;
}

DesfireCard::FileSettings record_file(const Bytes& p, DesfireCard::FileType type) {
    DesfireCard::FileSettings settings = parse_file_settings(p, type);
    settings.record_size = le24(p, 4);
    settings.max_records = le24(p, 7);
    return settings;
}

DesfireCard::FileSettings value_file(const Bytes& p) {
    DesfireCard::FileSettings settings = parse_file_settings(p, DesfireCard::FileType::Value);
    settings.lower = value_at(p, 4);
    settings.upper = value_at(p, 8);
    settings.value = value_at(p, 12);
    settings.limited_credit = p[16] != 0;
    return settings;
}

// Writes: file, comm, offset (2), length (2), then exactly length bytes.
bool write_payload(const Bytes& p) { return p.size() >= 6 && be16(p, 4) == p.size() - 6; }
std::span<const std::uint8_t> written(const Bytes& p) { return std::span(p).subspan(6); }

// A length byte and that many bytes after `fixed` bytes of parameters.
bool with_data(const Bytes& p, std::size_t fixed) { return p.size() > fixed && p.size() == fixed + 1 + p[fixed]; }
bool change_key_payload(const Bytes& p) { return with_data(p, 7); }
bool ev1_payload(const Bytes& p) { return with_data(p, 5); }

}  // namespace

void install_desfire(Coupler& coupler) {
    using T = DesfireCard::FileType;
    auto on = [&](std::uint8_t cmd, Coupler::Function f) { coupler.on(kClassDesfire, cmd, std::move(f)); };

    on(kCmdPrepareAuthentication, on_card(3, [](const Command&, DesfireCard&) { return reply(kDesfireOk); }));
    on(kCmdCreateApplication, on_card(5, [](const Command& c, DesfireCard& d) {
           return reply(d.create_application(le24(c.payload, 0), c.payload[3], c.payload[4]));
       }));
    on(kCmdDeleteApplication,
       on_card(3, [](const Command& c, DesfireCard& d) { return reply(d.delete_application(le24(c.payload, 0))); }));
    on(kCmdSelectApplication,
       on_card(3, [](const Command& c, DesfireCard& d) { return reply(d.select_application(le24(c.payload, 0))); }));
    on(kCmdFormatPicc, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.format()); }));
    on(kCmdGetApplicationIds,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.application_ids(c.payload[0])); }));
    on(kCmdGetVersion, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.version()); }));
    on(kCmdGetFreeMem, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.free_memory()); }));
    on(kCmdAuthenticate,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.authenticate(c.payload[0])); }));
    on(kCmdCommitTransaction, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.commit()); }));
    on(kCmdAbortTransaction, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.abort()); }));
    on(kCmdChangeKey, on_card_if(change_key_payload, [](const Command& c, DesfireCard& d) {
           return reply(d.change_key(c.payload[0], c.payload[1]));
       }));
    on(kCmdAuthenticateEv1,
       on_card_if(ev1_payload, [](const Command& c, DesfireCard& d) { return reply(d.authenticate(c.payload[0])); }));
    on(kCmdChangeKeySetting,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.change_key_settings(c.payload[0])); }));
    on(kCmdGetKeySetting, on_card(0, [](const Command&, DesfireCard& d) { return reply(d.key_settings()); }));
    on(kCmdGetKeyVersion,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.key_version(c.payload[0])); }));

    on(kCmdChangeFileSetting, on_card(5, [](const Command& c, DesfireCard& d) {
           return reply(d.change_file_settings(c.payload[0], c.payload[2], be16(c.payload, 3)));
       }));
    on(kCmdCreateStandardDataFile, on_card(7, [](const Command& c, DesfireCard& d) {
           return reply(d.create_file(c.payload[0], data_file(c.payload, T::Standard)));
       }));
    on(kCmdCreateBackUpDataFile, on_card(7, [](const Command& c, DesfireCard& d) {
           return reply(d.create_file(c.payload[0], data_file(c.payload, T::Backup)));
       }));
    on(kCmdCreateLinearRecordFile, on_card(10, [](const Command& c, DesfireCard& d) {
           return reply(d.create_file(c.payload[0], record_file(c.payload, T::Linear)));
       }));
    on(kCmdCreateCyclicRecordFile, on_card(10, [](const Command& c, DesfireCard& d) {
           return reply(d.create_file(c.payload[0], record_file(c.payload, T::Cyclic)));
       }));
    on(kCmdCreateValueFile, on_card(17, [](const Command& c, DesfireCard& d) {
           return reply(d.create_file(c.payload[0], value_file(c.payload)));
       }));
    on(kCmdDeleteFile, on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.delete_file(c.payload[0])); }));
    on(kCmdClearRecordFile,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.clear_records(c.payload[0])); }));
    on(kCmdGetFileId, on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.file_ids(c.payload[0])); }));
    on(kCmdGetFileSetting,
       on_card(1, [](const Command& c, DesfireCard& d) { return reply(d.file_settings(c.payload[0])); }));

    on(kCmdGetValue, on_card(2, [](const Command& c, DesfireCard& d) { return reply(d.get_value(c.payload[0])); }));
    on(kCmdCredit, on_card(6, [](const Command& c, DesfireCard& d) {
           return reply(d.credit(c.payload[0], value_at(c.payload, 2)));
       }));
    on(kCmdDebit, on_card(6, [](const Command& c, DesfireCard& d) {
           return reply(d.debit(c.payload[0], value_at(c.payload, 2)));
       }));
    on(kCmdLimitedCredit, on_card(6, [](const Command& c, DesfireCard& d) {
           return reply(d.limited_credit(c.payload[0], value_at(c.payload, 2)));
       }));

    on(kCmdReadData, on_card(6, [](const Command& c, DesfireCard& d) {
           DesfireCard::Answer a = d.read_data(c.payload[0], be16(c.payload, 2), be16(c.payload, 4));
           return long_reply(a, a.data.size());
       }));
    on(kCmdReadRecord, on_card(8, [](const Command& c, DesfireCard& d) {
           // the record size the host gives is its own affair: the card knows its records
           std::size_t read = 0;
           DesfireCard::Answer a = d.read_records(c.payload[0], be16(c.payload, 2), be16(c.payload, 4), &read);
           return long_reply(a, read);
       }));
    on(kCmdWriteData, on_card_if(write_payload, [](const Command& c, DesfireCard& d) {
           return reply(d.write_data(c.payload[0], be16(c.payload, 2), written(c.payload)));
       }));
    on(kCmdWriteRecord, on_card_if(write_payload, [](const Command& c, DesfireCard& d) {
           return reply(d.write_record(c.payload[0], be16(c.payload, 2), written(c.payload)));
       }));
}

}  // namespace sim
