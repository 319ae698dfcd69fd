/// @file
/// tavcpl.hpp — tavcpl for C++23, header-only over the flat C API of tavcpl.h.
///
/// Nothing of C++ crosses the library's boundary: every call below is a flat
/// export of tavcpl.h, so this header works with whatever compiler built the
/// library. It needs C++23 (`<expected>`); with GCC from version 12 on,
/// compile with -std=c++23.
/// @code
///   #include <tavcpl.hpp>
///
///   auto coupler = tavcpl::Coupler::make();           // a coupler of its own
///   if (!coupler) ...
///   if (auto opened = coupler->open("/dev/ttyACM0"); !opened) ...
///   auto card = coupler->hunt();                      // ISO A, ISO B, MIFARE
///   if (card && *card) auto answer = coupler->apdu(select_master_file);
/// @endcode
/// Link with the library as a C program does: pkg-config's tavcpl, or
/// tavcpl::tavcpl of the CMake package.
///
/// @par The error model
/// Every call returns tavcpl::Result<T>, a std::expected<T, tavcpl::Error>;
/// nothing throws (but std::bad_alloc when a vector cannot grow). An Error
/// says which of three things happened:
///
///   * the library's call failed: code is its ResultCode (RCPL_Timeout, ...),
///     name() its name ("RCPL_Timeout"), call the export ("CPL_ISOCommand");
///   * the card, ticket or SAM refused the command: the exchange worked, so
///     code is RCPL_Ok, and status holds what the card (and the coupler's
///     SAM, where one took part) answered; refused() is true. A Calypso PIN
///     presented wrong is such a refusal: status->card is 0x0063C2 with two
///     tries left;
///   * this header refused the arguments before anything was sent: code is
///     RCPL_InvalidParameter (a value out of its range, a key of the wrong
///     size) or RCPL_Overflow (more bytes than the export's length argument
///     or buffer can carry), and reason says which. A length is checked at
///     its real width before it is narrowed to the export's argument: never
///     cut, never wrapped.
///
/// A reply whose count promises more bytes than the library's buffer holds
/// is RCPL_DataWrong, with a reason: the bytes behind that count were never
/// there.
///
/// The answers of ISO APDUs (card, SAM) are data, status word included: the
/// meaning of 61xx or 6Cxx belongs to the application, not to the transport.
///
/// @par Binding
/// Each flat export works on the coupler the calling thread bound with
/// tavcpl_use. Every call of a Coupler binds its coupler for the length of
/// the flat call and then gives the thread back the binding it had, so a
/// thread can mix Coupler objects and flat calls freely: the flat calls keep
/// going to the coupler the thread chose. tavcpl::Binding does the same for
/// flat calls the caller makes on a Coupler's coupler.
///
/// Calls on different couplers run side by side; the library runs the calls
/// on one coupler one at a time, whatever thread they come from.
///
/// @par Secrets
/// Keys, PINs and passwords are taken as spans and handed to the library as
/// they are: this header copies them nowhere and writes nothing anywhere (the
/// library's trace shows them as asterisks). Errors never carry them.
#ifndef TAVCPL_HPP
#define TAVCPL_HPP

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavcpl.h"

// Compilers whose standard library lacks it (clang 14 with GCC 12's library,
// a -std below c++23) would otherwise bury this in template errors.
#if !defined(__cpp_lib_expected)
#  error "tavcpl.hpp needs C++23's std::expected: GCC 12 or later with -std=c++23"
#endif

/// The C++ interface over the flat C API: tavcpl::Coupler, its results and errors.
namespace tavcpl {

/// Bytes the library hands back.
using Bytes = std::vector<std::uint8_t>;
/// Bytes handed to the library, never copied beyond the call.
using ByteSpan = std::span<const std::uint8_t>;

// ------------------------------------------------------------------ errors

/// The name of a result code, as the library's trace writes it.
/// @param code a result code
/// @return its name ("RCPL_Timeout"), or "unknown result"
constexpr std::string_view result_name(ResultCode code) noexcept {
    switch (code) {
    case RCPL_Ok: return "RCPL_Ok";
    case RCPL_OpenCOMError: return "RCPL_OpenCOMError";
    case RCPL_NoAnswer: return "RCPL_NoAnswer";
    case RCPL_CheckSum: return "RCPL_CheckSum";
    case RCPL_Fail: return "RCPL_Fail";
    case RCPL_CardNotFound: return "RCPL_CardNotFound";
    case RCPL_Timeout: return "RCPL_Timeout";
    case RCPL_DataWrong: return "RCPL_DataWrong";
    case RCPL_Overflow: return "RCPL_Overflow";
    case RCPL_ErrorSAM: return "RCPL_ErrorSAM";
    case RCPL_CPLNotFound: return "RCPL_CPLNotFound";
    case RCPL_BadATR: return "RCPL_BadATR";
    case RCPL_TXError: return "RCPL_TXError";
    case RCPL_SAMNotSelected: return "RCPL_SAMNotSelected";
    case RCPL_UnknowClassCommand: return "RCPL_UnknowClassCommand";
    case RCPL_InvalidParameter: return "RCPL_InvalidParameter";
    default: return "unknown result";
    }
}

/// What a card, ticket or SAM answered when it refused a command.
struct Status {
    /// The card's status as a number, its first byte highest: the three
    /// Calypso bytes (0x009000 is done), DESFire's two (0x9100), one byte for
    /// the other families.
    std::uint32_t card = 0;
    /// How many bytes card has: 1, 2 or 3.
    std::uint8_t card_width = 1;
    /// The status of the coupler's SAM, when one did the cryptography.
    std::optional<std::uint16_t> sam;

    /// Equal when every field is.
    friend bool operator==(const Status&, const Status&) = default;
};

/// Why a call gave no result: the library's failure, the card's refusal, or arguments refused before anything was sent (see the error model above).
struct Error {
    /// The library's result; RCPL_Ok when the card refused.
    ResultCode code = RCPL_Fail;
    /// The export that failed, refused or was not called: a static text.
    const char* call = "";
    /// Set when the card refused; code is then RCPL_Ok.
    std::optional<Status> status;
    /// Why the arguments or the reply were refused here; null when the
    /// library or the card gave the verdict. A static text.
    const char* reason = nullptr;

    /// The name of code.
    /// @return the name, as result_name gives it
    std::string_view name() const noexcept { return result_name(code); }
    /// Whether the card, ticket or SAM refused.
    /// @return true when status is set
    bool refused() const noexcept { return status.has_value(); }

