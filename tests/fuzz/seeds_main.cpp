// The fuzzer's companion, built with any compiler:
//   fuzz_seeds check         every export has a row (exit 1 and the names if not)
//   fuzz_seeds make DIR      a seed corpus: each row called with a few argument
//                            patterns, each frame answered by the simulated
//                            coupler the tests use, its reply recorded as the
//                            input's reply (and again as the repeat request's);
//                            then the same answers damaged or missing ahead of
//                            a repeat request, in the two long forms, open-ended
//                            on a line that mends them, and the one-byte
//                            answers 0x80 and 0x10
//   fuzz_seeds replay PATH…  runs inputs (files, or every file of a folder)
//                            through the harness, as the fuzzer would
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "sim/sim.h"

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

Bytes header(size_t index, uint8_t mode, const Bytes& args) {
    // sized once: GCC 12's Release build sees an overrun in a grown vector
    Bytes in(4 + args.size());
    in[0] = static_cast<uint8_t>(index & 0xFF);
    in[1] = static_cast<uint8_t>(index >> 8);
    in[2] = mode;
    in[3] = static_cast<uint8_t>(args.size());
    std::copy(args.begin(), args.end(), in.begin() + 4);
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

// What the simulated coupler answers to each frame the library writes for
// one call.
std::vector<Bytes> record(const Bytes& probe, uint8_t mode) {
    auto handler = sim::make_default_coupler();
    sim::Engine engine(*handler);
    engine.set_crc_mode((mode & 0x01) == 0);
    if ((mode & 0x03) == 0x02) engine.set_rs485_address(static_cast<uint8_t>((mode >> 5) & 0x03));
    std::vector<Bytes> replies;
    fuzz::answer_with([&](const Bytes& frame) {
        Bytes wire;
        for (const sim::Write& w : engine.feed(frame)) wire.insert(wire.end(), w.bytes.begin(), w.bytes.end());
        replies.push_back(wire);
        return wire;
    });
    fuzz::run(probe.data(), probe.size());
    fuzz::answer_with(nullptr);
    return replies;
}

int make(const std::string& dir) {
    ::mkdir(dir.c_str(), 0755);
    fuzz::init();
    // argument patterns: small counts and lengths, a middling one, a card's
    // usual values; each in CRC mode, plain mode, traced, and on the bus
    // (address 1, the CRC mended by the line)
    const Bytes patterns[] = {Bytes(255, 0x01), Bytes(255, 0x04), Bytes(255, 0x10), Bytes(255, 0x01)};
    const uint8_t modes[] = {0x00, 0x01, 0x04, 0xA2};
    size_t written = 0;
    auto save = [&](size_t i, const std::string& form, const Bytes& seed) {
        char name[64];
        std::snprintf(name, sizeof name, "/%03zu-%s", i, form.c_str());
        if (!write_file(dir + name, seed)) return false;
        ++written;
        return true;
    };
    for (size_t i = 0; i < fuzz::rows().size(); ++i) {
        for (size_t p = 0; p < std::size(patterns); ++p) {
            const uint8_t mode = modes[p];
            const bool crc = (mode & 0x01) == 0;
            Bytes probe = header(i, mode, patterns[p]);
            std::vector<Bytes> replies = record(probe, mode);

            // the coupler's answers, and the last once more for a repeat request
            Bytes seed = probe;
            for (const Bytes& r : replies) append_reply(seed, r);
            if (!replies.empty()) append_reply(seed, replies.back());
            if (!save(i, std::to_string(p), seed)) return 1;
            if (p != 0 || replies.empty()) continue;

            // on a line that mends LEN and CRC, the last answer open-ended:
            // a byte the fuzzer adds to it or takes from it makes a longer or
            // shorter frame that is still whole
            Bytes open = header(i, static_cast<uint8_t>(mode | 0x80), patterns[p]);
            for (size_t k = 0; k + 1 < replies.size(); ++k) append_reply(open, replies[k]);
            open.insert(open.end(), {0xFE, 0xFF, 0xFF});
            open.insert(open.end(), replies.back().begin(), replies.back().end());
            if (!save(i, "open", open)) return 1;

            // the first answer damaged (or missing), the repeat request's whole
            Bytes damaged = probe, silent = probe;
            Bytes bad = replies.front();
            if (!bad.empty()) bad[bad.size() / 2] ^= 0x10;
            append_reply(damaged, bad);
            silent.push_back(0xFF);
            for (const Bytes& r : replies) {
                append_reply(damaged, r);
                append_reply(silent, r);
            }
            // the long forms, and the one-byte answers
            Bytes counted = probe, extended = probe, unknown = probe, restarted = probe;
            for (const Bytes& r : replies) {
                append_reply(counted, as_counted(r, crc));
                append_reply(extended, as_extended(r, crc));
            }
            append_reply(unknown, {0x80});
            append_reply(restarted, {0x10});
            if (!save(i, "repeat", damaged) || !save(i, "silent", silent) || !save(i, "counted", counted) ||
                !save(i, "extended", extended) || !save(i, "unknown", unknown) || !save(i, "restarted", restarted))
                return 1;
        }
    }
    std::printf("%zu seeds for %zu rows in %s\n", written, fuzz::rows().size(), dir.c_str());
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
    if (what == "replay" && argc >= 3) {
        fuzz::init();
        size_t n = 0;
        for (int i = 2; i < argc; ++i) n += replay_path(argv[i]);
        std::printf("%zu inputs replayed\n", n);
        return n ? 0 : 1;
    }
    std::fprintf(stderr, "usage: fuzz_seeds check | make DIR | replay PATH...\n");
    return 2;
}
