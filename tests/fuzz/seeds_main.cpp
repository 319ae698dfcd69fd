// The fuzzer's companion, built with any compiler:
//   fuzz_seeds check         every export has a row (exit 1 and the names if not)
//   fuzz_seeds make DIR      a seed corpus: each row called with arguments
//                            searched for until the call succeeds, each frame
//                            answered by the simulated coupler the tests use
//                            (or, where it has no answer that succeeds, by a
//                            reply of its own that passes the echo and CRC
//                            checks), its reply recorded as the input's reply
//                            (and again as the repeat request's); then the
//                            same answers damaged or missing ahead of a
//                            repeat request, in the two long forms,
//                            open-ended on a line that mends them, as
//                            garbage, through every other transport, and
//                            the one-byte answers 0x80 and 0x10
//   fuzz_seeds replay PATH…  runs inputs (files, or every file of a folder)
//                            through the harness, as the fuzzer would
//   fuzz_seeds rows DIR      which rows' seeds succeed, and which send no frame
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "link/frame.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

using Bytes = std::vector<uint8_t>;

int check() {
    std::vector<std::string> missing = fuzz::missing_rows();
    for (const std::string& n : missing) std::printf("export without a fuzz row: %s\n", n.c_str());
    std::printf("%zu rows, %zu exports without a row\n", fuzz::rows().size(), missing.size());
    return missing.empty() ? 0 : 1;
}

void append_reply(Bytes& input, const Bytes& reply) {
    if (reply.empty()) {
        input.push_back(0xFF);
        return;
    }
    if (reply.size() <= 0xFB) {
        input.push_back(static_cast<uint8_t>(reply.size()));
    } else {
        input.push_back(0xFE);
        input.push_back(static_cast<uint8_t>(reply.size() & 0xFF));
        input.push_back(static_cast<uint8_t>(reply.size() >> 8));
    }
    input.insert(input.end(), reply.begin(), reply.end());
}

// The links of the input's second byte.
constexpr uint8_t kSerial = 0, kFtdi = 1, kParallel = 2, kStub = 3, kPcscVendor = 4, kPcscCcid = 5;
constexpr uint8_t kGarbage = 0x08;

Bytes header(size_t index, uint8_t mode, const Bytes& args, uint8_t link = kSerial) {
    // sized once: GCC 12's Release build sees an overrun in a grown vector
    Bytes in(5 + args.size());
    in[0] = static_cast<uint8_t>(index & 0xFF);
    in[1] = static_cast<uint8_t>(index >> 8);
    in[2] = mode;
    in[3] = link;
    in[4] = static_cast<uint8_t>(args.size());
    std::copy(args.begin(), args.end(), in.begin() + 5);
    return in;
}

