// The export table: every name of api/tavcpl.def has a row here, and the
// fuzzer refuses to start while one is missing. A new export is one row:
// its name and the sizes of its buffers as the header documents them.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <string>

#include "link/session.h"
#include "platform/platform.h"
#include "row.h"
#include "tavcpl.h"

namespace fuzz {

// Computes a buffer size from the small language of the table's size strings. A plain expression
// is a sum of products whose factors are decimal numbers or aN, the value of ints[N]. A trailing
// |V gives the result to use when the sum is zero, and aK=V?E1:E2 picks one of two expressions.
// For example a1*4 with ints[1] = 5 gives 20.
uint64_t evaluate(const std::string& text, const uint64_t* ints, size_t count) {
    // A dash stands for exactly one element, the usual size of a single output value such as a
    // length or a status word.
    if (text == "-") return 1;
    auto factor = [&](const std::string& f) -> uint64_t {
        if (f.size() > 1 && f[0] == 'a') {
            // The number after the letter is an index into ints. An index past the end reads as 0
            // instead of reaching outside the array, so a size built on it becomes 0 or its |V
            // value.
            size_t k = std::strtoul(f.c_str() + 1, nullptr, 10);
            return k < count ? ints[k] : 0;
        }
        // Text that does not start with digits parses as 0, so an empty factor makes its whole
        // product 0.
        return std::strtoull(f.c_str(), nullptr, 10);
    };
    // aK=V?E1:E2
    size_t q = text.find('?');
    // The conditional is split off before anything else because each branch is an expression of
    // its own, with its own sum and its own |V part.
    if (q != std::string::npos) {
        size_t eq = text.find('=');
        // The first colon after the question mark ends the first branch. A further conditional can
        // therefore stand in the second branch only, where the recursion takes the whole rest of
        // the text.
        size_t colon = text.find(':', q);
        // Both sides are compared as single factors and without the cap used in products. With
        // a3=0?a1*2:a1*4 and ints[1] = 5, a zero in ints[3] gives 10 and any other value gives 20.
        bool same = factor(text.substr(0, eq)) == factor(text.substr(eq + 1, q - eq - 1));
        return same ? evaluate(text.substr(q + 1, colon - q - 1), ints, count)
                    : evaluate(text.substr(colon + 1), ints, count);
    }
    // body becomes the part before the bar, so that the parsing of sums below never meets it.
    std::string body = text;
    uint64_t whenZero = 0;
    bool hasZero = false;
    size_t bar = text.find('|');
    if (bar != std::string::npos) {
        body = text.substr(0, bar);
        // The value after the bar is a plain number, not an expression, and the cap on factors
        // does not apply to it.
        whenZero = std::strtoull(text.c_str() + bar + 1, nullptr, 10);
        hasZero = true;
    }
    uint64_t sum = 0;
    size_t start = 0;
    // The loop ends at the last term, where no further plus is found. The comparison lets an empty
    // body through once, which adds a product of 0.
    while (start <= body.size()) {
        size_t plus = body.find('+', start);
        std::string term = body.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        uint64_t product = 1;
        size_t s = 0;
        while (s <= term.size()) {
            size_t star = term.find('*', s);
            // Each factor is capped on its own before it is multiplied, literals included, so one
            // huge argument cannot blow up the product. The finished product and the sum are not
            // capped again.
            product *= std::min<uint64_t>(factor(term.substr(s, star == std::string::npos ? std::string::npos : star - s)),
                                          kCountMax);
            if (star == std::string::npos) break;
            s = star + 1;
        }
        sum += product;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // The replacement applies to the total, not to single terms. For a3*a4|587 the values 10 and 2
    // give 20, while a zero in either of them gives 587.
    return hasZero && sum == 0 ? whenZero : sum;
}

// Returns a mask of the arguments that decide a buffer size: bit N is set when aN occurs in any of
// the size texts. Arguments used only in a condition count as well, so a3=0?a1*2:a1*4 sets bits 3
// and 1, which is 10. Indices have to stay below 64, the width of the mask.
uint64_t sizing_arguments(const std::vector<Extent>& extents) {
    uint64_t bits = 0;
    // Only the size text is scanned. Labels and the names after a less-than sign are held in other
    // fields, so letters in them cannot be taken for arguments.
    for (const Extent& e : extents)
        for (size_t i = 0; i + 1 < e.text.size(); ++i)
            if (e.text[i] == 'a' && std::isdigit(static_cast<unsigned char>(e.text[i + 1])))
                bits |= uint64_t(1) << std::strtoul(e.text.c_str() + i + 1, nullptr, 10);
    return bits;
}

// Splits a row's size string into one Extent per buffer, in the order written. Words are separated
// by blanks and read label:size, with an optional <other naming the buffer whose length this one
// reports. From replyLength:-<reply come the label replyLength, the size text - and the measured
// label reply. A malformed row stops the process, since it is an error in the table and not in the
// fuzzed input.
std::vector<Extent> parse_extents(const char* name, const char* sizes, size_t pointers) {
    std::vector<Extent> out;
    const char* p = sizes;
    while (*p) {
        while (*p == ' ') ++p;
        // Blanks at the end of the string would otherwise produce an empty word, which fails the
        // label check below and aborts.
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        std::string word(p, end);
        // The first colon ends the label. Later ones belong to a conditional size, so
        // Data:a4=8?48:240 keeps a4=8?48:240 as its text.
        size_t colon = word.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "fuzz row %s: \"%s\" has no label\n", name, word.c_str());
            std::abort();
        }
        std::string text = word.substr(colon + 1);
        std::string measures;
        // The size ends at the less-than sign, so evaluate is never handed the name that follows
        // it.
        const size_t lt = text.find('<');
        if (lt != std::string::npos) {
            measures = text.substr(lt + 1);
            text = text.substr(0, lt);
        }
        out.push_back(Extent{word.substr(0, colon), text, measures});
        p = end;
    }
    // Each pointer needs exactly one size, an empty string standing for no pointers at all.
    // Extents are later matched to buffers by position, so a forgotten entry would shift every
    // size after it.
    if (out.size() != pointers) {
        std::fprintf(stderr, "fuzz row %s: %zu buffer sizes for %zu pointers\n", name, out.size(), pointers);
        std::abort();
    }
    return out;
}

