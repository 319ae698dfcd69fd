// The command table of tavcpl decode and the Wireshark dissector, held
// against the library: each export is called on a line that records what
// it writes, and the class and command of its first frame must be one of
// the table's rows for it. An export of the export list without a row, or
// a row naming no export, fails too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_table.h"
#include "link/crc16.h"
#include "link/session.h"
#include "link/trace.h"
#include "link/transports/transport.h"
#include "platform/platform.h"
#include "probe.h"
#include "tavcpl.h"

namespace {

struct Line {
    std::vector<std::vector<uint8_t>> written;
    std::vector<uint8_t> answer;  // what the coupler sends back to the last write
    size_t delivered = 0;
    uint32_t now = 0;
};
Line g_line;

uint32_t line_tick() { return g_line.now; }
std::unique_ptr<tavcpl::LinkState> no_open(const char*, const tavcpl::LinkOptions&, tavcpl::Link&) { return nullptr; }
void no_close(tavcpl::LinkState&, bool) {}
// A command frame is answered with the bare echo of its class and command
// (no data: most exports then stop, having sent what they send first), a
// lone byte with the restart byte; further frames of an export show too.
bool record(tavcpl::LinkState&, const uint8_t* data, size_t count) {
    g_line.written.emplace_back(data, data + count);
    g_line.answer.clear();
    g_line.delivered = 0;
    if (count == 1) {
        g_line.answer = {0x10};
    } else if (count >= 4 && (data[0] == 0x80 || data[0] == 0xC0)) {
        const size_t at = data[0] == 0xC0 ? 3 : 2;
        g_line.answer = {0x01, 0x02, data[at], data[at + 1]};
        if (tavcpl::session().crcMode == 1) {
            g_line.answer.push_back(0x00);
            const uint16_t crc = tavcpl::crc16(g_line.answer.data(), g_line.answer.size());
            g_line.answer.push_back(static_cast<uint8_t>(crc & 0xFF));
            g_line.answer.push_back(static_cast<uint8_t>(crc >> 8));
        }
    }
    return true;
}
// then nothing: each wait runs out at once
int answer(tavcpl::LinkState&, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    if (g_line.delivered < g_line.answer.size() && count > 0) {
        const size_t n = std::min(count, g_line.answer.size() - g_line.delivered);
        std::memcpy(buffer, g_line.answer.data() + g_line.delivered, n);
        g_line.delivered += n;
        return static_cast<int>(n);
    }
    g_line.now += wait_ms + 1;
    return 0;
}
void no_purge(tavcpl::LinkState&) {}

// No device of the system is reached: no serial port, no input device, no
// arrival or removal.
std::vector<tavcpl::platform::SerialDevice> no_ports() { return {}; }
bool no_ids(std::vector<std::string>& ids) {
    ids.clear();
    return false;
}
tavcpl::platform::DeviceWatch* no_watch() { return nullptr; }
bool no_event(tavcpl::platform::DeviceWatch*, tavcpl::platform::DeviceEvent, uint32_t) { return false; }
void no_watch_close(tavcpl::platform::DeviceWatch*) {}
std::vector<tavcpl::platform::InputDevice> no_inputs() { return {}; }
const tavcpl::platform::DeviceSource kNoDevices = {no_ports, no_ids, no_watch, no_event, no_watch_close, no_inputs};

const tavcpl::ByteStream kRecordingStream = {
    .kind = LinkSerial,
    .repeatsOnFailure = false,
    .open = no_open,
    .close = no_close,
    .write = record,
    .read = answer,
    .purge = no_purge,
    .setReadTimeout = nullptr,
};

const std::vector<probe::Export>& exports() {
    static const std::vector<probe::Export> all = {
#include "probe_exports.inc"
    };
    return all;
}

// The classes and commands of the frames an export writes, called with a
// few argument values (most get past the argument checks with one or
// another); an empty set when none does.
struct Sent {
    std::set<std::pair<int, int>> pairs;
};

Sent first_frames(const probe::Export& e) {
    Sent out;
    for (uint8_t v : {1, 0, 2, 4, 3, 8, 16, 0x0A, 0x0B, 0x31, 0x80, 0xFF}) {
        tavcpl::CouplerSession& s = tavcpl::session();
        tavcpl::apply_defaults();
        s.link.attach(&kRecordingStream, std::make_unique<tavcpl::LinkState>());
        s.linkKind = LinkSerial;
        s.open = true;
        s.noRetryOnHostTimeout = 1;
        s.resetLinkState();
        g_line.written.clear();
        e.call(v);
        s.link.close();
        s.open = false;
        for (const auto& f : g_line.written) {
            // the lone reset byte and the bytes of a frame the host built itself do not count
            if (f.size() < 4 || (f[0] != 0x80 && f[0] != 0xC0)) continue;
            const bool isLong = (f[0] & 0x40) || f[1] == 0xFF;
            const size_t at = isLong ? 3 : 2;
            if (f.size() < at + 2) continue;
            out.pairs.insert({f[at], f[at + 1]});
        }
    }
    return out;
}

class CommandTable : public testing::Test {
protected:
    static void SetUpTestSuite() {
        tavcpl::platform::set_tick_source(line_tick);
        tavcpl::platform::set_device_source(&kNoDevices);
    }
    static void TearDownTestSuite() {
        tavcpl::platform::set_tick_source(nullptr);
        tavcpl::platform::set_device_source(nullptr);
    }
};

TEST_F(CommandTable, EveryExportSendsWhatItsRowsSay) {
    std::map<std::string, std::vector<const wire::CommandRow*>> rows;
    for (const wire::CommandRow& r : wire::command_table()) rows[r.exportName].push_back(&r);
    const bool dump = std::getenv("TAVCPL_WIRE_DUMP") != nullptr;
    for (const probe::Export& e : exports()) {
        SCOPED_TRACE(e.name);
        auto it = rows.find(e.name);
        // TAVCPL_WIRE_DUMP=1: what each export sends, for writing its rows
        if (dump && it != rows.end() && (it->second.front()->flags & wire::kUnprobed)) continue;
        if (dump) {
            const Sent s = first_frames(e);
            std::printf("%s", e.name.c_str());
            for (auto [c, m] : s.pairs) std::printf("\t0x%02X\t0x%02X", c, m);
            std::printf("\n"); std::fflush(stdout);
            continue;
        }
        ASSERT_NE(it, rows.end()) << "no row in the command table";
        const wire::CommandRow& first = *it->second.front();
        if (first.flags & wire::kUnprobed) continue;  // it reaches the system's devices
        const Sent s = first_frames(e);
        if (first.flags & wire::kNoFrame) {
            EXPECT_TRUE(s.pairs.empty()) << "the table says it sends nothing";
            continue;
        }
        ASSERT_FALSE(s.pairs.empty()) << "sent no frame with any argument tried";
        for (auto [c, m] : s.pairs) {
            bool listed = false;
            for (const wire::CommandRow* r : it->second) listed |= r->cls == c && r->cmd == m;
            EXPECT_TRUE(listed) << "sent class " << c << " command " << m << ", which its rows do not list";
        }
    }
    std::set<std::string> names;
    for (const probe::Export& e : exports()) names.insert(e.name);
    for (const auto& [name, list] : rows) EXPECT_TRUE(names.count(name)) << name << " is no export";
}

}  // namespace
