/*
 * Turns a trace log into readable text or JSON, one line at a time. run_decode takes off the time
 * stamp with split_stamp and tries split_exchange on the remainder; a line that does not parse is
 * passed through. For an exchange, decode_exchange lets layout find where the fields of each frame
 * sit, and name_payload asks the command table what the command and its payload fields are.
 * name_payload also returns the payload offsets to hide, so masking happens on a copy of the
 * frame, and layout runs again on a masked copy before it is printed. No state is kept from one
 * line to the next.
 */
#include "decode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.h"

namespace {

using Json = nlohmann::ordered_json;
// A byte as the trace shows it: its value, or kMasked for "**".
using Bytes = std::vector<int>;
// Lies outside 00 to FF, so it cannot collide with a real byte; this is why Bytes holds int and
// not uint8_t.
constexpr int kMasked = -1;

// The start byte gives both direction and length form: the two long starts have bit 0x40 set and
// the two short ones have it clear, which is what layout tests.
constexpr uint8_t kCommandStart = 0x80, kLongCommandStart = 0xC0;
constexpr uint8_t kReplyStart = 0x01, kLongReplyStart = 0x41;
constexpr uint8_t kLenExtended = 0xFF;
constexpr uint16_t kCrcResidue = 0x0F47;

// CRC-16/X-25, as the coupler computes it: over a frame and its own CRC it
// leaves kCrcResidue.
uint16_t crc16(const Bytes& b, size_t count) {
    // The bytes must be unmasked: the cast would turn kMasked into FF and quietly give a wrong
    // sum, so layout checks for masked bytes first. count must not exceed the size of b.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint8_t>(b[i]);
        // The register shifts right, low bit first, so the polynomial 0x1021 appears bit-reversed
        // as 0x8408.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    // Because of this final inversion the residue to compare with is the inverted one: F0B8
    // becomes 0F47.
    return static_cast<uint16_t>(~crc);
}

// Formats the bytes from from up to but not including to, and stops early at the end of b, so a
// range past the end gives a shorter or empty string. The bytes 128 and kMasked give "80 **", or
// "80**" unspaced.
std::string hex(const Bytes& b, size_t from, size_t to, bool spaced = true) {
    std::string out;
    char pair[4];
    for (size_t i = from; i < to && i < b.size(); ++i) {
        if (spaced && !out.empty()) out += ' ';
        if (b[i] == kMasked) {
            out += "**";
        } else {
            std::snprintf(pair, sizeof pair, "%02X", b[i]);
            out += pair;
        }
    }
    return out;
}

std::string hex2(int v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

// Clamped like hex, so the same range can be passed to both and an empty range counts as unmasked.
bool any_masked(const Bytes& b, size_t from, size_t to) {
    for (size_t i = from; i < to && i < b.size(); ++i)
        if (b[i] == kMasked) return true;
    return false;
}

// "80 02 ** " → bytes; nullopt for anything else.
std::optional<Bytes> parse_dump(const std::string& text) {
    Bytes out;
    // Each byte takes three characters, the space after the last one included: "80 02 " is valid
    // and "80 02" is not. An empty text passes and gives an empty frame.
    if (text.size() % 3 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 3) {
        if (text[i + 2] != ' ') return std::nullopt;
        if (text[i] == '*' && text[i + 1] == '*') {
            out.push_back(kMasked);
            continue;
        }
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            // Builds the value from the high digit down: "4A" gives 4, then 4 * 16 + 10 = 74.
            // Lower-case digits are refused.
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return std::nullopt;
        }
        out.push_back(v);
    }
    return out;
}

// Where the fields of one frame or reply sit.
struct Layout {
    // Set once the form is settled. The offsets below can be used then, except for the one-byte
    // form, where they stay 0. A known frame may still carry a problem.
    bool known = false;
    std::string form;       // "short", "long" (16-bit count), "len-ff", "one-byte"
    int address = -1;       // RS-485 address byte, -1: none
    size_t startAt = 0;
    size_t count = 0;       // LEN, or the long forms' count
    // Offsets into the whole frame, address byte included. dataEnd is one past the last data byte,
    // which with a trailer is the place of its 00.
    size_t classAt = 0, commandAt = 0, dataAt = 0, dataEnd = 0;
    bool trailer = false;   // 00 and the CRC follow the data
    std::string crc = "none";  // "ok", "bad", "masked", "none"
    std::string problem;    // the bytes do not make the frame they announce
};

// A byte past the end reads as masked, so callers cover a cut-off frame and a masked byte with one
// test.
int at(const Bytes& b, size_t i) { return i < b.size() ? b[i] : kMasked; }

// The frame's fields. command: a frame the library sent, which may start
// with a bus address; a reply comes without it, but its CRC covers the
// address (busAddress, -1 off the bus) all the same.
Layout layout(const Bytes& b, bool command, int busAddress = -1) {
    Layout l;
    if (b.empty()) return l;
    size_t a = 0;
    const auto isStart = [command](int v) {
        return command ? v == kCommandStart || v == kLongCommandStart : v == kReplyStart || v == kLongReplyStart;
    };
    // The first byte counts as an address when it is no start byte itself and a start byte
    // follows: 05 80 gives address 5 and a start at 1, while 80 80 starts at 0 without an address.
    if (command && !isStart(b[0]) && b.size() > 1 && isStart(b[1])) {
        l.address = b[0];
        a = 1;
    }
    // The offsets have no meaning for a lone byte, so users of the result must check the form
    // before they read class, command or data.
    if (!command && b.size() == 1) {
        l.known = true;
        l.form = "one-byte";
        return l;
    }
    if (!isStart(at(b, a)) || b.size() < a + 2) {
        l.problem = "no frame: the first byte is no start byte";
        return l;
    }
    l.startAt = a;
    const int start = b[a];
    const int len = at(b, a + 1);
    // With the length masked the fields cannot be placed: known stays false and problem stays
    // empty, so the text output has neither a layout nor a problem line for this frame.
    if (len == kMasked) return l;
    if (start & 0x40) {
        if (at(b, a + 2) == kMasked) return l;
        l.form = "long";
        // The count comes low byte first: 02 01 is 0x0102, or 258. It starts counting at the class
        // byte, after all three header bytes.
        l.count = static_cast<size_t>(len | at(b, a + 2) << 8);
        l.classAt = a + 3;
        l.dataEnd = a + 3 + l.count;
    } else if (len == kLenExtended) {
        if (at(b, a + 2) == kMasked) return l;
        l.form = "len-ff";
        // Here the count includes the extra length byte itself: FF 05 gives 261, and without an
        // address dataEnd is 263, so 260 bytes run from the class at 3 to the end.
        l.count = 256 + static_cast<size_t>(at(b, a + 2));
        l.classAt = a + 3;
        l.dataEnd = a + 2 + l.count;
    } else {
        l.form = "short";
        l.count = static_cast<size_t>(len);
        l.classAt = a + 2;
        l.dataEnd = a + 2 + l.count;
    }
    l.commandAt = l.classAt + 1;
    l.dataAt = l.classAt + 2;
    l.known = true;
    // A short frame with LEN 1 would end at 3 while its data starts at 4. Raising dataEnd keeps
    // the data range from running backwards in the code that copies it.
    if (l.dataEnd < l.dataAt) {
        l.problem = "its length counts less than class and command";
        l.dataEnd = l.dataAt;
    }
    // 80 03 followed by class, command and one data byte ends at 5, so 5 bytes in all mean no
    // trailer and 8 mean one; other sizes are reported as a mismatch.
    if (b.size() == l.dataEnd + 3) {
        l.trailer = true;
    } else if (b.size() != l.dataEnd) {
        l.problem = "it announces " + std::to_string(l.dataEnd) + " bytes without a trailer or " +
                    std::to_string(l.dataEnd + 3) + " with one, and has " + std::to_string(b.size());
        // Must be decided on the announced end, before the next step cuts dataEnd down to the
        // bytes present; after the cut, later reads stay inside the frame.
        l.trailer = b.size() > l.dataEnd;
        l.dataEnd = std::min(l.dataEnd, b.size());
    }
    if (l.trailer) {
        // One masked byte anywhere makes the sum impossible to check, so the state is "masked" and
        // not "bad".
        if (any_masked(b, 0, b.size())) l.crc = "masked";
        else {
            Bytes covered;
            // For a reply the address is missing from b and has to be put in front. A command
            // already has it as its first byte, and so is called with the default of -1.
            if (busAddress >= 0) covered.push_back(busAddress);
            covered.insert(covered.end(), b.begin(), b.end());
            l.crc = crc16(covered, covered.size()) == kCrcResidue ? "ok" : "bad";
        }
    }
    return l;
}

const char* one_byte_meaning(int v) {
    switch (v) {
    case 0x10: return "coupler restarted";
    case 0x80: return "unknown class and command";
    case 0x01: return "empty reply (start byte, LEN 0)";
    default: return "one-byte answer";
    }
}

// One line of the payload listing. value is already formatted text; masked adds the "(masked)"
// note to the text output, while JSON gets the value alone.
struct Named {
    std::string name;
    std::string value;
    bool masked = false;
};

// The payload by the fields of the table's row that fits it best.
struct Payload {
    std::vector<std::string> exports;
    std::string name;            // a link request's own name
    std::vector<Named> fields;
    bool secret = false;         // the command's reply data is masked
    std::vector<size_t> hidden;  // payload bytes shown nowhere, the frame's dump included
};

// Collects the exports that share this class and command, then cuts the payload into fields by the
// best matching row. Secret fields come back as asterisks in fields and as offsets in hidden,
// which decode_exchange uses to mask the frame dump as well.
Payload name_payload(int cls, int cmd, const Bytes& payload) {
    Payload p;
    // Named here without consulting the command table, so it has no exports and no payload fields.
    if (cls == 0x55 && cmd == 0xAA) {
        p.name = "repeat request";
        return p;
    }
    const std::vector<const wire::CommandRow*> rows = wire::rows_of(cls, cmd);
    for (const wire::CommandRow* r : rows) {
        bool seen = false;
        // Several rows can belong to one export; its name is kept once, in the order of the table.
        for (const std::string& e : p.exports) seen |= e == r->exportName;
        if (!seen) p.exports.push_back(r->exportName);
        // One marked row is enough: the class and command do not tell which of the exports sent
        // the frame, so the reply is hidden for all of them.
        p.secret |= (r->flags & wire::kSecret) != 0;
    }
    const wire::CommandRow* best = wire::best_row(rows, payload);
    size_t i = 0;
    if (best) {
        const std::vector<wire::Field> fields = wire::parse_fields(best->fields);
        // each field's place, then the secrets among them
        struct Place {
            size_t at, n;
            bool secret;
        };
        // Filled in step with fields, so places[k] belongs to fields[k], but it stops where the
        // payload ends and can be shorter.
        std::vector<Place> places;
        for (const wire::Field& f : fields) {
            if (i >= payload.size()) break;
            // Size 0 takes all that is left, and a fixed size is cut to what is there: sizes 1, 2
            // and 0 on six bytes give lengths 1, 2 and 3.
            const size_t n = f.size == 0 ? payload.size() - i : std::min(f.size, payload.size() - i);
            places.push_back({i, n, f.secret});
            i += n;
        }
        // A second pass, since whether a field is secret can depend on the value or length found
        // for another one, such as the block number before the data.
        for (size_t k = 0; k < places.size(); ++k) {
            Place& pl = places[k];
            // an APDU presenting or changing a PIN: its data
            const bool toSam = wire::is_sam_exchange(cls, cmd);
            // The second APDU byte is the instruction, which decides whether a PIN is carried. The
            // five header bytes stay readable and the rest is hidden: of 13 bytes, 8 become
            // asterisks.
            if (fields[k].name == "APDU" && pl.n > 5 && wire::apdu_carries_pin(at(payload, pl.at + 1), toSam)) {
                Named head{"APDU", hex(payload, pl.at, pl.at + 5), any_masked(payload, pl.at, pl.at + 5)};
                p.fields.push_back(head);
                std::string masked;
                for (size_t m = 5; m < pl.n; ++m) {
                    masked += m > 5 ? " **" : "**";
                    // Offsets count from the start of the payload, not of the frame;
                    // decode_exchange adds dataAt.
                    p.hidden.push_back(pl.at + m);
                }
                p.fields.push_back({"APDU data", masked, true});
                continue;
            }
            // a MIFARE Classic sector trailer written: its keys
            if (cls == 0x10 && fields[k].name == "Data" && k > 0 &&
                (fields[k - 1].name == "NumBlock" || fields[k - 1].name == "BlockNum") &&
                wire::is_sector_trailer(at(payload, places[k - 1].at)))
                pl.secret = true;
            // an Ultralight password, PACK or key page written
            if (cls == 0x16 && fields[k].name == "WriteData" && k > 1 && fields[0].name == "Page" &&
                wire::writes_password_page(at(payload, places[0].at), pl.n))
                pl.secret = true;
            Named named{fields[k].name, "", false};
            if (pl.secret) {
                for (size_t m = 0; m < pl.n; ++m) {
                    named.value += m ? " **" : "**";
                    p.hidden.push_back(pl.at + m);
                }
                named.masked = true;
            } else {
                named.value = hex(payload, pl.at, pl.at + pl.n);
                named.masked = any_masked(payload, pl.at, pl.at + pl.n);
            }
            p.fields.push_back(named);
        }
    }
    // Bytes that no field claimed are still shown: as "more" after named fields, or as "payload"
    // when no row matched.
    if (i < payload.size()) {
        Named rest{best && !p.fields.empty() ? "more" : "payload", hex(payload, i, payload.size()),
                   any_masked(payload, i, payload.size())};
        p.fields.push_back(rest);
    }
    return p;
}

// The bytes of one frame as JSON and as text lines.
struct Side {
    Json json = Json::object();
    std::vector<std::pair<std::string, std::string>> lines;
};

std::string layout_text(const Layout& l, const Bytes& b) {
    std::string t;
    if (l.address >= 0) t += "RS-485 address " + hex2(l.address) + ", ";
    if (l.form == "long") t += "long frame (start " + hex2(b[l.startAt]) + ", 16-bit LEN " + std::to_string(l.count) + ")";
    else if (l.form == "len-ff") t += "long frame (LEN FF, " + std::to_string(l.count) + " counted)";
    else t += "short frame (LEN " + hex2(static_cast<int>(l.count)) + ")";
    t += ", class " + hex2(at(b, l.classAt)) + ", command " + hex2(at(b, l.commandAt));
    // The byte at dataEnd is the trailer's 00, so the CRC is the two bytes after it: with dataEnd
    // 5 these are bytes 6 and 7.
    if (!l.trailer) t += ", no CRC";
    else if (l.crc == "masked") t += ", CRC masked";
    else t += ", CRC " + hex(b, l.dataEnd + 1, l.dataEnd + 3) + (l.crc == "ok" ? " ok" : " wrong");
    if (!l.problem.empty()) t += "; " + l.problem;
    return t;
}

void describe_layout(Side& s, const Layout& l, const Bytes& b) {
    s.json["bytes"] = hex(b, 0, b.size(), false);
    s.json["length"] = b.size();
    s.json["form"] = l.form;
    // Leaves before the offsets are read, as they are all 0 for a lone byte and would show it as
    // start, class and command at once.
    if (l.form == "one-byte") return;
    if (l.address >= 0) s.json["address"] = l.address;
    s.json["start"] = hex2(at(b, l.startAt));
    s.json["len"] = l.count;
    s.json["class"] = at(b, l.classAt);
    s.json["command"] = at(b, l.commandAt);
    s.json["crc"] = l.crc;
    if (!l.problem.empty()) s.json["problem"] = l.problem;
}

// One exchange line's frames, decoded.
void decode_exchange(const Bytes& sent, size_t sentCount, const Bytes& reply, size_t replyCount, Json& j,
                     std::vector<std::pair<std::string, std::string>>& lines, std::string& title) {
    const Layout cl = layout(sent, true);
    Side c, r;
    int cls = -1, cmd = -1;
    Payload named;
    // A masked class or command leaves both at -1, and the table is not asked; everything below
    // takes cls >= 0 to mean that both are real bytes.
    if (cl.known && at(sent, cl.classAt) >= 0 && at(sent, cl.commandAt) >= 0) {
        cls = sent[cl.classAt];
        cmd = sent[cl.commandAt];
        // A cut-off frame can end before dataAt, so both ends are limited to the bytes present,
        // which then gives an empty payload.
        const Bytes payload(sent.begin() + static_cast<long>(std::min(cl.dataAt, sent.size())),
                            sent.begin() + static_cast<long>(std::min(cl.dataEnd, sent.size())));
        named = name_payload(cls, cmd, payload);
    }
    if (!named.name.empty()) title = named.name;
    else if (!named.exports.empty()) {
        for (size_t i = 0; i < named.exports.size(); ++i) title += (i ? ", " : "") + named.exports[i];
    } else if (cls >= 0) {
        title = "unknown command";
    } else {
        title = "not a command frame";
    }
    if (cls >= 0) title += " (class " + hex2(cls) + ", command " + hex2(cmd) + ")";

    j["kind"] = "exchange";
    Json exports = Json::array();
    for (const std::string& e : named.exports) exports.push_back(e);
    j["exports"] = exports;
    if (!named.name.empty()) j["name"] = named.name;
    if (cls >= 0) {
        j["class"] = cls;
        j["command"] = cmd;
    }

    // the secrets of the payload are masked in the frame too, and so is its
    // CRC, which would tell them
    Bytes shownSent = sent;
    // Moves payload offsets to frame offsets: in a short frame without an address dataAt is 4, so
    // payload byte 5 is frame byte 9.
    for (size_t k : named.hidden)
        if (cl.dataAt + k < shownSent.size()) shownSent[cl.dataAt + k] = kMasked;
    // Starts one past dataEnd to keep the trailer's 00 visible and mask the CRC after it.
    if (!named.hidden.empty() && cl.trailer)
        for (size_t k = cl.dataEnd + 1; k < shownSent.size(); ++k) shownSent[k] = kMasked;
    // Worked out again on the masked copy so that the CRC state becomes "masked"; the first layout
    // would still report the check made on the real bytes.
    const Layout shownLayout = named.hidden.empty() ? cl : layout(shownSent, true);
    describe_layout(c, shownLayout, shownSent);
    // The count written in the log is compared with the bytes dumped; a difference replaces the
    // problem found by layout.
    if (sentCount != sent.size()) c.json["problem"] = "the line counts " + std::to_string(sentCount) + " bytes";
    lines.push_back({"sent", hex(shownSent, 0, shownSent.size())});
    if (cl.known) lines.push_back({"", layout_text(shownLayout, shownSent)});
    else if (!cl.problem.empty()) lines.push_back({"", cl.problem});
    Json fields = Json::object();
    for (const Named& f : named.fields) {
        fields[f.name] = f.value;
        lines.push_back({f.name, f.value + (f.masked ? " (masked)" : "")});
    }
    if (!named.fields.empty()) c.json["fields"] = fields;
    j["sent"] = c.json;

    Bytes shownReply = reply;
    // The reply does not carry the bus address, so the one found in the command is passed on for
    // the CRC check.
    const Layout rl = layout(shownReply, false, cl.address);
    if (named.secret && rl.known && rl.form != "one-byte") {
        // the reply data of a secret-bearing command, and so its CRC, are never shown
        for (size_t i = rl.dataAt; i < shownReply.size(); ++i)
            if (!(rl.trailer && i == rl.dataEnd)) shownReply[i] = kMasked;
    }
    // The first layout was needed to know what to mask; this one describes what is shown, with the
    // CRC state to match.
    const Layout shown = layout(shownReply, false, cl.address);
    describe_layout(r, shown, shownReply);
    if (replyCount != reply.size()) r.json["problem"] = "the line counts " + std::to_string(replyCount) + " bytes";
    lines.push_back({"reply", hex(shownReply, 0, shownReply.size())});
    if (shown.form == "one-byte") {
        const char* meaning = one_byte_meaning(at(shownReply, 0));
        r.json["answer"] = meaning;
        lines.push_back({"", std::string("one-byte answer: ") + meaning});
    } else if (shown.known) {
        lines.push_back({"", layout_text(shown, shownReply)});
        const std::string data = hex(shownReply, shown.dataAt, shown.dataEnd);
        r.json["data"] = hex(shownReply, shown.dataAt, shown.dataEnd, false);
        // Checked when the command's own class and command could be read; otherwise there is
        // nothing to compare the reply with.
        if (cls >= 0 && (at(shownReply, shown.classAt) != cls || at(shownReply, shown.commandAt) != cmd)) {
            r.json["echo"] = false;
            lines.push_back({"", "the reply does not echo the command's class and command"});
        }
        lines.push_back({"data", data.empty() ? "(none)" : data + (any_masked(shownReply, shown.dataAt, shown.dataEnd) ? " (masked)" : "")});
    } else if (!shown.problem.empty()) {
        lines.push_back({"", shown.problem});
    }
    j["reply"] = r.json;
}

// "DD/MM/YYYY HH:MM:SS [name] text": the stamp, the name and the text.
// Matched by hand: a line can be very long, and a regular expression
// engine may recurse once a character.
bool split_stamp(const std::string& line, std::string& time, std::string& result, std::string& text) {
    // A d stands for one digit and other characters stand for themselves. The shape has 21
    // characters, and the last two, the space and the bracket, are left out of the time, which
    // makes it 19 long.
    static const char kShape[] = "dd/dd/dddd dd:dd:dd [";
    const size_t shape = sizeof kShape - 1;
    if (line.size() < shape + 2) return false;
    for (size_t i = 0; i < shape; ++i) {
        const char c = line[i];
        if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i]) return false;
    }
    // The first "] " ends the name, so later brackets remain part of the text.
    const size_t close = line.find("] ", shape);
    if (close == std::string::npos) return false;
    time = line.substr(0, shape - 2);
    result = line.substr(shape, close - shape);
    text = line.substr(close + 2);
    return true;
}

