#include "harness.h"

#if TAVCPL_FUZZ_PCSC
#include <PCSC/reader.h>
#include <PCSC/winscard.h>
#endif

#include "driver_line.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "link/crc16.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/trace.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace fuzz {

void Stream::fill(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) p[i] = byte();
}

namespace {

constexpr uint8_t kBytesMax = 0xFB;
constexpr uint8_t kThenGone = 0xFC;
constexpr uint8_t kWriteFails = 0xFD;
constexpr uint8_t kLongCount = 0xFE;
constexpr uint8_t kSilent = 0xFF;

struct Reply {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    bool gone = false;
    bool writeFails = false;
};

// The line as the fuzzer plays it. Plain globals: the harness is one
// thread, and the library's lock is taken around every call anyway.
struct Line {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;       // the next reply's header
    Reply current;
    size_t delivered = 0;
    uint32_t now = 0;    // the clock the library's timeouts are measured with
    Transcript transcript;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> coupler;
    std::vector<uint8_t> simulated;
    bool mends = false;
    size_t addressBytes = 0;
    std::vector<uint8_t> mended;
    size_t arrived = 0;        // reply bytes handed to the library
    bool garbage = false;      // every reply's CRC is broken
    size_t whole = 0;          // replies handed over unbroken
    size_t broken = 0;         // replies the line broke
    uint32_t idle = 0;         // looks at a quiet line since the last byte
};

Line& line() {
    static Line l;
    return l;
}

uint32_t fake_tick() { return line().now; }

Reply next_reply() {
    Line& l = line();
    Reply r;
    if (l.at >= l.size) return r;
    uint8_t h = l.data[l.at++];
    size_t n = 0;
    if (h <= kBytesMax) {
        n = h;
    } else if (h == kThenGone) {
        n = l.at < l.size ? l.data[l.at++] : 0;
        r.gone = true;
    } else if (h == kWriteFails) {
        r.writeFails = true;
        return r;
    } else if (h == kLongCount) {
        n = l.at < l.size ? l.data[l.at++] : 0;
        n |= size_t(l.at < l.size ? l.data[l.at++] : 0) << 8;
    } else if (h == kSilent) {
        return r;
    }
    n = std::min(n, l.size - l.at);
    r.bytes = l.data + l.at;
    r.size = n;
    l.at += n;
    return r;
}

// The line mends a reply: its LEN (or count, or extension) made to say how
// many bytes it has, and in CRC mode its CRC written over what it then
// announces. A byte inserted into or cut from a reply by the fuzzer so keeps
// the reply a frame the library reads whole and checks further.
void mend(Reply& r, bool crc) {
    Line& l = line();
    const size_t a = l.addressBytes;
    if (r.size < a + 2) return;
    l.mended.assign(r.bytes, r.bytes + r.size);
    uint8_t* m = l.mended.data();
    const size_t size = r.size;
    const size_t trailer = crc ? tavcpl::frame::kTrailerSize : 0;
    r.bytes = m;
    if (m[a] == tavcpl::frame::kLongReplyStart) {
        if (size >= a + 6) {
            const size_t n = size - a - 6;
            m[a + 1] = static_cast<uint8_t>(n & 0xFF);
            m[a + 2] = static_cast<uint8_t>(n >> 8);
        }
    } else if (m[a] == tavcpl::frame::kReplyStart && m[a + 1] != tavcpl::frame::kLenExtended) {
        if (size >= a + 2 + trailer && size - a - 2 - trailer <= 0xFE) m[a + 1] = static_cast<uint8_t>(size - a - 2 - trailer);
    } else if (m[a] == tavcpl::frame::kReplyStart && size >= a + 3 + trailer) {
        const size_t counted = size - a - 2 - trailer;  // extension, class, command, data
        if (counted >= 256 && counted - 256 <= 0xFF) m[a + 2] = static_cast<uint8_t>(counted - 256);
    }
    if (!crc) return;
    tavcpl::frame::Header h = tavcpl::frame::parse(m, size, a, true);
    if (!h.known) return;
    size_t end = m[a] == tavcpl::frame::kLongReplyStart ? size : h.frameLength;
    if (end > size || end < a + 2 + tavcpl::frame::kTrailerSize) return;
    uint16_t c = tavcpl::crc16(m, end - 2);
    m[end - 2] = static_cast<uint8_t>(c & 0xFF);
    m[end - 1] = static_cast<uint8_t>(c >> 8);
}

// The link's kind.
enum Transport : uint8_t { kSerial = 0, kFtdi = 1, kParallel = 2, kStub = 3, kPcscVendor = 4, kPcscCcid = 5 };
Transport g_transport = kSerial;
constexpr size_t kParallelReplyMax = 2048;

// Garbage: the reply's CRC broken, where the reply is a frame whose end the
// line can place; a reply it cannot break is counted whole.
void spoil(Reply& r) {
    Line& l = line();
    const size_t a = tavcpl::session().form().addressBytes();
    if (r.size < a + 2) {
        ++l.whole;
        return;
    }
    if (r.bytes != l.mended.data()) l.mended.assign(r.bytes, r.bytes + r.size);
    uint8_t* m = l.mended.data();
    r.bytes = m;
    // the frame as the library reads it, whatever follows it in the reply
    tavcpl::frame::Header h = tavcpl::frame::parse(m, r.size, a, true);
    const size_t end = h.frameLength;
    // 01 00 is no frame but the lone byte 0x01, which carries no CRC
    const bool lone = m[a] == tavcpl::frame::kReplyStart && m[a + 1] == 0;
    if (!h.known || lone || (m[a] != tavcpl::frame::kReplyStart && m[a] != tavcpl::frame::kLongReplyStart) ||
        end > r.size || end < a + 2 + tavcpl::frame::kTrailerSize) {
        ++l.whole;
        return;
    }
    // a CRC that cannot be the right one, whatever the reply held
    const uint16_t c = tavcpl::crc16(m, end - 2) ^ 0x5A5A;
    m[end - 2] = static_cast<uint8_t>(c & 0xFF);
    m[end - 1] = static_cast<uint8_t>(c >> 8);
    ++l.broken;
}

// The next reply of the input becomes the one the line delivers.
void take_reply() {
    Line& l = line();
    l.current = next_reply();
    // the parallel port takes a reply byte by byte, by handshake: a reply
    // of a few kilobytes reaches whatever the longest frame does, faster
    if (g_transport == kParallel) l.current.size = std::min<size_t>(l.current.size, kParallelReplyMax);
    const bool crc = tavcpl::session().crcMode == 1;
    if (l.mends && l.current.bytes) {
        l.addressBytes = tavcpl::session().form().addressBytes();
        mend(l.current, crc);
    }
    if (l.current.bytes && l.current.size) {
        if (l.garbage && crc) spoil(l.current);
        else ++l.whole;
    }
    l.delivered = 0;
    l.idle = 0;
}

bool line_write(const uint8_t* data, size_t count) {
    Line& l = line();
    std::vector<uint8_t> frame(data, data + count);
    l.transcript.written.push_back(frame);
    if (l.coupler) {
        l.simulated = l.coupler(frame);
        l.current = Reply{l.simulated.data(), l.simulated.size(), false, false};
        l.delivered = 0;
        return true;
    }
    take_reply();
    return !l.current.writeFails;
}

// Up to count bytes of the current reply; 0 when it has run out.
int line_take(uint8_t* buffer, size_t count) {
    Line& l = line();
    if (l.delivered < l.current.size && count > 0) {
        size_t n = std::min(count, l.current.size - l.delivered);
        std::memcpy(buffer, l.current.bytes + l.delivered, n);
        l.delivered += n;
        l.arrived += n;
        l.idle = 0;
        return static_cast<int>(n);
    }
    return l.current.gone ? -1 : 0;
}

void line_purge() {
    Line& l = line();
    l.delivered = l.current.size;
}

// A driver that looks at a quiet line again and again (the FTDI chip's 2 ms
// reads, the parallel port's handshake) sees the time go by ever faster, so
// that a timeout the caller set long runs out within a few dozen looks.
void line_wait(uint32_t ms) {
    Line& l = line();
    l.now += ms << std::min<uint32_t>(l.idle, 20);
    ++l.idle;
}

std::unique_ptr<tavcpl::LinkState> fuzz_open(const char*, const tavcpl::LinkOptions&, tavcpl::Link&) {
    return nullptr;
}
void fuzz_close(tavcpl::LinkState&, bool) {}

bool fuzz_write(tavcpl::LinkState&, const uint8_t* data, size_t count) { return line_write(data, count); }

int fuzz_read(tavcpl::LinkState&, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    const int n = line_take(buffer, count);
    if (n > 0) return n;
    if (n < 0) return tavcpl::platform::kReadDeviceGone;
    // nothing more is coming: the wait runs out at once
    line_wait(wait_ms + 1);
    return 0;
}

void fuzz_purge(tavcpl::LinkState&) { line_purge(); }

void fuzz_timeout(tavcpl::LinkState&, uint32_t) {}

const tavcpl::ByteStream kFuzzStream = {
    .kind = LinkSerial,
    .repeatsOnFailure = true,
    .open = fuzz_open,
    .close = fuzz_close,
    .write = fuzz_write,
    .read = fuzz_read,
    .purge = fuzz_purge,
    .setReadTimeout = fuzz_timeout,
};

// The library's settings and log in a folder of the process's own; the log
// file is /dev/null, so that millions of traced calls fill no disk.
std::string g_dir;

void remove_dir() {
    if (g_dir.empty()) return;
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
}

#if TAVCPL_FUZZ_PCSC
const char* pcsc_reader_name(bool ccid);
#endif

// The line as the stand-ins for the driver libraries see it.
const FuzzDriverLine kDriverLine = {line_write, line_take, line_purge, line_wait};

// The stand-ins, loaded once by their paths so that the library's own loads
// by name find them; the stub only while a call goes through it, since a
// stub that is there takes every port the library opens.
void* g_ftdi = nullptr;
void* g_portIo = nullptr;

// Each stand-in's connection, made again at every input: what one input
// left half written on the parallel port is gone.
std::vector<FuzzDriverConnectFn> g_connects;

void* load_driver(const char* file, bool kept = true) {
    const std::string path = std::string(TAVCPL_FUZZ_DRIVERS) + "/" + file;
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "fuzz: %s\n", ::dlerror());
        return nullptr;
    }
    auto connect = reinterpret_cast<FuzzDriverConnectFn>(::dlsym(h, "FuzzDriverConnect"));
    if (connect) connect(&kDriverLine);
    if (connect && kept) g_connects.push_back(connect);
    return h;
}