    /// One line for a person: "CPL_Open: RCPL_OpenCOMError (0x8002)".
    /// @return the line, without the card's data or any secret
    std::string message() const {
        std::string text = call;
        if (status) {
            text += ": the card refused, status ";
            append_hex(text, status->card, 2 * std::min<unsigned>(status->card_width, 4));
            if (status->sam) {
                text += ", SAM status ";
                append_hex(text, *status->sam, 4);
            }
            return text;
        }
        text += ": ";
        text += name();
        text += " (0x";
        append_hex(text, code, 4);
        text += ")";
        if (reason) {
            text += ": ";
            text += reason;
        }
        return text;
    }

private:
    static void append_hex(std::string& text, std::uint32_t value, unsigned digits) {
        for (unsigned i = digits; i-- > 0;) text += "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
    }
};

/// A call's result: its value, or the Error.
/// @tparam T the value's type
template <class T>
using Result = std::expected<T, Error>;

namespace detail {

inline std::unexpected<Error> failure(const char* call, ResultCode code, const char* reason = nullptr) {
    return std::unexpected(Error{code, call, std::nullopt, reason});
}

inline std::unexpected<Error> refusal(const char* call, Status status) {
    return std::unexpected(Error{RCPL_Ok, call, status, nullptr});
}

// An argument that must be exactly n bytes long.
inline std::optional<Error> exact(const char* call, ByteSpan bytes, std::size_t n, const char* reason) {
    if (bytes.size() != n) return Error{RCPL_InvalidParameter, call, std::nullopt, reason};
    return std::nullopt;
}

// A count between low and high: below is out of range, above does not fit.
inline std::optional<Error> within(const char* call, std::size_t count, std::size_t low, std::size_t high,
                                   const char* reason) {
    if (count < low) return Error{RCPL_InvalidParameter, call, std::nullopt, reason};
    if (count > high) return Error{RCPL_Overflow, call, std::nullopt, reason};
    return std::nullopt;
}

// A count the library reported against the buffer it filled.
inline std::optional<Error> reported(const char* call, std::size_t count, std::size_t capacity) {
    if (count > capacity)
        return Error{RCPL_DataWrong, call, std::nullopt, "the reply counts more bytes than the buffer holds"};
    return std::nullopt;
}

// Milliseconds as the exports take them: 0 to INT32_MAX.
inline std::optional<Error> milliseconds(const char* call, std::chrono::milliseconds wait) {
    if (wait.count() < 0)
        return Error{RCPL_InvalidParameter, call, std::nullopt, "a wait cannot be negative"};
    if (wait.count() > std::numeric_limits<std::int32_t>::max())
        return Error{RCPL_Overflow, call, std::nullopt, "a wait is at most 2^31 - 1 ms"};
    return std::nullopt;
}

inline Bytes bytes_of(const std::uint8_t* data, std::size_t count) { return Bytes(data, data + count); }

}  // namespace detail

/// The library's banner (no coupler need be open).
/// @return the banner (CPL_VersionDLL)
/// @see CPL_VersionDLL
inline std::string library_version() {
    char text[CPL_BANNER_SIZE + 1] = {};
    CPL_VersionDLL(text);
    return std::string(text, std::find(text, text + CPL_BANNER_SIZE, '\0'));
}

// ----------------------------------------------------------------- binding

/// Binds the calling thread's flat calls to a coupler while it lives, and
/// gives the thread its previous binding back at its end. Null binds the
/// process's default coupler.
class Binding {
public:
    /// Binds the calling thread's flat calls to coupler.
    /// @param coupler the coupler; null binds the default coupler
    /// @see tavcpl_use
    explicit Binding(tavcpl_coupler* coupler) noexcept : previous_(tavcpl_use(coupler)) {}
    /// Gives the thread its previous binding back.
    ~Binding() { tavcpl_use(previous_); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    tavcpl_coupler* previous_;
};

// ------------------------------------------------------------- hunt types

/// The protocols a hunt looks for; combine them with |.
struct Protocols {
    /// The SEARCH_MASK_ bits.
    std::uint32_t mask = 0;
    /// Both sets of protocols.
    /// @param a a set
    /// @param b another set
    /// @return the protocols of both
    friend constexpr Protocols operator|(Protocols a, Protocols b) noexcept { return {a.mask | b.mask}; }
    /// Equal when the masks are.
    friend constexpr bool operator==(Protocols, Protocols) = default;
};

/// The protocols a hunt can look for, one bit each.
namespace protocol {
inline constexpr Protocols cont{SEARCH_MASK_CONT};  ///< the contact slot
/// ISO 14443-B.
inline constexpr Protocols iso_b{SEARCH_MASK_ISOB};
/// ISO 14443-A.
inline constexpr Protocols iso_a{SEARCH_MASK_ISOA};
inline constexpr Protocols tick{SEARCH_MASK_TICK};  ///< memory tickets
inline constexpr Protocols inno{SEARCH_MASK_INNO};  ///< Innovatron
/// MIFARE.
inline constexpr Protocols mifare{SEARCH_MASK_MIFARE};
/// MV4k tickets.
inline constexpr Protocols mv4k{SEARCH_MASK_MV4K};
/// MV5k tickets.
inline constexpr Protocols mv5k{SEARCH_MASK_MV5K};
/// A single card only.
inline constexpr Protocols mono{SEARCH_MASK_MONO};
/// SRx tickets.
inline constexpr Protocols srx{SEARCH_MASK_SRX};
}  // namespace protocol

/// The two bytes every hunt sends beside its protocols.
struct HuntOptions {
    std::uint8_t forget = 0;   ///< sent as the hunt's Forget byte
    std::uint8_t timeout = 0;  ///< the hunt's own timeout byte; 0: the coupler's default
};

/// A card a hunt found: its type byte (COM) and its answer to reset.
struct Card {
    /// The card type byte (COM).
    std::uint8_t type = 0;
    /// Its answer to reset, as the hunt delivers it.
    Bytes atr;
};

/// MIFARE Classic key A or key B of a sector.
enum class Key : std::uint8_t {
    a = 0x0A,  ///< key A
    b = 0x0B   ///< key B
};

// ----------------------------------------------------------------- Coupler

/// One coupler of the process, with its own link, settings and lock. Move
/// only; its end closes the coupler when it is open and frees it.
///
/// @par Blocking and threads
/// Each call binds its coupler for the flat call it makes (named with @@see), and blocks as that call does: one
/// exchange with the command timeout unless the flat call says otherwise. Calls on one Coupler from several
/// threads run one at a time, in the order they came; calls on different Couplers run side by side.
class Coupler {
public:
    // Success statuses of the card families.
    /// Calypso: the status bytes 00 90 00.
    static constexpr std::array<std::uint8_t, 3> kCalypsoDone{0x00, 0x90, 0x00};
    /// MIFARE Classic: the card status 0.
    static constexpr std::uint8_t kMifareDone = 0x00;
    /// The coupler's SAM: 0x9000.
    static constexpr std::uint16_t kSamDone = 0x9000;
    /// MIFARE Plus: the card status 0x90.
    static constexpr std::uint8_t kPlusDone = 0x90;
    /// DESFire: 0x9100.
    static constexpr std::uint16_t kDesfireDone = 0x9100;
    /// Ultralight: the tag status 0.
    static constexpr std::uint8_t kTagDone = 0x00;
    /// Memory tickets and SRx: the ticket status 0.
    static constexpr std::uint8_t kTicketDone = 0x00;
    /// The EMVCo terminal: the status 0.
    static constexpr std::uint8_t kEmvDone = 0x00;

    /// A new closed coupler.
    /// @return the coupler, or an Error (RCPL_Fail) when none could be made
    /// @see tavcpl_coupler_new
    static Result<Coupler> make() {
        tavcpl_coupler* made = tavcpl_coupler_new();
        if (!made) return detail::failure("tavcpl_coupler_new", RCPL_Fail, "no memory for a coupler");
        return Coupler(made);
    }
    /// Takes over a coupler made with tavcpl_coupler_new; null gives a
    /// Coupler whose calls all fail.
    /// @param coupler the coupler; the Coupler frees it
    /// @return the Coupler
    static Coupler adopt(tavcpl_coupler* coupler) noexcept { return Coupler(coupler); }