// Reads "<digits>" at pos of text; false when there are none.
bool take_number(const std::string& text, size_t& pos, size_t& value) {
    const size_t begin = pos;
    value = 0;
    // Nine digits at most, so the value stays below 1000000000 and cannot overflow. A tenth digit
    // is left in the text, where the caller's next take fails on it and the line is refused.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 9)
        value = value * 10 + static_cast<size_t>(text[pos++] - '0');
    return pos > begin;
}

// Moves pos past word if the text has it there, and otherwise leaves pos alone. pos must not be
// past the end of text, or compare throws.
bool take(const std::string& text, size_t& pos, const char* word) {
    const size_t n = std::strlen(word);
    if (text.compare(pos, n, word) != 0) return false;
    pos += n;
    return true;
}

// " CPL_SendReceive(<dump> , n...) CPL_SendReceive(... <dump> , m)"
bool split_exchange(const std::string& text, Bytes& sent, size_t& sentCount, Bytes& reply, size_t& replyCount) {
    size_t pos = 0;
    if (!text.empty() && text[0] == ' ') pos = 1;
    if (!take(text, pos, "CPL_SendReceive(")) return false;
    // The dump ends in a space of its own, followed by the separator's: in "80 02  , 2" the match
    // begins at the second space, which leaves "80 02 " as parse_dump wants it.
    size_t end = text.find(" , ", pos);
    if (end == std::string::npos) return false;
    std::optional<Bytes> a = parse_dump(text.substr(pos, end - pos));
    pos = end + 3;
    if (!a || !take_number(text, pos, sentCount) || !take(text, pos, "...) CPL_SendReceive(... ")) return false;
    end = text.find(" , ", pos);
    if (end == std::string::npos) return false;
    std::optional<Bytes> b = parse_dump(text.substr(pos, end - pos));
    pos = end + 3;
    if (!b || !take_number(text, pos, replyCount) || !take(text, pos, ")") || pos != text.size()) return false;
    // The results are written after the whole line has matched, so a refused line leaves the
    // caller's variables as they were.
    sent = *a;
    reply = *b;
    return true;
}