// The stub's library while it is in use.
void* g_stub = nullptr;

template <class T>
bool open_through(const T& t, const char* name) {
    tavcpl::CouplerSession& s = tavcpl::session();
    std::unique_ptr<tavcpl::LinkState> state = t.open(name, s.linkOptions(), s.link);
    if (!state) return false;
    s.link.attach(&t, std::move(state));
    s.linkKind = t.kind;
    return true;
}

bool open_transport(Transport t) {
    switch (t) {
    case kFtdi: return g_ftdi && open_through(tavcpl::kFtdiStream, "USB1");
    case kParallel: return g_portIo && open_through(tavcpl::kParallelStream, "LPT1");
    case kStub:
        g_stub = load_driver("libcpl.so", false);
        return g_stub && open_through(tavcpl::kStubLink, "COM1");
#if TAVCPL_FUZZ_PCSC
    case kPcscVendor: return open_through(tavcpl::kPcscVendorLink, pcsc_reader_name(false));
    case kPcscCcid: return open_through(tavcpl::kPcscCcidLink, pcsc_reader_name(true));
#endif
    default: return false;
    }
}

enum class Restarts { Nothing, Coupler, EveryReader };

void install_link(uint8_t mode, uint8_t link, Restarts restart) {
    tavcpl::CouplerSession& s = tavcpl::session();
    tavcpl::apply_defaults();
    s.crcMode = (mode & 0x01) ? 0 : 1;
    s.rs485Mode = (mode & 0x02) ? 1 : 0;
    s.rs485Address = static_cast<uint8_t>((mode >> 5) & 0x03);
    tavcpl::trace::set_flag((mode & 0x04) ? 1 : 0);
    s.noRetryOnHostTimeout = (mode & 0x08) ? 1 : 0;
    for (FuzzDriverConnectFn connect : g_connects) connect(&kDriverLine);
    g_transport = static_cast<Transport>(link & 0x07);
    // a CCID reader's restart waits 3.5 s of real time for the reader to
    // come back: a restart goes by the serial line, and so does the search,
    // which restarts each PC/SC reader it finds
    if (g_transport == kPcscCcid && restart == Restarts::Coupler) g_transport = kSerial;
    if ((g_transport == kPcscCcid || g_transport == kPcscVendor) && restart == Restarts::EveryReader)
        g_transport = kSerial;
    if (g_transport > kPcscCcid || !open_transport(g_transport)) {
        if (g_stub) ::dlclose(g_stub);
        g_stub = nullptr;
        g_transport = kSerial;
        s.link.attach(&kFuzzStream, std::make_unique<tavcpl::LinkState>());
        s.linkKind = LinkSerial;
    }
    s.open = true;
    s.resetLinkState();
}