    /// Takes other's coupler; other is left without one.
    /// @param other the Coupler moved from
    Coupler(Coupler&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    /// Frees this coupler and takes other's; other is left without one.
    /// @param other the Coupler moved from
    /// @return this Coupler
    Coupler& operator=(Coupler&& other) noexcept {
        if (this != &other) {
            tavcpl_coupler_free(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Coupler(const Coupler&) = delete;
    Coupler& operator=(const Coupler&) = delete;
    /// Closes the coupler when it is open and frees it.
    /// @see tavcpl_coupler_free
    ~Coupler() { tavcpl_coupler_free(handle_); }

    /// The coupler's handle, for flat calls under a tavcpl::Binding; null
    /// once moved from.
    /// @return the handle
    tavcpl_coupler* handle() const noexcept { return handle_; }
    /// Gives the handle up: the caller frees it.
    /// @return the handle; the Coupler is then without one
    tavcpl_coupler* release() noexcept { return std::exchange(handle_, nullptr); }

    // ---------------------------------------------------- open and close

    /// Opens the coupler named: "/dev/ttyACM0", "COM3", "USB1", a PC/SC
    /// reader name.
    /// @param port the port name; a NUL byte in it is refused (RCPL_InvalidParameter)
    /// @return nothing, or the Error
    /// @see CPL_Open
    Result<void> open(std::string_view port) {
        if (port.find('\0') != std::string_view::npos)
            return detail::failure("CPL_Open", RCPL_InvalidParameter, "a port name holds no NUL byte");
        const std::string name(port);
        return done("CPL_Open", [&] { return CPL_Open(name.c_str()); });
    }
    /// Closes the coupler's link.
    /// @return nothing, or the Error
    /// @see CPL_Close
    Result<void> close() {
        return done("CPL_Close", [] { return CPL_Close(); });
    }

    /// The coupler's version text.
    /// @return the text, or the Error
    /// @see CPL_VersionCPL
    Result<std::string> version() {
        char text[CPL_VERSION_SIZE + 1] = {};
        if (auto e = run("CPL_VersionCPL", [&] { return CPL_VersionCPL(text); })) return std::unexpected(*e);
        return std::string(text, std::find(text, text + CPL_VERSION_SIZE, '\0'));
    }

    /// The reply waits of card commands and of hunts.
    /// @param command the card commands' wait, 0 to 2^31 - 1 ms
    /// @param search the hunts' wait, 0 to 2^31 - 1 ms
    /// @return nothing, or the Error (a wait out of range: RCPL_InvalidParameter or RCPL_Overflow)
    /// @see CPL_SetTimings
    Result<void> set_timings(std::chrono::milliseconds command, std::chrono::milliseconds search) {
        constexpr const char* call = "CPL_SetTimings";
        if (auto e = detail::milliseconds(call, command)) return std::unexpected(*e);
        if (auto e = detail::milliseconds(call, search)) return std::unexpected(*e);
        return done(call, [&] {
            return CPL_SetTimings(static_cast<std::int32_t>(command.count()),
                                  static_cast<std::int32_t>(search.count()), 0);
        });
    }

    // ------------------------------------------------------------ hunts

    /// One hunt for a card of the protocols given; nothing when the field
    /// holds none of them.
    /// @param protocols the protocols looked for
    /// @param options the hunt's Forget and timeout bytes
    /// @return the card, nothing when none was found, or the Error
    /// @see CPL_SearchCardExt
    Result<std::optional<Card>> hunt(Protocols protocols = protocol::iso_a | protocol::iso_b | protocol::mifare,
                                     HuntOptions options = {}) {
        SearchExtRecord record{};
        const std::uint32_t m = protocols.mask;
        record.CONT = (m & SEARCH_MASK_CONT) ? 1 : 0;
        record.ISOB = (m & SEARCH_MASK_ISOB) ? 1 : 0;
        record.ISOA = (m & SEARCH_MASK_ISOA) ? 1 : 0;
        record.TICK = (m & SEARCH_MASK_TICK) ? 1 : 0;
        record.INNO = (m & SEARCH_MASK_INNO) ? 1 : 0;
        record.MIFARE = (m & SEARCH_MASK_MIFARE) ? 1 : 0;
        record.MV4k = (m & SEARCH_MASK_MV4K) ? 1 : 0;
        record.MV5k = (m & SEARCH_MASK_MV5K) ? 1 : 0;
        record.MONO = (m & SEARCH_MASK_MONO) ? 1 : 0;
        record.SRX = (m & SEARCH_MASK_SRX) ? 1 : 0;
        return hunt(record, m, options);
    }
    /// The extended hunt with the record's own field values (0 to 15 each),
    /// the fields whose SEARCH_MASK_ bit is set.
    /// @param record the protocols' settings
    /// @param mask the SEARCH_MASK_ bits of the fields sent
    /// @param options the hunt's Forget and timeout bytes
    /// @return the card, nothing when none was found, or the Error
    /// @see CPL_SearchCardExt
    Result<std::optional<Card>> hunt(const SearchExtRecord& record, std::uint32_t mask, HuntOptions options = {}) {
        return found("CPL_SearchCardExt", [&](std::uint8_t* com, std::uint32_t* length, std::uint8_t* atr) {
            return CPL_SearchCardExt(&record, mask, options.forget, options.timeout, com, length, atr);
        });
    }
    /// The first hunt of the coupler, for the five protocols it knows.
    /// @param record the protocols' settings (0 to 15 each)
    /// @param options the hunt's Forget and timeout bytes
    /// @return the card, nothing when none was found, or the Error
    /// @see CPL_SearchCard
    Result<std::optional<Card>> hunt(const SearchRecord& record, HuntOptions options = {}) {
        return found("CPL_SearchCard", [&](std::uint8_t* com, std::uint32_t* length, std::uint8_t* atr) {
            return CPL_SearchCard(record, options.forget, options.timeout, com, length, atr);
        });
    }

    /// Releases the card: the field goes off and on.
    /// @return nothing, or the Error
    /// @see CPL_CardEnd
    Result<void> card_end() {
        return done("CPL_CardEnd", [] { return CPL_CardEnd(); });
    }

    // ------------------------------------------------------- ISO APDUs

    /// One APDU to the card, in the short frame up to 250 bytes and in the
    /// long one up to 589; the answer with its status word.
    /// @param command the APDU, 1 to 589 bytes
    /// @return the answer, or the Error
    /// @see CPL_ISOCommand, CPL_ISOCommandExt
    Result<Bytes> apdu(ByteSpan command) {
        if (auto e = detail::within("CPL_ISOCommand", command.size(), 1, kLongApdu, "an APDU takes 1 to 589 bytes"))
            return std::unexpected(*e);
        if (command.size() > kShortApdu) return apdu_extended(command);
        std::uint8_t answer[256] = {};
        std::uint32_t length = 0;
        if (auto e = run("CPL_ISOCommand", [&] {
                return CPL_ISOCommand(command.data(), static_cast<std::uint32_t>(command.size()), answer, &length);
            }))
            return std::unexpected(*e);
        if (auto e = detail::reported("CPL_ISOCommand", length, 255)) return std::unexpected(*e);
        return detail::bytes_of(answer, length);
    }
    /// One APDU of 1 to 589 bytes in the long frame, whatever its length.
    /// @param command the APDU, 1 to 589 bytes
    /// @return the answer, or the Error
    /// @see CPL_ISOCommandExt
    Result<Bytes> apdu_extended(ByteSpan command) {
        constexpr const char* call = "CPL_ISOCommandExt";
        if (auto e = detail::within(call, command.size(), 1, kLongApdu, "an APDU takes 1 to 589 bytes"))
            return std::unexpected(*e);
        const auto n = static_cast<std::uint16_t>(command.size());
        std::uint8_t status = 0, low = 0, high = 0;
        Bytes answer(CPL_FRAME_SIZE);
        if (auto e = run(call, [&] {
                return CPL_ISOCommandExt(static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8),
                                         command.data(), &status, &low, &high, answer.data());
            }))
            return std::unexpected(*e);
        const std::size_t length = static_cast<std::size_t>(high) << 8 | low;
        if (auto e = detail::reported(call, length, kLongApdu)) return std::unexpected(*e);
        answer.resize(length);
        return answer;
    }

    // ------------------------------------------------------------- SAMs

    /// Selects a SAM slot.
    /// @param slot the SAM slot
    /// @param sam_type the SAM's type, the coupler's value
    /// @return nothing, or the Error (RCPL_SAMNotSelected: the coupler refused)
    /// @see CPL_SelectSAM
    Result<void> select_sam(std::uint8_t slot, std::uint8_t sam_type = 0) {
        return done("CPL_SelectSAM", [&] { return CPL_SelectSAM(slot, sam_type); });
    }
    /// Resets the selected SAM: its answer to reset.
    /// @return the answer to reset, or the Error
    /// @see CPL_ResetSAM
    Result<Bytes> reset_sam() {
        std::uint8_t atr[256] = {};
        std::uint32_t length = 0;
        if (auto e = run("CPL_ResetSAM", [&] { return CPL_ResetSAM(atr, &length); })) return std::unexpected(*e);
        if (auto e = detail::reported("CPL_ResetSAM", length, 255)) return std::unexpected(*e);
        return detail::bytes_of(atr, length);
    }
    /// One APDU of 1 to 250 bytes to the selected SAM; its answer.
    /// @param command the APDU, 1 to 250 bytes
    /// @return the answer, or the Error
    /// @see CPL_ISOCommandSAM
    Result<Bytes> sam_apdu(ByteSpan command) {
        constexpr const char* call = "CPL_ISOCommandSAM";
        if (auto e = detail::within(call, command.size(), 1, kShortApdu, "a SAM APDU takes 1 to 250 bytes"))
            return std::unexpected(*e);
        std::uint8_t answer[256] = {};
        std::uint32_t length = 0;
        if (auto e = run(call, [&] {
                return CPL_ISOCommandSAM(command.data(), static_cast<std::uint32_t>(command.size()), answer, &length);
            }))
            return std::unexpected(*e);
        if (auto e = detail::reported(call, length, 255)) return std::unexpected(*e);
        return detail::bytes_of(answer, length);
    }

    // ---------------------------------------------------------- Calypso
    // A Calypso command is done when its three status bytes are 00 90 00.

    /// Selects a file by its path (mode 0x08: from the master file): the
    /// 250 response bytes, since the coupler does not say how many the card
    /// gave (a file's description is the first 7).
    /// @param path the path, 1 to 250 bytes
    /// @param mode the selection mode
    /// @return the 250 response bytes, or the Error (a refusal carries the 3 status bytes)
    /// @see SelectFile
    Result<Bytes> calypso_select(ByteSpan path, std::uint8_t mode = 0x08) {
        constexpr const char* call = "SelectFile";
        if (auto e = detail::within(call, path.size(), 1, 250, "a path takes 1 to 250 bytes"))
            return std::unexpected(*e);
        Bytes response(250);
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] {
                return SelectFile(mode, path.data(), static_cast<std::uint8_t>(path.size()), response.data(),
                                  status.data());
            }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        return response;
    }
    /// The first length bytes (a Calypso record holds 29) of a record of the
    /// file of short identifier sid.
    /// @param sid the file's short identifier
    /// @param record the record
    /// @param length the bytes wanted, 1 to 250
    /// @return the record's first length bytes, or the Error
    /// @see ReadRecord
    Result<Bytes> calypso_read_record(std::uint8_t sid, std::uint8_t record, std::size_t length = 29) {
        constexpr const char* call = "ReadRecord";
        if (auto e = detail::within(call, length, 1, 250, "a record read takes 1 to 250 bytes"))
            return std::unexpected(*e);
        Bytes data(250);
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] {
                return ReadRecord(file(sid), record, static_cast<std::uint8_t>(length), data.data(), status.data());
            }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        data.resize(length);
        return data;
    }
    /// Writes a record (1 to 244 bytes) of the file sid.
    /// @param sid the file's short identifier
    /// @param record the record
    /// @param data 1 to 244 bytes
    /// @return nothing, or the Error
    /// @see UpdateRecord
    Result<void> calypso_update_record(std::uint8_t sid, std::uint8_t record, ByteSpan data) {
        constexpr const char* call = "UpdateRecord";
        if (auto e = detail::within(call, data.size(), 1, 244, "a record update takes 1 to 244 bytes"))
            return std::unexpected(*e);
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] {
                return UpdateRecord(file(sid), record, static_cast<std::uint8_t>(data.size()), data.data(),
                                    status.data());
            }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        return {};
    }
    /// Adds value (0 to 0xFFFFFF) to a counter of the counter file sid: the
    /// counter's new value.
    /// @param sid the counter file's short identifier
    /// @param counter the counter
    /// @param value 0 to 0xFFFFFF
    /// @return the new value, or the Error
    /// @see Increase
    Result<std::uint32_t> calypso_increase(std::uint8_t sid, std::uint8_t counter, std::uint32_t value) {
        return calypso_counter("Increase", Increase, sid, counter, value);
    }
    /// Subtracts value (0 to 0xFFFFFF) from a counter of the counter file sid: the counter's new value.
    /// @param sid the counter file's short identifier
    /// @param counter the counter
    /// @param value 0 to 0xFFFFFF
    /// @return the new value, or the Error
    /// @see Decrease
    Result<std::uint32_t> calypso_decrease(std::uint8_t sid, std::uint8_t counter, std::uint32_t value) {
        return calypso_counter("Decrease", Decrease, sid, counter, value);
    }
    /// The purse's balance.
    /// @return the 24-bit balance, or the Error
    /// @see GetEPStatus_LQ62
    Result<std::uint32_t> calypso_purse_balance() {
        constexpr const char* call = "GetEPStatus_LQ62";
        std::uint32_t balance = 0;
        std::uint8_t purse[22] = {};
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] { return GetEPStatus_LQ62(AccessRecord{}, 0, &balance, purse, status.data()); }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        return balance;
    }
    /// Presents the 4-byte PIN in plain. A wrong one is a refusal whose
    /// status is 0x0063Cx, x the tries left.
    /// @param pin 4 bytes; never copied, never logged
    /// @return nothing, or the Error
    /// @see VerifyPIN
    Result<void> calypso_verify_pin(ByteSpan pin) {
        constexpr const char* call = "VerifyPIN";
        if (auto e = detail::exact(call, pin, 4, "a PIN takes 4 bytes")) return std::unexpected(*e);
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] { return VerifyPIN(AccessRecord{}, pin.data(), status.data()); }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        return {};
    }