void print_lines(std::ostream& out, const std::string& head,
                 const std::vector<std::pair<std::string, std::string>>& lines) {
    out << head << '\n';
    for (const auto& [label, text] : lines) {
        std::string l = "  " + label;
        // Text starts at column 14. A label of 11 characters is padded to fit, one of 12 or more
        // gets a single space, and an empty label lines its note up under the text above.
        if (l.size() < 14) l.resize(14, ' ');
        else l += ' ';
        out << l << text << '\n';
    }
}

}  // namespace

int run_decode(std::istream& in, const DecodeOptions& options, std::ostream& out, std::ostream& err) {
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = raw;
        // Logs with CRLF line ends would otherwise fail in split_exchange, which accepts nothing
        // after the closing bracket.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string time, result, text = line;
        const bool stamped = split_stamp(line, time, result, text);
        if (!stamped) text = line;
        Bytes sentBytes, replyBytes;
        size_t sentCount = 0, replyCount = 0;
        std::optional<Bytes> sent, reply;
        if (split_exchange(text, sentBytes, sentCount, replyBytes, replyCount)) {
            sent = sentBytes;
            reply = replyBytes;
        }
        if (!sent || !reply) {
            // not an exchange: as it is
            if (!options.json) {
                // Writes raw and not line, so a carriage return taken off for parsing is kept in
                // the output.
                out << raw << '\n';
                continue;
            }
            Json j;
            j["kind"] = stamped ? "call" : "line";
            if (stamped) {
                j["time"] = time;
                j["result"] = result;
                j["ok"] = result == "RCPL_Ok";
                j["text"] = text;
            }
            j["line"] = line;
            // Indent -1 keeps the object on one line. The replace handler substitutes invalid
            // UTF-8 in the log, where the default handler would throw.
            out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
            continue;
        }
        Json j;
        // Set before decode_exchange adds its keys, because ordered_json writes keys in the order
        // they were inserted.
        if (stamped) {
            j["time"] = time;
            j["result"] = result;
        }
        std::vector<std::pair<std::string, std::string>> lines;
        std::string title;
        decode_exchange(*sent, sentCount, *reply, replyCount, j, lines, title);
        if (options.json) {
            out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        } else {
            print_lines(out, (stamped ? time + " [" + result + "] " : std::string()) + title, lines);
        }
    }
    // The loop ends both at the end of the input and on a read error; bad() tells the error apart.
    // Lines decoded before it have already been written.
    if (in.bad()) {
        err << "tavcpl: the trace log could not be read\n";
        return 1;
    }
    return 0;
}

int decode_command(const std::vector<std::string>& args, bool json) {
    DecodeOptions options;
    options.json = json;
    if (args.size() > 1) {
        std::cerr << "tavcpl: decode takes one trace log, or standard input without it (see tavcpl --help)\n";
        return 2;
    }
    if (args.empty() || args[0] == "-") return run_decode(std::cin, options, std::cout, std::cerr);
    // Binary mode leaves line ends as they are in the file; run_decode deals with the carriage
    // returns.
    std::ifstream file(args[0], std::ios::binary);
    if (!file) {
        std::cerr << "tavcpl: cannot open the trace log " << args[0] << "\n";
        return 1;
    }
    return run_decode(file, options, std::cout, std::cerr);
}
