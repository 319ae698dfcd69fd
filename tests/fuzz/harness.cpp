#include "harness.h"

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

std::unique_ptr<tavcpl::LinkState> fuzz_open(const char*, const tavcpl::LinkOptions&, tavcpl::Link&) {
    return nullptr;
}
void fuzz_close(tavcpl::LinkState&, bool) {}

bool fuzz_write(tavcpl::LinkState&, const uint8_t* data, size_t count) {
    Line& l = line();
    std::vector<uint8_t> frame(data, data + count);
    l.transcript.written.push_back(frame);
    if (l.coupler) {
        l.simulated = l.coupler(frame);
        l.current = Reply{l.simulated.data(), l.simulated.size(), false, false};
        l.delivered = 0;
        return true;
    }
    l.current = next_reply();
    if (l.mends && l.current.bytes) {
        l.addressBytes = tavcpl::session().form().addressBytes();
        mend(l.current, tavcpl::session().crcMode == 1);
    }
    l.delivered = 0;
    return !l.current.writeFails;
}

int fuzz_read(tavcpl::LinkState&, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    Line& l = line();
    if (l.delivered < l.current.size && count > 0) {
        size_t n = std::min(count, l.current.size - l.delivered);
        std::memcpy(buffer, l.current.bytes + l.delivered, n);
        l.delivered += n;
        return static_cast<int>(n);
    }
    if (l.current.gone) return tavcpl::platform::kReadDeviceGone;
    // nothing more is coming: the wait runs out at once
    l.now += wait_ms + 1;
    return 0;
}

void fuzz_purge(tavcpl::LinkState&) {
    Line& l = line();
    l.delivered = l.current.size;
}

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

void install_link(uint8_t mode) {
    tavcpl::CouplerSession& s = tavcpl::session();
    tavcpl::apply_defaults();
    s.crcMode = (mode & 0x01) ? 0 : 1;
    s.rs485Mode = (mode & 0x02) ? 1 : 0;
    s.rs485Address = static_cast<uint8_t>((mode >> 5) & 0x03);
    tavcpl::trace::set_flag((mode & 0x04) ? 1 : 0);
    s.noRetryOnHostTimeout = (mode & 0x08) ? 1 : 0;
    s.link.attach(&kFuzzStream, std::make_unique<tavcpl::LinkState>());
    s.linkKind = LinkSerial;
    s.open = true;
    s.resetLinkState();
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
}

void run(const uint8_t* data, size_t size) {
    init();
    const std::vector<Row>& table = rows();
    if (size < 4) return;
    size_t index = (data[0] | data[1] << 8) % table.size();
    uint8_t mode = data[2];
    size_t argCount = std::min<size_t>(data[3], size - 4);
    Stream args(data + 4, argCount);

    Line& l = line();
    l.data = data + 4 + argCount;
    l.size = size - 4 - argCount;
    l.at = 0;
    l.current = Reply{};
    l.delivered = 0;
    l.transcript = Transcript{};
    install_link(mode);
    l.mends = (mode & 0x80) != 0;

    CallContext ctx{args, (mode & 0x10) != 0, (mode & 0x02) != 0 && (mode & 0x01) == 0};
    table[index].call(ctx);

    // whatever the call did to the link, the next input starts afresh
    tavcpl::CouplerSession& s = tavcpl::session();
    s.link.close();
    s.open = false;
}

const Transcript& last_transcript() { return line().transcript; }

void answer_with(std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> coupler) {
    line().coupler = std::move(coupler);
}

}  // namespace fuzz