    // --------------------------------------------------- MIFARE Classic
    // The card status is 0 when the card did the work.

    /// Writes a 6-byte key into a slot (0 to 31) of the coupler's key store.
    /// The slot keeps it: on a coupler in service a slot may hold a key
    /// someone else provisioned.
    /// @param slot the key store slot, 0 to 31
    /// @param key 6 bytes; never copied, never logged
    /// @return nothing, or the Error
    /// @see MIFARE_LoadReaderKeyIndex
    Result<void> mifare_load_key(std::uint8_t slot, ByteSpan key) {
        constexpr const char* call = "MIFARE_LoadReaderKeyIndex";
        if (auto e = detail::exact(call, key, 6, "a MIFARE key takes 6 bytes")) return std::unexpected(*e);
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return MIFARE_LoadReaderKeyIndex(slot, key.data(), &status); }))
            return std::unexpected(*e);
        return mifare_verdict(call, status);
    }
    /// Authenticates a sector with key A or B of a key store slot: the
    /// card's 4-byte serial number.
    /// @param sector the sector
    /// @param slot the key store slot
    /// @param key key A or key B
    /// @return the serial number, or the Error
    /// @see MIFARE_Authenticate
    Result<Bytes> mifare_authenticate(std::uint8_t sector, std::uint8_t slot, Key key = Key::a) {
        constexpr const char* call = "MIFARE_Authenticate";
        std::uint8_t type = 0, status = 0;
        Bytes serial(4);
        if (auto e = run(call, [&] {
                return MIFARE_Authenticate(sector, static_cast<std::uint8_t>(key), slot, &type, serial.data(), &status);
            }))
            return std::unexpected(*e);
        if (auto v = mifare_verdict(call, status); !v) return std::unexpected(v.error());
        return serial;
    }
    /// One 16-byte block of an authenticated sector.
    /// @param block the block
    /// @return the 16 bytes, or the Error
    /// @see MIFARE_ReadBlock
    Result<Bytes> mifare_read_block(std::uint8_t block) {
        constexpr const char* call = "MIFARE_ReadBlock";
        Bytes data(16);
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return MIFARE_ReadBlock(block, data.data(), &status); }))
            return std::unexpected(*e);
        if (auto v = mifare_verdict(call, status); !v) return std::unexpected(v.error());
        return data;
    }
    /// Authenticates and reads the four blocks of a sector below 32: 64 bytes.
    /// @param sector the sector, 0 to 31
    /// @param slot the key store slot
    /// @param key key A or key B
    /// @return the 64 bytes, or the Error
    /// @see MIFARE_ReadSector
    Result<Bytes> mifare_read_sector(std::uint8_t sector, std::uint8_t slot, Key key = Key::a) {
        constexpr const char* call = "MIFARE_ReadSector";
        std::uint8_t type = 0, status = 0, serial[4] = {};
        Bytes data(64);
        if (auto e = run(call, [&] {
                return MIFARE_ReadSector(sector, static_cast<std::uint8_t>(key), slot, &type, serial, data.data(),
                                         &status);
            }))
            return std::unexpected(*e);
        if (auto v = mifare_verdict(call, status); !v) return std::unexpected(v.error());
        return data;
    }
    /// Writes 16 bytes to a block: the bytes the card then holds.
    /// @param block the block
    /// @param data 16 bytes
    /// @return the 16 bytes the block then holds, or the Error
    /// @see MIFARE_WriteBlock
    Result<Bytes> mifare_write_block(std::uint8_t block, ByteSpan data) {
        constexpr const char* call = "MIFARE_WriteBlock";
        if (auto e = detail::exact(call, data, 16, "a MIFARE block takes 16 bytes")) return std::unexpected(*e);
        Bytes held(16);
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return MIFARE_WriteBlock(block, data.data(), held.data(), &status); }))
            return std::unexpected(*e);
        if (auto v = mifare_verdict(call, status); !v) return std::unexpected(v.error());
        return held;
    }

    // With the keys in the coupler's NXP SAM no key travels; done is the
    // card status 0 with the SAM status 0x9000.

    /// Authenticates the sector of block with key A or B of SAM key entry
    /// entry, of the key version given.
    /// @param entry the SAM key entry
    /// @param block a block of the sector
    /// @param key key A or key B
    /// @param key_version the key's version
    /// @return nothing, or the Error
    /// @see MIFARE_SAMNXP_Authenticate
    Result<void> mifare_sam_authenticate(std::uint8_t entry, std::uint8_t block, Key key = Key::a,
                                         std::uint8_t key_version = 0) {
        constexpr const char* call = "MIFARE_SAMNXP_Authenticate";
        std::uint8_t card = 0;
        std::uint16_t sam = 0;
        if (auto e = run(call, [&] {
                return MIFARE_SAMNXP_Authenticate(entry, key_version, static_cast<std::uint8_t>(key), block, 0, 0,
                                                  &card, &sam);
            }))
            return std::unexpected(*e);
        return pair_verdict(call, card, kMifareDone, sam);
    }
    /// One 16-byte block of the sector authenticated through the SAM.
    /// @param block the block
    /// @return the 16 bytes, or the Error
    /// @see MIFARE_SAMNXP_ReadBlock
    Result<Bytes> mifare_sam_read_block(std::uint8_t block) {
        constexpr const char* call = "MIFARE_SAMNXP_ReadBlock";
        std::uint8_t card = 0;
        std::uint16_t sam = 0;
        Bytes data(16);
        if (auto e = run(call, [&] { return MIFARE_SAMNXP_ReadBlock(block, &card, &sam, data.data()); }))
            return std::unexpected(*e);
        if (auto v = pair_verdict(call, card, kMifareDone, sam); !v) return std::unexpected(v.error());
        return data;
    }
    /// Writes 16 bytes: the card's answer to the write.
    /// @param block the block
    /// @param data 16 bytes
    /// @return the card's answer to the write, or the Error
    /// @see MIFARE_SAMNXP_WriteBlock
    Result<std::uint8_t> mifare_sam_write_block(std::uint8_t block, ByteSpan data) {
        constexpr const char* call = "MIFARE_SAMNXP_WriteBlock";
        if (auto e = detail::exact(call, data, 16, "a MIFARE block takes 16 bytes")) return std::unexpected(*e);
        std::uint8_t card = 0, written = 0;
        std::uint16_t sam = 0;
        if (auto e = run(call, [&] { return MIFARE_SAMNXP_WriteBlock(block, data.data(), &card, &sam, &written); }))
            return std::unexpected(*e);
        if (auto v = pair_verdict(call, card, kMifareDone, sam); !v) return std::unexpected(v.error());
        return written;
    }

    // ---------------------------------------------- MIFARE Plus, level 3
    // The coupler's SAM does the cryptography; done is the card status 0x90
    // with the SAM status 0x9000. A sector's key A is at key block
    // 0x4000 + 2 x sector, its key B one above.

    /// Authenticates with the key of SAM key entry entry against key_block;
    /// sam_data (0 to 247 bytes) is the SAM's diversification input.
    /// @param entry the SAM key entry
    /// @param key_block the key block
    /// @param sam_data 0 to 247 bytes
    /// @param key_version the key's version
    /// @return nothing, or the Error
    /// @see MFP_SL3_Authentication
    Result<void> plus_authenticate(std::uint8_t entry, std::uint16_t key_block, ByteSpan sam_data = {},
                                   std::uint8_t key_version = 0) {
        constexpr const char* call = "MFP_SL3_Authentication";
        if (auto e = detail::within(call, sam_data.size(), 0, 247, "the SAM data take 0 to 247 bytes"))
            return std::unexpected(*e);
        std::uint8_t card = 0;
        std::uint16_t sam = 0;
        if (auto e = run(call, [&] {
                return MFP_SL3_Authentication(entry, key_version, key_block, static_cast<std::uint8_t>(sam_data.size()),
                                              sam_data.empty() ? nullptr : sam_data.data(), &card, &sam);
            }))
            return std::unexpected(*e);
        return pair_verdict(call, card, kPlusDone, sam);
    }
    /// count (1 to 15) blocks of 16 bytes from block, in the read mode given
    /// (0x33: MACed command, plain data, MACed answer).
    /// @param block the first block
    /// @param count 1 to 15
    /// @param mode the read mode
    /// @return count x 16 bytes, or the Error
    /// @see MFP_SL3_ReadBlock
    Result<Bytes> plus_read(std::uint16_t block, std::size_t count, std::uint8_t mode = 0x33) {
        constexpr const char* call = "MFP_SL3_ReadBlock";
        if (auto e = detail::within(call, count, 1, 15, "a MIFARE Plus read takes 1 to 15 blocks"))
            return std::unexpected(*e);
        std::uint8_t card = 0;
        std::uint16_t sam = 0;
        Bytes data(16 * count);
        if (auto e = run(call, [&] {
                return MFP_SL3_ReadBlock(mode, block, static_cast<std::uint8_t>(count), &card, &sam, data.data());
            }))
            return std::unexpected(*e);
        if (auto v = pair_verdict(call, card, kPlusDone, sam); !v) return std::unexpected(v.error());
        return data;
    }
    /// Writes whole 16-byte blocks (1 to 15 of them) from block.
    /// @param block the first block
    /// @param data 1 to 15 blocks of 16 bytes
    /// @param mode the write mode
    /// @return nothing, or the Error
    /// @see MFP_SL3_WriteBlock
    Result<void> plus_write(std::uint16_t block, ByteSpan data, std::uint8_t mode = 0xA1) {
        constexpr const char* call = "MFP_SL3_WriteBlock";
        if (data.size() % 16 != 0)
            return detail::failure(call, RCPL_InvalidParameter, "a MIFARE Plus write takes whole 16-byte blocks");
        if (auto e = detail::within(call, data.size(), 16, 15 * 16, "a MIFARE Plus write takes 1 to 15 blocks"))
            return std::unexpected(*e);
        std::uint8_t card = 0;
        std::uint16_t sam = 0;
        if (auto e = run(call, [&] {
                return MFP_SL3_WriteBlock(mode, block, static_cast<std::uint8_t>(data.size() / 16), data.data(), &card,
                                          &sam);
            }))
            return std::unexpected(*e);
        return pair_verdict(call, card, kPlusDone, sam);
    }

    // ---------------------------------------------------------- DESFire
    // The DESFire status is 0x9100 when the card did the work.

    /// Selects the application of the 3-byte identifier.
    /// @param aid 3 bytes
    /// @return nothing, or the Error
    /// @see DESFIRE_SelectApplication
    Result<void> desfire_select_application(ByteSpan aid) {
        constexpr const char* call = "DESFIRE_SelectApplication";
        if (auto e = detail::exact(call, aid, 3, "an application identifier takes 3 bytes")) return std::unexpected(*e);
        std::uint16_t status = 0;
        if (auto e = run(call, [&] { return DESFIRE_SelectApplication(aid.data(), &status); }))
            return std::unexpected(*e);
        return desfire_verdict(call, status);
    }
    /// The card's application identifiers, 3 bytes each.
    /// @return the identifiers, or the Error
    /// @see DESFIRE_GetApplicationIDs
    Result<std::vector<std::array<std::uint8_t, 3>>> desfire_application_ids() {
        constexpr const char* call = "DESFIRE_GetApplicationIDs";
        std::uint8_t length = 0, ids[256] = {};
        std::uint16_t status = 0;
        if (auto e = run(call, [&] { return DESFIRE_GetApplicationIDs(0, &length, &status, ids); }))
            return std::unexpected(*e);
        if (auto v = desfire_verdict(call, status); !v) return std::unexpected(v.error());
        // the length counts the two status bytes ahead of the identifiers
        const std::size_t bytes = length < 2 ? 0 : length - 2u;
        if (auto e = detail::reported(call, bytes, 253)) return std::unexpected(*e);
        if (bytes % 3 != 0)
            return detail::failure(call, RCPL_DataWrong, "the identifiers do not come in whole 3-byte units");
        std::vector<std::array<std::uint8_t, 3>> out(bytes / 3);
        for (std::size_t i = 0; i < out.size(); ++i) std::copy_n(ids + 3 * i, 3, out[i].begin());
        return out;
    }
    /// The file numbers of the selected application.
    /// @return the file numbers, or the Error
    /// @see DESFIRE_GetFileID
    Result<Bytes> desfire_file_ids() {
        constexpr const char* call = "DESFIRE_GetFileID";
        constexpr std::uint8_t kMostFiles = 32;  // an application holds at most 32 files
        std::uint8_t count = 0, ids[kMostFiles] = {};
        std::uint16_t status = 0;
        if (auto e = run(call, [&] { return DESFIRE_GetFileID(kMostFiles, &status, &count, ids); }))
            return std::unexpected(*e);
        if (auto v = desfire_verdict(call, status); !v) return std::unexpected(v.error());
        if (auto e = detail::reported(call, count, kMostFiles)) return std::unexpected(*e);
        return detail::bytes_of(ids, count);
    }
    /// length bytes (0: to the end of the file) of a data file from offset,
    /// in the communication mode given (0: plain).
    /// @param file_number the file
    /// @param offset the first byte
    /// @param length the bytes wanted; 0: to the end of the file
    /// @param comm_mode the communication mode
    /// @return the bytes read, or the Error
    /// @see DESFIRE_ReadData
    Result<Bytes> desfire_read_data(std::uint8_t file_number, std::uint16_t offset = 0, std::uint16_t length = 0,
                                    std::uint8_t comm_mode = 0) {
        constexpr const char* call = "DESFIRE_ReadData";
        std::uint16_t status = 0, read = 0;
        Bytes data(std::max<std::size_t>(length, CPL_FRAME_SIZE));
        if (auto e = run(call, [&] {
                return DESFIRE_ReadData(file_number, comm_mode, offset, length, &status, &read, data.data());
            }))
            return std::unexpected(*e);
        if (auto v = desfire_verdict(call, status); !v) return std::unexpected(v.error());
        if (auto e = detail::reported(call, read, data.size())) return std::unexpected(*e);
        data.resize(read);
        return data;
    }

    // ------------------------------------------------------- Ultralight
    // The tag status is 0 when the tag did the work.

    /// The 16 bytes (four pages) from page.
    /// @param page the first page
    /// @param read_param the read parameter
    /// @return the 16 bytes, or the Error
    /// @see MFUL_Read
    Result<Bytes> ultralight_read(std::uint8_t page, std::uint8_t read_param = 0) {
        constexpr const char* call = "MFUL_Read";
        std::uint8_t status = 0, length = 0;
        Bytes data(256);
        if (auto e = run(call, [&] { return MFUL_Read(page, read_param, &status, &length, data.data()); }))
            return std::unexpected(*e);
        if (status != kTagDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        if (auto e = detail::reported(call, length, 250)) return std::unexpected(*e);
        data.resize(length);
        return data;
    }
    /// Writes whole 4-byte pages (at most 248 bytes) from page.
    /// @param page the first page
    /// @param data whole 4-byte pages, at most 248 bytes
    /// @return nothing, or the Error
    /// @see MFUL_Write
    Result<void> ultralight_write(std::uint8_t page, ByteSpan data) {
        constexpr const char* call = "MFUL_Write";
        if (data.size() % 4 != 0)
            return detail::failure(call, RCPL_InvalidParameter, "an Ultralight write takes whole 4-byte pages");
        if (auto e = detail::within(call, data.size(), 4, 248, "an Ultralight write takes 4 to 248 bytes"))
            return std::unexpected(*e);
        std::uint8_t status = 0, length = 0, answer[256] = {};
        if (auto e = run(call, [&] {
                return MFUL_Write(page, static_cast<std::uint8_t>(data.size()), data.data(), &status, &length, answer);
            }))
            return std::unexpected(*e);
        if (status != kTagDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }
    /// An EV1 tag's password authentication with the 4-byte password: the
    /// tag's 2-byte PACK.
    /// @param password 4 bytes; never copied, never logged
    /// @return the 2-byte PACK, or the Error
    /// @see MFULEV1_PasswordAuthenticate
    Result<Bytes> ultralight_password_auth(ByteSpan password) {
        constexpr const char* call = "MFULEV1_PasswordAuthenticate";
        if (auto e = detail::exact(call, password, 4, "an EV1 password takes 4 bytes")) return std::unexpected(*e);
        std::uint8_t status = 0;
        Bytes pack(2);
        if (auto e = run(call, [&] { return MFULEV1_PasswordAuthenticate(password.data(), &status, pack.data()); }))
            return std::unexpected(*e);
        if (status != kTagDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return pack;
    }
    /// An EV1 counter (0 to 2): its 24-bit value.
    /// @param counter 0 to 2
    /// @return the value, or the Error
    /// @see MFULEV1_ReadCounter
    Result<std::uint32_t> ultralight_read_counter(std::uint8_t counter) {
        constexpr const char* call = "MFULEV1_ReadCounter";
        std::uint8_t status = 0;
        std::uint32_t value = 0;
        if (auto e = run(call, [&] { return MFULEV1_ReadCounter(counter, &status, &value); }))
            return std::unexpected(*e);
        if (status != kTagDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return value;
    }
    /// Adds amount (0 to 0xFFFFFF) to an EV1 counter.
    /// @param counter 0 to 2
    /// @param amount 0 to 0xFFFFFF
    /// @return nothing, or the Error
    /// @see MFULEV1_IncrementCounter
    Result<void> ultralight_increment_counter(std::uint8_t counter, std::uint32_t amount) {
        constexpr const char* call = "MFULEV1_IncrementCounter";
        if (amount > kMost24Bits)
            return detail::failure(call, RCPL_InvalidParameter, "a counter increment is at most 0xFFFFFF");
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return MFULEV1_IncrementCounter(counter, amount, &status); }))
            return std::unexpected(*e);
        if (status != kTagDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }

    // ---------------------------------------------------- memory tickets
    // The ticket status is 0 when the ticket did the work.

    /// The 2-byte serial numbers of the tickets in the field.
    /// @return the serial numbers, or the Error
    /// @see VLT9x_List
    Result<std::vector<std::array<std::uint8_t, 2>>> ticket_list() {
        constexpr const char* call = "VLT9B_List";
        std::uint8_t count = 0, serials[250] = {}, status = 0;
        if (auto e = run(call, [&] { return VLT9B_List(0, &count, serials, &status); })) return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        if (auto e = detail::reported(call, 2u * count, sizeof serials)) return std::unexpected(*e);
        std::vector<std::array<std::uint8_t, 2>> out(count);
        for (std::size_t i = 0; i < out.size(); ++i) std::copy_n(serials + 2 * i, 2, out[i].begin());
        return out;
    }
    /// Selects the listed ticket of the 2-byte serial number.
    /// @param serial 2 bytes
    /// @return nothing, or the Error
    /// @see VLT9x_Select
    Result<void> ticket_select(ByteSpan serial) {
        constexpr const char* call = "VLT9B_Select";
        if (auto e = detail::exact(call, serial, 2, "a ticket serial number takes 2 bytes")) return std::unexpected(*e);
        std::uint8_t read[251] = {}, status = 0;
        if (auto e = run(call, [&] { return VLT9B_Select(serial.data(), read, &status); })) return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }
    /// count (1 to 250) bytes of the selected ticket from address.
    /// @param address the first address
    /// @param count 1 to 250
    /// @return the bytes, or the Error
    /// @see VLT9x_Read
    Result<Bytes> ticket_read(std::uint8_t address, std::size_t count) {
        constexpr const char* call = "VLT9B_Read";
        if (auto e = detail::within(call, count, 1, 250, "a ticket read takes 1 to 250 bytes"))
            return std::unexpected(*e);
        Bytes data(251);
        std::uint8_t status = 0;
        if (auto e = run(call, [&] {
                return VLT9B_Read(address, static_cast<std::uint8_t>(count), data.data(), &status);
            }))
            return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        data.resize(count);
        return data;
    }
    /// Writes 1 to 250 bytes to the selected ticket: the bytes it then holds.
    /// @param address the first address
    /// @param data 1 to 250 bytes
    /// @return the bytes the ticket then holds, or the Error
    /// @see VLT9x_Update
    Result<Bytes> ticket_update(std::uint8_t address, ByteSpan data) {
        constexpr const char* call = "VLT9B_Update";
        if (auto e = detail::within(call, data.size(), 1, 250, "a ticket update takes 1 to 250 bytes"))
            return std::unexpected(*e);
        Bytes held(251);
        std::uint8_t status = 0;
        if (auto e = run(call, [&] {
                return VLT9B_Update(address, static_cast<std::uint8_t>(data.size()), data.data(), held.data(), &status);
            }))
            return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        held.resize(data.size());
        return held;
    }
    /// Halts the selected ticket.
    /// @return nothing, or the Error
    /// @see VLT9x_Halt
    Result<void> ticket_halt() {
        constexpr const char* call = "VLT9B_Halt";
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return VLT9B_Halt(0, &status); })) return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }

    // ----------------------------------------------------------- SRx
    /// Activates the SRx ticket in the field: its chip type, the layout its
    /// blocks follow (0: 2-byte blocks, 1 and 2: 4-byte blocks).
    /// @return the chip type, or the Error
    /// @see SRX_Active
    Result<std::uint8_t> srx_activate() {
        constexpr const char* call = "SRX_Active";
        std::uint8_t status = 0, chip = 0, data[254] = {};
        if (auto e = run(call, [&] { return SRX_Active(&status, &chip, data); })) return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return chip;
    }
    /// count blocks from block, in the layout of chip_type.
    /// @param block the first block
    /// @param count the blocks wanted
    /// @param chip_type the layout
    /// @return the blocks, or the Error
    /// @see SRX_ReadBlock
    Result<Bytes> srx_read_blocks(std::uint8_t block, std::size_t count, std::uint8_t chip_type) {
        constexpr const char* call = "SRX_ReadBlock";
        if (auto e = detail::within(call, count, 1, 255, "an SRx read takes 1 to 255 blocks")) return std::unexpected(*e);
        std::uint8_t counted = 0, status = 0;
        Bytes data(256);
        if (auto e = run(call, [&] {
                return SRX_ReadBlock(block, static_cast<std::uint8_t>(count), chip_type, &counted, &status,
                                     data.data());
            }))
            return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        // the count holds the status byte ahead of the data
        const std::size_t bytes = counted == 0 ? 0 : counted - 1u;
        if (auto e = detail::reported(call, bytes, 254)) return std::unexpected(*e);
        data.resize(bytes);
        return data;
    }
    /// Writes whole blocks (2 bytes for chip type 0, else 4; at most 250
    /// bytes) from block.
    /// @param block the first block
    /// @param data whole blocks
    /// @param chip_type the layout
    /// @return nothing, or the Error
    /// @see SRX_WriteBlock
    Result<void> srx_write_blocks(std::uint8_t block, ByteSpan data, std::uint8_t chip_type) {
        constexpr const char* call = "SRX_WriteBlock";
        const std::size_t size = chip_type == 0 ? 2 : 4;
        if (data.size() % size != 0)
            return detail::failure(call, RCPL_InvalidParameter, "an SRx write takes whole blocks of its chip type");
        if (auto e = detail::within(call, data.size(), 1, 250, "an SRx write takes 1 to 250 bytes"))
            return std::unexpected(*e);
        std::uint8_t counted = 0, status = 0, answer[256] = {};
        if (auto e = run(call, [&] {
                return SRX_WriteBlock(block, static_cast<std::uint8_t>(data.size() / size), data.data(), chip_type,
                                      &counted, &status, answer);
            }))
            return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }
    /// Releases the SRx ticket.
    /// @return nothing, or the Error
    /// @see SRX_Release
    Result<void> srx_release() {
        constexpr const char* call = "SRX_Release";
        std::uint8_t status = 0;
        if (auto e = run(call, [&] { return SRX_Release(0, &status); })) return std::unexpected(*e);
        if (status != kTicketDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }

    // ----------------------------------------------------------- EMVCo
    /// One operation of the coupler's EMVCo terminal with up to 8 parameter
    /// bytes: its answer. A status other than 0 is a refusal.
    /// @param operation the operation code
    /// @param parameters 0 to 8 bytes
    /// @return the answer, or the Error
    /// @see EMVCo_Contactless
    Result<Bytes> emv(std::uint8_t operation, ByteSpan parameters = {}) {
        constexpr const char* call = "EMVCo_Contactless";
        if (auto e = detail::within(call, parameters.size(), 0, 8, "EMVCo parameters take at most 8 bytes"))
            return std::unexpected(*e);
        std::array<std::uint8_t, 8> padded{};
        std::copy(parameters.begin(), parameters.end(), padded.begin());
        std::uint8_t status = 0, length = 0;
        Bytes answer(256);
        if (auto e = run(call, [&] { return EMVCo_Contactless(operation, padded.data(), &status, &length, answer.data()); }))
            return std::unexpected(*e);
        if (status != kEmvDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        answer.resize(length);
        return answer;
    }

    // ------------------------------------------------------- raw frames

    /// A ready-built frame in the coupler's current CRC and RS-485 modes:
    /// number 1 (version request), 3 (start search), 4 (card end), 5, 14
    /// (antenna off).
    /// @param number the frame's number
    /// @return the frame, or the Error
    /// @see CPL_GetCommand
    Result<Bytes> ready_frame(std::uint32_t number) {
        constexpr const char* call = "CPL_GetCommand";
        Bytes frame(CPL_FRAME_SIZE);
        std::uint32_t length = 0;
        if (auto e = run(call, [&] { return CPL_GetCommand(number, frame.data(), &length); }))
            return std::unexpected(*e);
        if (auto e = detail::reported(call, length, frame.size())) return std::unexpected(*e);
        frame.resize(length);
        return frame;
    }
    /// Sends a frame the caller built (CRC and RS-485 prefix included, see
    /// ready_frame and CPL_AddCRC) and reads one checked reply.
    /// @param frame 1 to 600 bytes
    /// @param timeout the reply wait, 0 to 2^31 - 1 ms
    /// @return the reply, or the Error
    /// @see CPL_SendReceive
    Result<Bytes> send_receive(ByteSpan frame, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        constexpr const char* call = "CPL_SendReceive";
        if (auto e = detail::milliseconds(call, timeout)) return std::unexpected(*e);
        if (auto e = detail::within(call, frame.size(), 1, CPL_FRAME_SIZE, "a frame takes 1 to 600 bytes"))
            return std::unexpected(*e);
        Bytes reply(CPL_FRAME_SIZE);
        std::uint32_t length = 0;
        if (auto e = run(call, [&] {
                return CPL_SendReceive(static_cast<std::int32_t>(timeout.count()), frame.data(),
                                       static_cast<std::uint32_t>(frame.size()), reply.data(), &length);
            }))
            return std::unexpected(*e);
        if (auto e = detail::reported(call, length, reply.size())) return std::unexpected(*e);
        reply.resize(length);
        return reply;
    }

private:
    static constexpr std::size_t kShortApdu = 250;
    static constexpr std::size_t kLongApdu = 589;
    static constexpr std::uint32_t kMost24Bits = 0xFFFFFF;

    explicit Coupler(tavcpl_coupler* handle) noexcept : handle_(handle) {}

    // Runs one flat call with this coupler bound: nothing when it returned
    // RCPL_Ok, else its error. A Coupler without a coupler calls nothing,
    // since binding null would send the call to the default coupler.
    template <class Flat>
    std::optional<Error> run(const char* call, Flat&& flat) {
        if (!handle_) return Error{RCPL_OpenCOMError, call, std::nullopt, "this Coupler holds no coupler (moved from)"};
        ResultCode rc;
        {
            Binding bound(handle_);
            rc = flat();
        }
        if (rc != RCPL_Ok) return Error{rc, call, std::nullopt, nullptr};
        return std::nullopt;
    }
    template <class Flat>
    Result<void> done(const char* call, Flat&& flat) {
        if (auto e = run(call, std::forward<Flat>(flat))) return std::unexpected(*e);
        return {};
    }

    // A hunt's outcome: no card is no error.
    template <class Flat>
    Result<std::optional<Card>> found(const char* call, Flat&& flat) {
        std::uint8_t com = CPL_COM_NO_CARD;
        std::uint32_t length = 0;
        std::uint8_t atr[256] = {};
        if (auto e = run(call, [&] { return flat(&com, &length, atr); })) {
            if (e->code == RCPL_CardNotFound) return std::optional<Card>();
            return std::unexpected(*e);
        }
        if (com == CPL_COM_NO_CARD) return std::optional<Card>();
        if (auto e = detail::reported(call, length, 255)) return std::unexpected(*e);
        return std::optional<Card>(Card{com, detail::bytes_of(atr, length)});
    }

    static AccessRecord file(std::uint8_t sid) noexcept {
        AccessRecord access{};
        access.SID = sid;
        return access;
    }
    static Status calypso_status(const std::array<std::uint8_t, 3>& s) noexcept {
        return Status{static_cast<std::uint32_t>(s[0]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[2], 3,
                      std::nullopt};
    }
    template <class Flat>
    Result<std::uint32_t> calypso_counter(const char* call, Flat flat, std::uint8_t sid, std::uint8_t counter,
                                          std::uint32_t value) {
        // the export sends the low 24 bits: a larger value would be cut
        if (value > kMost24Bits) return detail::failure(call, RCPL_InvalidParameter, "a counter change is at most 0xFFFFFF");
        std::uint32_t now = 0;
        std::array<std::uint8_t, 3> status{};
        if (auto e = run(call, [&] { return flat(file(sid), counter, value, &now, status.data()); }))
            return std::unexpected(*e);
        if (status != kCalypsoDone) return detail::refusal(call, calypso_status(status));
        return now;
    }
    static Result<void> mifare_verdict(const char* call, std::uint8_t status) {
        if (status != kMifareDone) return detail::refusal(call, Status{status, 1, std::nullopt});
        return {};
    }
    static Result<void> desfire_verdict(const char* call, std::uint16_t status) {
        if (status != kDesfireDone) return detail::refusal(call, Status{status, 2, std::nullopt});
        return {};
    }
    static Result<void> pair_verdict(const char* call, std::uint8_t card, std::uint8_t card_done, std::uint16_t sam) {
        if (card != card_done || sam != kSamDone) return detail::refusal(call, Status{card, 1, sam});
        return {};
    }

    tavcpl_coupler* handle_ = nullptr;
};

}  // namespace tavcpl

#endif  // TAVCPL_HPP