// Checks the lengths a call handed back. An extent that names another one holds a length, which
// may exceed neither the elements of the buffer it describes nor the number of bytes that arrived.
// Extents and b.given run in parallel by index, and the label is used only to find the measured
// buffer.
void check_lengths(const std::string& row, const std::vector<Extent>& extents, const Buffers& b) {
    for (size_t i = 0; i < extents.size() && i < b.given.size(); ++i) {
        const Extent& e = extents[i];
        // Extents that measure nothing are passed over, and so is a length whose pointer was null,
        // as there is no block to read.
        if (e.measures.empty() || !b.given[i].block) continue;
        // The length starts at zero because a one or two byte length fills only part of it. On a
        // little-endian host those are the low bytes, so the value comes out right for each width
        // up to eight bytes.
        uint64_t length = 0;
        std::memcpy(&length, b.given[i].block, std::min<size_t>(b.given[i].elementSize, sizeof length));
        bool measured = false;
        for (size_t j = 0; j < extents.size() && j < b.given.size(); ++j) {
            // A measured buffer that was passed as null has no capacity to compare with, so it
            // leaves measured false and the second check is skipped too.
            if (extents[j].label != e.measures || !b.given[j].block) continue;
            measured = true;
            // The comparison is in elements, not bytes, and a buffer filled exactly is accepted:
            // for a buffer of 250 elements, 250 passes and 251 is a finding.
            if (length > b.given[j].elements)
                finding(row, e.label + " " + std::to_string(length) + " is longer than " + e.measures + "'s " +
                                 std::to_string(b.given[j].elements));
        }
        // a length is written with what it measures
        if (!measured) continue;
        // This bound catches a length that fits its buffer but cannot be backed by data, for
        // example 200 reported after only 20 bytes came in.
        if (length > arrived())
            finding(row, e.label + " " + std::to_string(length) + " is more than the " + std::to_string(arrived()) +
                             " bytes that arrived");
    }
}

namespace {

// The frame: length bytes and the 3 the header asks room for.
int64_t add_crc(CallContext& ctx) {
    // The length is drawn as 16 bits although the call takes a pointer to 32, so it starts between
    // 0 and 65535.
    uint32_t length = ctx.args.argument<uint16_t>();
    uint32_t* lengthOut = new uint32_t(length);
    size_t size = std::min<size_t>(length, kCountMax) + 3;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size]);
    ctx.args.fill(frame.get(), size);
    // The extra byte is consumed only when nulls are enabled, and one value in 256 then selects a
    // null frame. It is read after the fill, so it does not shift the frame's contents.
    bool null = ctx.nulls && ctx.args.byte() == 0;
    const int64_t rc = CPL_AddCRC(null ? nullptr : frame.get(), lengthOut);
    delete lengthOut;
    return rc;
}