bool write_file(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

// The bytes after the start byte and LEN of a short reply (class, command,
// data), or nothing when the reply is not one.
Bytes short_body(const Bytes& reply, size_t a, bool crc) {
    if (reply.size() < a + 4 || reply[a] != 0x01 || reply[a + 1] == 0xFF) return {};
    size_t len = reply[a + 1];
    if (reply.size() < a + 2 + len + (crc ? 3 : 0) || len < 2) return {};
    return Bytes(reply.begin() + static_cast<long>(a + 2), reply.begin() + static_cast<long>(a + 2 + len));
}

void add_trailer(Bytes& f, bool crc) {
    if (!crc) return;
    f.push_back(0x00);
    uint16_t c = sim::crc16(f);
    f.push_back(static_cast<uint8_t>(c & 0xFF));
    f.push_back(static_cast<uint8_t>(c >> 8));
}

// The same answer in the 16-bit count form (always with its trailer).
Bytes as_counted(const Bytes& reply, bool crc) {
    Bytes body = short_body(reply, 0, crc);
    if (body.empty()) return reply;
    Bytes f{0x41, static_cast<uint8_t>(body.size() & 0xFF), static_cast<uint8_t>(body.size() >> 8)};
    f.insert(f.end(), body.begin(), body.end());
    add_trailer(f, true);
    return f;
}

// The same answer in the LEN 0xFF form, its data padded with zeros to the
// 253 bytes that form needs at least.
Bytes as_extended(const Bytes& reply, bool crc) {
    Bytes body = short_body(reply, 0, crc);
    if (body.empty()) return reply;
    if (body.size() < 255) body.resize(255, 0x00);
    Bytes f{0x01, 0xFF, static_cast<uint8_t>(body.size() - 255)};
    f.insert(f.end(), body.begin(), body.end());
    add_trailer(f, crc);
    return f;
}

// The replies one call was answered with, and what it returned.
struct Recording {
    std::vector<Bytes> replies;
    int64_t result = fuzz::kNoResult;
    size_t outputs = 0;  // output bytes the call wrote
    bool ok() const { return result == RCPL_Ok; }
};

// One call of the probe, each frame the library writes answered by answer;
// the replies are kept.
Recording record_answered(const Bytes& probe, const std::function<Bytes(const Bytes&)>& answer) {
    Recording rec;
    fuzz::answer_with([&](const Bytes& frame) {
        Bytes wire = answer(frame);
        rec.replies.push_back(wire);
        return wire;
    });
    fuzz::run(probe.data(), probe.size());
    fuzz::answer_with(nullptr);
    rec.result = fuzz::last_transcript().result;
    rec.outputs = fuzz::last_transcript().outputBytes;
    return rec;
}

// What the simulated coupler answers to each frame the library writes for
// one call.
Recording record(const Bytes& probe, uint8_t mode) {
    auto handler = sim::make_default_coupler();
    sim::Engine engine(*handler);
    engine.set_crc_mode((mode & 0x01) == 0);
    if ((mode & 0x03) == 0x02) engine.set_rs485_address(static_cast<uint8_t>((mode >> 5) & 0x03));
    return record_answered(probe, [&](const Bytes& frame) {
        Bytes wire;
        for (const sim::Write& w : engine.feed(frame)) wire.insert(wire.end(), w.bytes.begin(), w.bytes.end());
        return wire;
    });
}

// A reply of the harness's own to each frame, in CRC mode: the frame's class
// and command echoed, then the data given.
Recording record_made(const Bytes& probe, const Bytes& data, sim::ReplyForm form) {
    return record_answered(probe, [&](const Bytes& frame) {
        const tavcpl::frame::Header h = tavcpl::frame::parse(frame.data(), frame.size(), 0, true);
        Bytes wire;
        if (h.known && h.commandAt < frame.size())
            wire = sim::reply_frame(frame[h.classAt], frame[h.commandAt], data, form, sim::LineMode{});
        return wire;
    });
}

// Argument bytes for the search: the values that counts, numbers, key types
// (0x0A, 0x0B), slots and flags take, a byte of 0 to leave a pointer null
// rarely; each row's search is its own and the same at every run.
Bytes candidate(size_t row, size_t attempt) {
    static const uint8_t kValues[] = {0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B,
                                      0x10, 0x11, 0x1F, 0x20, 0x40, 0x60, 0x80, 0x90, 0xC0, 0xEF};
    uint32_t x = static_cast<uint32_t>(row * 2654435761u + attempt * 40503u + 1);
    Bytes args(255);
    const uint8_t fill = kValues[attempt % std::size(kValues)];
    for (size_t i = 0; i < args.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // the first attempts: one value throughout; then mixed
        args[i] = attempt < std::size(kValues) ? fill : kValues[(x >> 16) % std::size(kValues)];
    }
    // every other mixed attempt leads with wide integers: 115200, as a line
    // speed is
    if (attempt >= std::size(kValues) && attempt % 2) {
        static const uint8_t kSpeed[] = {0xF0, 0x00, 0xC2, 0x01, 0x00};
        for (size_t i = 0; i < 15; ++i) args[i] = kSpeed[i % std::size(kSpeed)];
    }
    return args;
}

// Data for the harness's own replies: statuses of success in the forms the
// families read them (00; 90 00; 00 90 00; 91 00; a count and 91 00), then
// counts and bytes.
Bytes made_data(size_t attempt) {
    static const Bytes kHeads[] = {{0x00}, {0x00, 0x90, 0x00}, {0x90, 0x00}, {0x91, 0x00}, {0x00, 0x00, 0x91, 0x00},
                                   {0x00, 0x91, 0x00}, {0x00, 0x91, 0x00, 0x00, 0x01}, {0x00, 0x00}, {0x01, 0x00}, {}};
    static const size_t kLengths[] = {250, 16, 4, 1, 48, 8};
    static const uint8_t kFill[] = {0x01, 0x00, 0x04, 0x08};
    const Bytes& head = kHeads[attempt % std::size(kHeads)];
    const size_t length = kLengths[(attempt / std::size(kHeads)) % std::size(kLengths)];
    Bytes d = head;
    d.resize(std::max(length, head.size()), kFill[(attempt / 48) % std::size(kFill)]);
    return d;
}

// The row's best arguments and the replies they were answered with: the
// simulated coupler's when a call of them succeeds, else the harness's own.
struct Found {
    Bytes args;
    Recording rec;
    bool simulated = true;
    // the first call that succeeded, where another carried more: a hunt
    // that found no card beside the one that found a card
    Bytes firstArgs;
    Recording firstRec;
};

size_t reply_bytes(const Recording& r) {
    size_t n = 0;
    for (const Bytes& b : r.replies) n += b.size();
    return n;
}

// Better: it succeeds, then writes more of its outputs, then its replies
// carry more.
bool better(const Recording& a, const Recording& b) {
    if (a.ok() != b.ok()) return a.ok();
    if (a.outputs != b.outputs) return a.outputs > b.outputs;
    return reply_bytes(a) > reply_bytes(b);
}

// The best of the harness's own replies for a row: the one that has the
// call write the most (the success path of a status the simulator does not
// give).
Found search_made(size_t i) {
    constexpr size_t kArgs = 8, kData = 64;
    Found best{{}, {}, false, {}, {}};
    for (size_t a = 0; a < kArgs; ++a) {
        Bytes args = candidate(i, a);
        for (size_t d = 0; d < 2 * kData; ++d) {
            const sim::ReplyForm form = d % 2 ? sim::ReplyForm::Long : sim::ReplyForm::Short;
            Recording rec = record_made(header(i, 0x00, args), made_data(d / 2), form);
            if (rec.replies.empty()) break;
            if (best.args.empty() || better(rec, best.rec)) best = Found{args, rec, false, {}, {}};
        }
    }
    return best;
}

// Of the calls that succeed, the one that writes the most and whose replies
// carry the most: a hunt that finds a card rather than none, a read that
// returns data.
Found search(size_t i) {
    constexpr size_t kSimAttempts = 64, kMadeAttempts = 24, kMadeData = 192;
    Found first{candidate(i, 0), {}, true, {}, {}};
    first.rec = record(header(i, 0x00, first.args), 0x00);
    if (first.rec.result == fuzz::kNoResult) return first;
    Found best = first;
    for (size_t a = 1; a < kSimAttempts; ++a) {
        Bytes args = candidate(i, a);
        Recording rec = record(header(i, 0x00, args), 0x00);
        if (!rec.ok()) continue;
        if (first.firstRec.replies.empty() && !first.rec.ok()) {
            first.firstArgs = args;
            first.firstRec = rec;
        }
        if (better(rec, best.rec)) best = Found{args, rec, true, {}, {}};
    }
    if (first.rec.ok()) {
        first.firstArgs = first.args;
        first.firstRec = first.rec;
    }
    if (best.rec.ok()) {
        if (first.firstArgs != best.args) {
            best.firstArgs = first.firstArgs;
            best.firstRec = first.firstRec;
        }
        return best;
    }
    for (size_t a = 0; a < kMadeAttempts; ++a) {
        Bytes args = candidate(i, a);
        for (size_t d = 0; d < kMadeData; ++d) {
            // the short form, and the long one the long commands are answered in
            const sim::ReplyForm form = d % 2 ? sim::ReplyForm::Long : sim::ReplyForm::Short;
            Recording rec = record_made(header(i, 0x00, args), made_data(d / 2), form);
            if (rec.replies.empty()) break;  // these arguments send nothing
            if (rec.ok()) return Found{args, rec, false, {}, {}};
        }
    }
    return first;
}

// A reply's data (after class and command), for the links that frame the
// answer themselves.
Bytes reply_data(const Bytes& reply) {
    Bytes body = short_body(reply, 0, true);
    if (body.size() < 2) return {};
    return Bytes(body.begin() + 2, body.end());
}

// The report a search sends when it finds a card: 01 LEN 01 03, status,
// type, field length, two bytes, "a card answered", "its ATR follows", two
// bytes, the ATR; in CRC mode.
Bytes card_report() {
    Bytes f = {0x01, 0x10, 0x01, 0x03, 0x00, 0x03, 0x05, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00,
               0x3B, 0x80, 0x80, 0x01, 0x01};
    add_trailer(f, true);
    return f;
}

int make(const std::string& dir) {
    ::mkdir(dir.c_str(), 0755);
    fuzz::init();
    // the found arguments in CRC mode, plain mode, traced, and on the bus
    // (address 1, the CRC mended by the line)
    const uint8_t modes[] = {0x00, 0x01, 0x04, 0xA2};
    size_t written = 0, succeeding = 0, made = 0, silent = 0;
    auto save = [&](size_t i, const std::string& form, const Bytes& seed) {
        char name[64];
        std::snprintf(name, sizeof name, "/%03zu-%s", i, form.c_str());
        if (!write_file(dir + name, seed)) return false;
        ++written;
        return true;
    };
    auto with_replies = [](Bytes seed, const std::vector<Bytes>& replies) {
        for (const Bytes& r : replies) append_reply(seed, r);
        if (!replies.empty()) append_reply(seed, replies.back());
        return seed;
    };
    for (size_t i = 0; i < fuzz::rows().size(); ++i) {
        const fuzz::Row& row = fuzz::rows()[i];
        const Found found = search(i);
        const Bytes& args = found.args;
        const std::vector<Bytes>& replies = found.rec.replies;
        if (found.rec.ok()) ++succeeding;
        if (!found.simulated) ++made;
        if (replies.empty()) ++silent;

        if (!save(i, "0", with_replies(header(i, 0x00, args), replies))) return 1;
        if (!found.firstRec.replies.empty() &&
            !save(i, "first", with_replies(header(i, 0x00, found.firstArgs), found.firstRec.replies)))
            return 1;
        // replies of the harness's own where they have the call write more
        // than the simulator's do
        if (found.simulated && !replies.empty()) {
            const Found made = search_made(i);
            if (made.rec.ok() && made.rec.outputs > found.rec.outputs &&
                !save(i, "made", with_replies(header(i, 0x00, made.args), made.rec.replies)))
                return 1;
        }
        for (size_t p = 1; p < std::size(modes); ++p) {
            const uint8_t mode = modes[p];
            std::vector<Bytes> r = found.simulated ? record(header(i, mode, args), mode).replies : replies;
            if (!found.simulated && (mode & 0x01)) continue;  // the harness's own replies are in CRC mode
            if (!save(i, std::to_string(p), with_replies(header(i, mode, args), r))) return 1;
        }

        // a report or bytes on the line before the call
        if (row.readsUnasked) {
            Bytes unasked = header(i, 0x00, args);
            append_reply(unasked, card_report());
            if (!save(i, "unasked", unasked)) return 1;
        }
        if (replies.empty()) continue;

        // through the other links: the same replies, or their data where the
        // link frames the answer itself
        const uint8_t links[] = {kFtdi, kParallel, kPcscVendor, kSerial | kGarbage, kFtdi | kGarbage};
        for (uint8_t link : links) {
            if (!save(i, "link" + std::to_string(link), with_replies(header(i, 0x00, args, link), replies))) return 1;
        }
        Bytes stub = header(i, 0x00, args, kStub), ccid = header(i, 0x00, args, kPcscCcid);
        for (const Bytes& r : replies) {
            append_reply(stub, reply_data(r));
            Bytes answer{0x00};
            const Bytes d = reply_data(r);
            answer.insert(answer.end(), d.begin(), d.end());
            append_reply(ccid, answer);
        }
        if (!save(i, "stub", stub) || !save(i, "ccid", ccid)) return 1;

        const bool crc = true;
        // on a line that mends LEN and CRC, the last answer open-ended:
        // a byte the fuzzer adds to it or takes from it makes a longer or
        // shorter frame that is still whole
        Bytes open = header(i, 0x80, args);
        for (size_t k = 0; k + 1 < replies.size(); ++k) append_reply(open, replies[k]);
        open.insert(open.end(), {0xFE, 0xFF, 0xFF});
        open.insert(open.end(), replies.back().begin(), replies.back().end());
        if (!save(i, "open", open)) return 1;

        // the first answer damaged (or missing), the repeat request's whole
        const Bytes probe = header(i, 0x00, args);
        Bytes damaged = probe, lost = probe;
        Bytes bad = replies.front();
        if (!bad.empty()) bad[bad.size() / 2] ^= 0x10;
        append_reply(damaged, bad);
        lost.push_back(0xFF);
        for (const Bytes& r : replies) {
            append_reply(damaged, r);
            append_reply(lost, r);
        }
        // the long forms, and the one-byte answers
        Bytes counted = probe, extended = probe, unknown = probe, restarted = probe;
        for (const Bytes& r : replies) {
            append_reply(counted, as_counted(r, crc));
            append_reply(extended, as_extended(r, crc));
        }
        append_reply(unknown, {0x80});
        append_reply(restarted, {0x10});
        if (!save(i, "repeat", damaged) || !save(i, "silent", lost) || !save(i, "counted", counted) ||
            !save(i, "extended", extended) || !save(i, "unknown", unknown) || !save(i, "restarted", restarted))
            return 1;
    }
    std::printf("%zu seeds for %zu rows in %s: %zu rows succeed (%zu on replies of the harness's own), %zu send no frame\n",
                written, fuzz::rows().size(), dir.c_str(), succeeding, made, silent);
    return 0;
}

// Each row: whether its seed call succeeds, and on what.
int list_rows() {
    fuzz::init();
    for (size_t i = 0; i < fuzz::rows().size(); ++i) {
        const Found found = search(i);
        std::printf("%-40s %s%s\n", fuzz::rows()[i].name.c_str(),
                    found.rec.result == fuzz::kNoResult ? "no result"
                    : found.rec.ok()                    ? "ok"
                                                        : "fails",
                    found.rec.replies.empty() ? ", no frame" : found.simulated ? ", simulated" : ", replies of its own");
    }
    return 0;
}

size_t replay_path(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) {
        size_t n = 0;
        std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path.c_str()), ::closedir);
        if (!d) return 0;
        while (dirent* e = ::readdir(d.get()))
            if (e->d_name[0] != '.') n += replay_path(path + "/" + e->d_name);
        return n;
    }
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz::run(b.data(), b.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "check") return check();
    if (what == "make" && argc == 3) return make(argv[2]);
    if (what == "rows") return list_rows();
    if (what == "replay" && argc >= 3) {
        fuzz::init();
        size_t n = 0;
        for (int i = 2; i < argc; ++i) n += replay_path(argv[i]);
        std::printf("%zu inputs replayed\n", n);
        return n ? 0 : 1;
    }
    std::fprintf(stderr, "usage: fuzz_seeds check | make DIR | replay PATH... | rows\n");
    return 2;
}