// Whether the library gets the reply's bytes as the line carried them, CRC
// included (the stub's and the CCID reader's answers it frames itself).
bool bytes_as_carried() {
    return g_transport == kSerial || g_transport == kFtdi || g_transport == kParallel || g_transport == kPcscVendor;
}

}  // namespace

std::vector<std::string> missing_rows() {
    static const char* const kExports[] = {
#include "def_names.inc"
    };
    std::set<std::string> have;
    for (const Row& r : rows()) have.insert(r.name);
    std::vector<std::string> missing;
    for (const char* name : kExports)
        if (!have.count(name)) missing.push_back(name);
    return missing;
}

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/tavcpl-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_dir = tmpl;
    std::atexit(remove_dir);
    std::string log = g_dir + "/TAVCPL.LOG";
    if (symlink("/dev/null", log.c_str()) != 0) {
        std::perror("symlink");
        std::abort();
    }
    setenv("TAVCPL_REGISTRY", (g_dir + "/setup").c_str(), 1);
    setenv("TAVCPL_INI", (g_dir + "/TavCpl.ini").c_str(), 1);
    setenv("TAVCPL_LOG_DIR", g_dir.c_str(), 1);
    tavcpl::process_attach();
    tavcpl::platform::set_tick_source(fake_tick);
    g_ftdi = load_driver("libftd2xx.so");
    g_portIo = load_driver("libwinio.so");
}