// The sector data in a buffer of 240 bytes, of which the call may write only
// as many as the Type it hands back promises: 48 for a 1K card, 240 for a 4K
// card, none for another type (the bytes after those are marked, and must
// stay so); a caller that knows its card is a 1K card gives 48.
int64_t read_sector_data(CallContext& ctx) {
    // The mark is also the starting value of status and type. A write of this very value into the
    // data cannot be told from no write.
    constexpr uint8_t kMark = 0xA5;
    // The three values are drawn in separate declarators, which are evaluated from left to right.
    // Drawn inside the call's argument list, their order would be unspecified and the same input
    // could mean different calls.
    const uint8_t keyType = ctx.args.argument<uint8_t>(), sector = ctx.args.argument<uint8_t>(),
                  keyIndex = ctx.args.argument<uint8_t>();
    auto status = std::make_unique<uint8_t>(kMark);
    // If the call leaves the type alone it still holds the mark, which is no known card type, so
    // nothing is promised and any changed data byte is reported.
    auto type = std::make_unique<uint8_t>(kMark);
    auto serial = std::make_unique<uint8_t[]>(4);
    auto data = std::make_unique<uint8_t[]>(240);
    std::memset(data.get(), kMark, 240);
    const int64_t rc = MIFARE_ReadSectorData(keyType, sector, keyIndex, status.get(), type.get(), serial.get(), data.get());
    // The promise is taken from the type as it stands after the call, whatever the return code.
    // Type 0x08 allows bytes 0 to 47, so a change at byte 48 is the first one reported.
    const size_t promised = *type == 0x08 ? 48 : (*type == 0x18 || *type == 0x38) ? 240 : 0;
    // With 240 bytes promised the loop has nothing to look at, because the promise then covers the
    // whole block.
    for (size_t i = promised; i < 240; ++i)
        if (data[i] != kMark)
            finding("MIFARE_ReadSectorData", "byte " + std::to_string(i) + " written for Type " + std::to_string(*type));
    return rc;
}

// A port that cannot be there: the open closes the fuzzer's link and fails.
int64_t open_port(CallContext& ctx) {
    // With nulls enabled one byte decides between the null name and the fixed path, so the input
    // never supplies a port name of its own.
    bool null = ctx.nulls && ctx.args.byte() == 0;
    return CPL_Open(null ? nullptr : "/nonexistent/tavcpl-fuzz/port");
}

// A coupler of its own for one call of the table, bound around it and freed:
// the handles are the library's own, so only their use is fuzzed (a made-up
// handle is undefined), with the call's bytes choosing which call runs on it.
int64_t on_a_coupler_of_its_own(CallContext& ctx) {
    // The remainder keeps the index inside the table for any byte. Calling rows() here is fine
    // because the table is already complete when one of its rows runs.
    const size_t index = ctx.args.byte() % rows().size();
    tavcpl_coupler* coupler = tavcpl_coupler_new();
    // The coupler bound before is remembered, so that it can be bound again before the new one is
    // freed.
    tavcpl_coupler* previous = tavcpl_use(coupler);
    // its log goes where the default coupler's goes: nowhere
    const std::string log = tavcpl::platform::log_path(tavcpl::session().log);
    // The link is placed before the row runs, so that a log line written by the row already finds
    // it. A failure is printed but does not stop the run.
    if (symlink("/dev/null", log.c_str()) != 0) std::perror("symlink");
    // This value stays when the chosen row is not run, so the skipped case is not mistaken for a
    // result of the library.
    int64_t rc = kNoResult;
    // Rows whose names begin with tavcpl_ are left out. The handle rows among them lead back to
    // this function, so running them could recurse and nest couplers.
    if (rows()[index].name.rfind("tavcpl_", 0) != 0) rc = rows()[index].call(ctx);
    // a call whose garbage may pass (a raw exchange) answers for itself, not
    // for the handle row it ran under
    if (rows()[index].takesGarbage) rc = kNoResult;
    (void)tavcpl_use(previous);
    // The free comes after the previous coupler is bound again, so the handle is no longer the one
    // in use when it goes away.
    tavcpl_coupler_free(coupler);
    ::unlink(log.c_str());
    // Freeing null and binding null are exercised on each run, whichever row was chosen.
    tavcpl_coupler_free(nullptr);
    (void)tavcpl_use(nullptr);
    return rc;
}