void note_written(size_t bytes) { line().transcript.outputBytes = bytes; }

size_t arrived() { return bytes_as_carried() ? line().arrived : SIZE_MAX; }

void finding(const std::string& row, const std::string& what) {
    std::fprintf(stderr, "fuzz: %s: %s\n", row.c_str(), what.c_str());
    std::abort();
}

void run(const uint8_t* data, size_t size) {
    init();
    const std::vector<Row>& table = rows();
    if (size < 5) return;
    const Row& row = table[(data[0] | data[1] << 8) % table.size()];
    const uint8_t mode = data[2];
    const uint8_t link = data[3];
    size_t argCount = std::min<size_t>(data[4], size - 5);
    Stream args(data + 5, argCount);

    Line& l = line();
    l.data = data + 5 + argCount;
    l.size = size - 5 - argCount;
    l.at = 0;
    l.current = Reply{};
    l.delivered = 0;
    l.transcript = Transcript{};
    l.arrived = 0;
    l.whole = l.broken = 0;
    l.idle = 0;
    l.mends = (mode & 0x80) != 0;
    l.garbage = (link & 0x08) != 0 && !l.coupler;
    install_link(mode, link,
                 row.name == "CPL_ResetCPL"    ? Restarts::Coupler
                 : row.name == "CPL_SearchCPL" ? Restarts::EveryReader
                                               : Restarts::Nothing);
    // what the coupler sent on its own is on the line before the call
    if (row.readsUnasked && !l.coupler) take_reply();

    CallContext ctx{args, (mode & 0x10) != 0, (mode & 0x02) != 0 && (mode & 0x01) == 0};
    const int64_t result = row.call(ctx);
    l.transcript.result = result;
    if (l.garbage && bytes_as_carried() && l.broken > 0 && l.whole == 0 && result == RCPL_Ok &&
        !row.takesGarbage)
        finding(row.name, "succeeded on garbage alone (every reply's CRC broken)");

    // whatever the call did to the link, the next input starts afresh
    tavcpl::CouplerSession& s = tavcpl::session();
    s.link.close();
    s.open = false;
    if (g_stub) ::dlclose(g_stub);
    g_stub = nullptr;
}

const Transcript& last_transcript() { return line().transcript; }

#if TAVCPL_FUZZ_PCSC
namespace {

// The readers the resource manager lists: one of the coupler's own driver,
// one CCID reader.
const char kReaders[] = "TAV FUZZ READER 0\0TAV-RFID HLX4ZZ CCID 0\0";

const char* pcsc_reader_name(bool ccid) { return ccid ? kReaders + sizeof "TAV FUZZ READER 0" : kReaders; }

bool pcsc_in_use() { return g_transport == kPcscVendor || g_transport == kPcscCcid; }

// One exchange of a PC/SC link: the frame (or the CCID escape's class,
// command and payload) out, the whole reply back, no more than outSize.
bool pcsc_exchange(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t& got) {
    got = 0;
    if (!line_write(in, n)) return false;
    Line& l = line();
    if (l.current.size == 0) return false;  // silent: the reader gives up
    for (int k; got < outSize && (k = line_take(out + got, outSize - got)) > 0;) got += static_cast<size_t>(k);
    return true;
}

}  // namespace
#endif

}  // namespace fuzz

#if TAVCPL_FUZZ_PCSC
// The resource manager as the PC/SC links reach it, defined here so that
// these take the place of pcsc-lite's in the fuzzer's programs.
extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    *context = 1;
    return SCARD_S_SUCCESS;
}
LONG SCardReleaseContext(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
    // readers only for an input that goes through one: the coupler search
    // would probe them otherwise
    if (!fuzz::pcsc_in_use()) return SCARD_E_NO_READERS_AVAILABLE;
    // the library asks for the list allocated by the manager
    *reinterpret_cast<const char**>(readers) = fuzz::kReaders;
    *length = sizeof fuzz::kReaders;
    return SCARD_S_SUCCESS;
}
LONG SCardFreeMemory(SCARDCONTEXT, LPCVOID) { return SCARD_S_SUCCESS; }
LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
    *card = 1;
    *protocol = 0;
    return SCARD_S_SUCCESS;
}
LONG SCardDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
LONG SCardControl(SCARDHANDLE, DWORD code, LPCVOID in, DWORD inLength, LPVOID out, DWORD outSize, LPDWORD got) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    size_t n = 0;
    *got = 0;
    if (code == SCARD_CTL_CODE(2050)) {
        // the coupler's driver: the frame as built
        if (!fuzz::pcsc_exchange(bytes, inLength, static_cast<uint8_t*>(out), outSize, n)) return SCARD_E_TIMEOUT;
    } else if (code == SCARD_CTL_CODE(1) && inLength > 1 && bytes[0] == 0x00) {
        // the CCID escape's exchange: class, command and payload after a 00
        if (!fuzz::pcsc_exchange(bytes + 1, inLength - 1, static_cast<uint8_t*>(out), outSize, n))
            return SCARD_E_TIMEOUT;
    } else if (code == CM_IOCTL_GET_FEATURE_REQUEST) {
        return SCARD_E_UNSUPPORTED_FEATURE;  // the default escape, then
    }
    *got = static_cast<DWORD>(n);
    return SCARD_S_SUCCESS;
}

}  // extern "C"
#endif

namespace fuzz {

void answer_with(std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> coupler) {
    line().coupler = std::move(coupler);
}

}  // namespace fuzz