// The system's devices are never reached from the fuzzer: no serial port,
// no input device, no notification; two instance ids to compare against.
std::vector<tavcpl::platform::SerialDevice> no_ports() { return {}; }
// Always succeeds with the same two ids, one in the form of a Windows USB instance id and one a
// Linux sysfs path, so runs do not depend on the machine's devices.
bool two_ids(std::vector<std::string>& ids) {
    ids = {"USB\\VID_7A5C&PID_0108\\FUZZ", "/sys/devices/pci0000:00/usb1/1-1"};
    return true;
}
// There is no watch object at all, and the two functions below ignore the pointer they are given.
tavcpl::platform::DeviceWatch* no_watch() { return nullptr; }
// Reports no event at once. The time argument is ignored, so this function never waits.
bool no_event(tavcpl::platform::DeviceWatch*, tavcpl::platform::DeviceEvent, uint32_t) { return false; }
void no_close(tavcpl::platform::DeviceWatch*) {}
std::vector<tavcpl::platform::InputDevice> no_inputs() { return {}; }
// The table lives as long as the program, which matters because set_device_source is given its
// address and not a copy.
const tavcpl::platform::DeviceSource kNoDevices = {no_ports, two_ids, no_watch, no_event, no_close, no_inputs};

// Puts the empty device source in place for the length of a scope, early returns included.
struct NoDevices {
    NoDevices() { tavcpl::platform::set_device_source(&kNoDevices); }
    // The end of the scope sets null and not the source that was there before. Scopes must
    // therefore not be nested: the end of an inner one would lift the replacement while the outer
    // one still relies on it.
    ~NoDevices() { tavcpl::platform::set_device_source(nullptr); }
};

// Wraps a row's call so that it runs with the empty device source. Only the call is replaced and
// the row's other fields pass through, so this can be combined with takes_garbage in one entry.
Row without_devices(Row r) {
    // The old call is moved into the lambda before the new one is assigned. A lambda that went
    // through r.call instead would refer to a local row that is gone once this function returns.
    r.call = [call = std::move(r.call)](CallContext& ctx) {
        // The guard is destroyed after the returned value has been computed, so the whole call
        // runs under the replacement.
        NoDevices devices;
        return call(ctx);
    };
    return r;
}

// A text of up to 63 argument bytes with its terminating zero, or null.
struct Text {
    std::string s;
    bool null;
    // The choice of null comes first, but the length and the characters are consumed in either
    // case. A null text thus takes the same bytes from the input as a real one.
    explicit Text(CallContext& ctx) : null(ctx.nulls && ctx.args.byte() == 0) {
        // The remainder gives 0 to 63 characters: a byte of 200 makes a text of 8.
        size_t n = ctx.args.byte() % 64;
        // A zero byte may land inside the text, and a callee that reads it as a C string then sees
        // only the part before it.
        for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(ctx.args.byte()));
    }
    // The pointer belongs to this object, so the Text has to outlive the call it is passed to.
    const char* get() const { return null ? nullptr : s.c_str(); }
};

}  // namespace

// The table is built on the first call and the same object is returned from then on, so references
// and indices into it stay valid. The sizes in an entry must follow the order of the function's
// pointer parameters, which is why CPL_SearchCard and CPL_SearchCardExt list theirs differently. A
// size too large for what the header grants would hide an overrun, and one too small would report
// a correct call.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        Row{"CPL_AddCRC", add_crc},
        Row{"CPL_Open", open_port},
        Row{"tavcpl_coupler_new", on_a_coupler_of_its_own},
        Row{"tavcpl_use", on_a_coupler_of_its_own},
        Row{"tavcpl_coupler_free", on_a_coupler_of_its_own},
        R(tavcpl_port_name, "name:a1"),
        R(tavcpl_result_name, ""),
        without_devices(R(tavcpl_serial_port, "info:-")),
        R(CPL_DesactiveCRC, "version:255"),
        R(CPL_SendReceive, "frame:a2 reply:600 replyLength:-<reply"),
        takes_garbage(R(CPL_SendCOM, "data:a1")),
        reads_unasked(takes_garbage(R(CPL_ReceiveCOM, "buffer:a1"))),
        R(CPL_GetPCSCNumDevices, "count:-"),
        R(CPL_GetPCSCDeviceName, "name:260"),
        R(CPL_Close, ""),
        R(CPL_VersionCPL, "version:255"),
        R(CPL_VersionDLL, "text:41"),
        R(CPL_ChangeDLLSpeed, ""),
        R(CPL_SetTimings, ""),
        R(CPL_ChangeRS485Address, ""),
        R(CPL_SearchCard, "com:1 atrLength:-<atr atr:255"),
        R(CPL_SearchCardExt, "search:- com:1 atrLength:-<atr atr:255"),
        R(CPL_CardConfig, ""),
        R(CPL_CardStartSearch, ""),
        reads_unasked(R(CPL_CardFound, "atr:255 atrLength:-<atr")),
        R(CPL_CardStopSearch, ""),
        R(CPL_CardEnd, ""),
        R(CPL_AntennaOFF, ""),
        R(CPL_GetCommand, "frame:13 length:-"),
        R(CPL_ISOCommand, "apdu:a1 answer:255 answerLength:-<answer"),
        R(CPL_ISOCommandExt, "apdu:a0+a1*256 status:1 answerLengthLow:1 answerLengthHigh:1 answer:589"),
        R(CPL_TransparentCommand, "bufIn:a1 status:1 lnOut:-<bufOut bufOut:255"),
        R(CPL_TransparentCommandConfig, "configISO:1 configAddCRC:1 configCheckCRC:1 configField:1"),
        R(CPL_TransparentCommandConfigExt, "configISO:1 configAddCRC:1 configCheckCRC:1 configSendFlag:1 configReceiveFlag:1 configSendBits:1 configSendMode:1 configField:1 configExtWord:-"),
        R(CPL_SelectCID, "status:1"),
        R(CPL_SelectDIV, "div:4 status:1"),
        R(CPL_EHP_PARAMS, ""),
        R(CPL_EHP_PARAMS_EXT, "extData:a7"),
        R(CPL_SelectSAM, ""),
        R(CPL_ResetSAM, "atr:255 atrLength:-<atr"),
        R(CPL_ResetSAMExt, "atrLength:-<atr atr:255"),
        R(CPL_ISOCommandSAM, "apdu:a1 answer:255 answerLength:-<answer"),
        R(CPL_ISOCommandSAMExt, "apdu:a1 answerLength:-<answer answer:255"),
        R(CPL_ISOCommandContact, "bufIn:a1 bufOut:255 lnOut:-<bufOut"),
        R(CPL_SetSAMBaudratePPS, "status:-"),
        R(CPL_WriteSAMNumber, "status:1"),
        R(CPL_Switch_Led_Buz, ""),
        R(CPL_ReadConfigEeprom, "status:1 value:1"),
        R(CPL_WriteConfigEeprom, "status:1"),
        R(SelectFile, "path:a2 response:250 status:3"),
        R(StatusFile, "path:a2 response:250 status:3"),
        R(ReadRecord, "data:250 status:3"),
        R(UpdateRecord, "data:a2 status:3"),
        R(WriteRecord, "data:a2 status:3"),
        R(AppendRecord, "data:a2 status:3"),
        R(Invalidate, "status:3"),
        R(Rehabilitate, "status:3"),
        R(Lock_Unlock, "status:3"),
        R(OpenSession, "result:- status:3"),
        R(OpenSessionExt, "extByte:1 result:- status:3"),
        R(CloseSession, "closingData:250 closingLength:-<closingData status:3"),
        R(AbortSecuredSession, "status:3"),
        R(CalypsoRev3_GetMode, "rev3Mode:1"),
        R(CalypsoRev3_SetMode, ""),
        R(Increase, "newValue:- status:3"),
        R(Decrease, "newValue:- status:3"),
        R(IncreaseLG, "longValue:8 status:3 newValue:-"),
        R(DecreaseLG, "longValue:8 status:3 newValue:-"),
        R(MultiIncrease, "entries:a1*4 results:250 status:3"),
        R(MultiDecrease, "entries:a1*4 results:250 status:3"),
        R(Purchase_LQ62, "data:7 extraData:6 status:3"),
        R(CancelPurchase_LQ62, "data:7 extraData:6 status:3"),
        R(ReloadEP_LQ62, "data:5 extraData:5 status:3"),
        R(GetEPStatus_LQ62, "balance:- purseData:22 status:3"),
        R(VerifyPIN, "pin:4 status:3"),
        R(ChangePIN, "oldPin:4 newPin:4 status:3"),
        R(PINStatus, "status:3"),
        R(ChangeKey, "status:3"),
        R(CheckCertificate, "buffer:a2 certificate:a4 certStatus:1"),
        R(GiveCertificate, "buffer:a2 certificate:252 certStatus:1"),
        R(LQ62_SelectFile, "path:a2 response:250 status:3"),
        R(LQ62_StatusFile, "path:a2 response:250 status:3"),
        R(LQ62_ReadRecord, "data:250 status:3"),
        R(LQ62_UpdateRecord, "data:a3 status:3"),
        R(LQ62_WriteRecord, "data:a3 status:3"),
        R(LQ62_AppendRecord, "data:a3 status:3"),
        R(LQ62_Invalidate, "status:3"),
        R(LQ62_Rehabilitate, "status:3"),
        R(LQ62_OpenSession, "result:- status:3"),
        R(LQ62_OpenSessionExt, "status:3 result:- extByte:1"),
        R(LQ62_CloseSession, "closingData:250 closingLength:-<closingData status:3"),
        R(LQ62_CloseSessionExt, "status:3 closingLength:-<closingData closingData:250"),
        R(LQ62_AbortSecuredSession, "status:3"),
        R(LQ62_Increase, "newValue:- status:3"),
        R(LQ62_Decrease, "newValue:- status:3"),
        R(LQ62_Purchase, "data:7 extraData:6 status:3"),
        R(LQ62_CancelPurchase, "data:7 extraData:6 status:3"),
        R(LQ62_ReloadEP, "data:5 extraData:5 status:3"),
        R(LQ62_GetEPStatus, "balance:- purseData:22 status:3"),
        R(LQ62_VerifyPIN, "pin:4 status:3"),
        R(LQ62_VerifyPINExt, "pin:4 status:3"),
        R(LQ62_ChangePIN, "oldPin:4 newPin:4 status:3"),
        R(LQ62_ChangePINExt, "oldPin:4 newPin:4 status:3"),
        R(LQ62_ChangeKey, "status:3"),
        R(LQ62_ChangeKeyExt, "status:3"),
        R(LQ62_SelectISOApplication, "aid:a1 status:3 applicationInfo:25"),
        R(BRVK_SelectFile, "path:a2 response:250 status:3"),
        R(BRVK_ReadRecord, "data:250 status:3"),
        R(BRVK_UpdateRecord, "data:a3 status:3"),
        R(BRVK_WriteRecord, "data:a3 status:3"),
        R(BRVK_AppendRecord, "data:a3 status:3"),
        R(BRVK_Invalidate, "status:3"),
        R(BRVK_Rehabilitate, "status:3"),
        R(BRVK_OpenSession, "result:- status:3"),
        R(BRVK_CloseSession, "closingData:250 closingLength:-<closingData status:3"),
        R(BRVK_AbortSecuredSession, "status:3"),
        R(BRVK_Increase, "newValue:- status:3"),
        R(BRVK_Decrease, "newValue:- status:3"),
        R(BRVK_VerifyPIN, "pin:4 status:3"),
        R(BRVK_ChangePIN, "oldPin:4 newPin:4 status:3"),
        R(MIFARE_Detect, "Status:1 Type:1 NumSerie:4"),
        R(MIFARE_Halt, ""),
        R(MIFARE_Select, "serialNumber:a1 Status:1 serialNumberOut:a1"),
        R(MIFARE_LoadReaderKeyIndex, "Key:6 Status:1"),
        R(MIFARE_Authenticate, "Type:1 NumSerie:4 Status:1"),
        R(MIFARE_ReadBlock, "Data:16 Status:1"),
        R(MIFARE_ReadMultipleBlock, "Status:1 Data:a1*16"),
        R(MIFARE_WriteBlock, "Data:16 DataOut:16 Status:1"),
        R(MIFARE_SimpleWriteBlock, "Data:16 Status:1"),
        R(MIFARE_IncrementValue, "Value:4 ResultValue:- Status:1"),
        R(MIFARE_DecrementValue, "Value:4 ResultValue:- Status:1"),
        R(MIFARE_BackUpRestoreValue, "Status:1"),
        R(MIFARE_ReadSector, "Type:1 NumSerie:4 Data:64 Status:1"),
        Row{"MIFARE_ReadSectorData", read_sector_data},
        R(MIFARE_WriteSectorData, "Data:a4=8?48:240 Status:1"),
        R(MIFARE_ChangeKey, "NewKeyA:6 AccessBits:4 NewKeyB:6 Type:1 NumSerie:4 Status:1"),
        R(DESFIRE_PrepareAuthentication, "Status:-"),
        R(DESFIRE_Authenticate, "Status:-"),
        R(DESFIRE_AuthenticateEV1, "AuthData:a5 Status:-"),
        R(DESFIRE_ChangeKey, "KeyData:a7 Status:-"),
        R(DESFIRE_ChangeKeySetting, "Status:-"),
        R(DESFIRE_GetKeySetting, "Status:- KeySetting:1 NumKeys:1"),
        R(DESFIRE_GetKeyVersion, "Status:- KeyVersion:1"),
        R(DESFIRE_FormatPICC, "Status:-"),
        R(DESFIRE_GetVersion, "Status:- HardwareInfo:7 SoftwareInfo:7 UID:7 BatchNo:5 ProductionWeek:1 ProductionYear:1"),
        R(DESFIRE_GetFreeMem, "Status:- FreeMemory:3"),
        R(DESFIRE_CreateApplication, "AppID:3 Status:-"),
        R(DESFIRE_DeleteApplication, "AppID:3 Status:-"),
        R(DESFIRE_SelectApplication, "AppID:3 Status:-"),
        R(DESFIRE_GetApplicationIDs, "AnswerLength:1 Status:- AppIDs:a0*3|253"),
        R(DESFIRE_CommitTransaction, "Status:-"),
        R(DESFIRE_AbortTransaction, "Status:-"),
        R(DESFIRE_GetFileID, "Status:- FileCount:1 FileIDs:a0"),
        R(DESFIRE_GetFileSetting, "Status:- FileType:1 CommMode:1 AccessRights:-"),
        R(DESFIRE_ChangeFileSetting, "Status:-"),
        R(DESFIRE_CreateStandardDataFile, "FileSize:3 Status:-"),
        R(DESFIRE_CreateBackUpDataFile, "FileSize:3 Status:-"),
        R(DESFIRE_CreateValueFile, "LowerLimit:4 UpperLimit:4 Value:4 Status:-"),
        R(DESFIRE_CreateLinearRecordFile, "RecordSize:3 MaxRecords:3 Status:-"),
        R(DESFIRE_CreateCyclicRecordFile, "RecordSize:3 MaxRecords:3 Status:-"),
        R(DESFIRE_DeleteFile, "Status:-"),
        R(DESFIRE_ClearRecordFile, "Status:-"),
        R(DESFIRE_GetValue, "Status:- Value:4"),
        R(DESFIRE_Credit, "Value:4 Status:-"),
        R(DESFIRE_Debit, "Value:4 Status:-"),
        R(DESFIRE_LimitedCredit, "Value:4 Status:-"),
        R(DESFIRE_ReadData, "Status:- ReadLength:-<Data Data:a3|587"),
        R(DESFIRE_ReadRecord, "Status:- RecordsRead:- Data:a3*a4|587"),
        R(DESFIRE_WriteData, "Data:a3 Status:-"),
        R(DESFIRE_WriteRecord, "Data:a3 Status:-"),
        R(MIFARE_SAMNXP_Authenticate, "StatusCard:1 StatusSam:-"),
        R(MIFARE_SAMNXP_ReAuthenticate, "StatusCard:1 StatusSam:-"),
        R(MIFARE_SAMNXP_ReadBlock, "StatusCard:1 StatusSam:- Data:16"),
        R(MIFARE_SAMNXP_WriteBlock, "Data:16 StatusCard:1 StatusSam:- WriteStatus:1"),
        R(MIFARE_SAMNXP_ChangeKey, "AccessBits:4 StatusCard:1 StatusSam:- WriteStatus:1"),
        R(MIFARE_SAMNXP_Increment, "Value:4 StatusCard:1 StatusSam:- WriteStatus:1"),
        R(MIFARE_SAMNXP_Decrement, "Value:4 StatusCard:1 StatusSam:- WriteStatus:1"),
        R(MIFARE_SAMNXP_BackUpValue, "StatusCard:1 StatusSam:- WriteStatus:1"),
        R(MIFARE_SAMNXP_KillAuthentication, "StatusSam:-"),
        R(MFP_SL3_Authentication, "SamData:a3 StatusCard:1 StatusSam:-"),
        R(MFP_SL3_ResetAuthentication, "StatusCard:1 StatusSam:-"),
        R(MFP_SL3_ReadBlock, "StatusCard:1 StatusSam:- Data:a2*16"),
        R(MFP_SL3_WriteBlock, "Data:a2*16 StatusCard:1 StatusSam:-"),
        R(MFP_SL3_ChangeKey, "SamData:a3 StatusCard:1 StatusSam:-"),
        R(MFP_SL3_VirtualCardSupport, "VCInput:16 StatusCard:1 StatusSam:- VCOutput:248"),
        R(MFP_SL3_DeselectVirtualCard, "StatusCard:1"),
        R(MFUL_Identify, "Status:1"),
        R(MFUL_Read, "Status:1 DataLength:1<Data Data:250"),
        R(MFUL_Write, "WriteData:a1 Status:1 DataLength:1<Data Data:250"),
        R(MFULC_Authenticate, "SamData:a2 StatusCard:1 StatusSam:-"),
        R(MFULC_WriteKeyFromSAM, "SamData:a2 StatusCard:1 StatusSam:-"),
        R(MFULEV1_PasswordAuthenticate, "Password:4 Status:1 PACK:2"),
        R(MFULEV1_ReadCounter, "Status:1 CounterValue:-"),
        R(MFULEV1_IncrementCounter, "Status:1"),
        R(MFULEV1_GetVersion, "Status:1 DataLength:1<Data Data:250"),
        R(MFULEV1_CheckTearingEvent, "Status:1 TearingFlag:1"),
        R(MFULEV1_CreateDiversifiedPasswordandPACK, "SamData:a2 Status:- Password:4 PACK:2"),
        R(DESFIRE_SamGetVersion, "AnswerLength:1 Status:- EntryData:249"),
        R(DESFIRE_SamSelectApplication, "DirFileAID:3 Status:-"),
        R(DESFIRE_SamLoadInitVector, "InitVector:8 Status:-"),
        R(DESFIRE_SamGetKeyEntry, "AnswerLength:1 Status:- EntryData:249"),
        R(DESFIRE_SamGetKucEntry, "AnswerLength:1 Status:- EntryData:249"),
        R(DESFIRE_SamDisableCrypto, "Status:-"),
        R(VLT9B_List, "nbTickets:1 serialNumbers:250 Status:1"),
        R(VLT9B_Select, "serialNumber:2 serialNumberRead:251 Status:1"),
        R(VLT9B_Read, "dataRead:251 Status:1"),
        R(VLT9B_Update, "dataToWrite:a1 dataRead:251 status:1"),
        R(VLT9B_Halt, "status:1"),
        R(VLT9x_List, "nbTickets:1 serialNumbers:250 Status:1"),
        R(VLT9x_Select, "serialNumber:2 serialNumberRead:251 Status:1"),
        R(VLT9x_Read, "dataRead:251 Status:1"),
        R(VLT9x_Update, "dataToWrite:a1 dataRead:251 status:1"),
        R(VLT9x_Halt, "status:1"),
        R(VLT9x_Write, "dataToWrite:a1 dataRead:251 status:1"),
        R(VLT9x_Authenticate, "status:1 dataSAMLength:1<dataSAM dataSAM:255"),
        R(VLT9x_WriteKey, "status:1 dataSAMLength:1<dataSAM dataSAM:255"),
        R(VLT_Active, "DATA:251 Status:1"),
        R(VLT_Read, "data:251 status:1"),
        R(VLT_Update, "block1:a1 block2:a1 dataRead:251 status:1"),
        R(VLT_Release, "status:1"),
        R(SRX_Active, "Status:1 ChipType:1 data:253"),
        R(SRX_Read, "countByte:1 Status:1 data:254"),
        R(SRX_ReadBlock, "countByte:1 Status:1 data:254"),
        R(SRX_Write, "dataToWrite:a1 countByte:1 Status:1 data:254"),
        R(SRX_WriteBlock, "dataToWrite:a3=0?a1*2:a1*4 countByte:1 Status:1 data:254"),
        R(SRX_Release, "Status:1"),
        R(EMVCo_Contactless, "EmvParameters:8 status:1 answerLength:1<answer answer:255"),
        R(EMVCo_UserInterface, "status:1"),
        // coupler reset, search, USB devices and modes, on no device of the system
        without_devices(R(CPL_ResetCPL, "")),
        // it opens the readers it finds itself, the CCID reader among them,
        // whose answers the library frames: garbage there is not seen
        takes_garbage(without_devices(R(CPL_SearchCPL, ""))),
        without_devices(R(CPL_GetUSBNumDevices, "count:-")),
        Row{"CPL_IsDeviceConnected",
            [](CallContext& ctx) {
                NoDevices devices;
                // The first text takes its bytes before the second, since declarators are
                // evaluated in order. Each has its own null choice, so one, both or neither can be
                // null.
                Text a(ctx), b(ctx);
                return int64_t(CPL_IsDeviceConnected(a.get(), b.get()));
            }},
        Row{"PortIsCDC",
            [](CallContext& ctx) {
                NoDevices devices;
                Text name(ctx);
                return int64_t(PortIsCDC(name.get()));
            }},
        Row{"PortNameIsPresent",
            [](CallContext& ctx) {
                NoDevices devices;
                Text name(ctx);
                // Only one argument here draws from the input, as get() consumes nothing, so the
                // unspecified order of evaluation cannot change what the bytes mean.
                return int64_t(PortNameIsPresent(name.get(), ctx.args.argument<int32_t>()));
            }},
        // a port that cannot be there: the reopen after the waits fails
        Row{"RecoverCDCPort",
            [](CallContext& ctx) {
                NoDevices devices;
                // Both values span the full 32 bits, and the removal value is drawn before the
                // arrival value.
                const uint32_t removal = ctx.args.argument<uint32_t>(), arrival = ctx.args.argument<uint32_t>();
                // The port name is fixed, so the input varies only the two numbers.
                return int64_t(RecoverCDCPort("/nonexistent/tavcpl-fuzz/port", removal, arrival));
            }},
        without_devices(R(CPL_SwitchToHID, "")),
        without_devices(R(CPL_SwitchFromHIDToCDC, "")),
        without_devices(R(CPL_DownloadStartCPL, "")),
        without_devices(R(CPL_DownloadStopCPL, "")),
        without_devices(R(CPL_ChangeCPLSpeed, "status:-")),
    };
    return table;
}

}  // namespace fuzz
