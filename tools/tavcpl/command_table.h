// The coupler's commands by class and command byte: the export(s) that send
// each, the names of its payload fields and which of them are secrets.
// Generated from api/commands.tsv, which the Wireshark dissector is
// generated from too; tests/wire holds it against the library.
//
// Fields: comma-separated, in wire order; "name" one byte, "name:N" N
// bytes, "name:*" the rest of the payload, "name=V" a byte of fixed value V
// (hex) that tells one layout from another; a leading "!" marks a secret.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace wire {

constexpr unsigned kSecret = 1;    // the trace masks its payload and reply data
constexpr unsigned kNoFrame = 2;   // sends no frame of its own
constexpr unsigned kUnprobed = 4;  // reaches the system's devices: not called by the table's test

struct CommandRow {
    int cls;  // -1: no frame
    int cmd;
    const char* exportName;
    const char* fields;
    unsigned flags;
};

std::span<const CommandRow> command_table();

struct Field {
    std::string name;
    size_t size = 1;  // 0: the rest of the payload
    bool secret = false;
    int fixed = -1;   // the value a layout's marker byte must have
};

std::vector<Field> parse_fields(const char* fields);

// The rows of one class and command, in table order (none: unknown).
std::vector<const CommandRow*> rows_of(int cls, int cmd);

// The row whose fields fit the payload best: the one whose fixed bytes
// match and whose fixed size is the payload's, else the first whose fixed
// bytes match, else the first.
// payload: its bytes, -1 for one the trace masked.
const CommandRow* best_row(const std::vector<const CommandRow*>& rows, const std::vector<int>& payload);

// Secrets a payload carries by its content, the ones the library's trace
// masks: an APDU whose instruction presents or changes a PIN or a key
// (VERIFY 20/21, CHANGE REFERENCE DATA 24, DISABLE and ENABLE VERIFICATION
// REQUIREMENT 26/28, RESET RETRY COUNTER 2C, the key and PIN changes D8, and
// to a SAM (class 01 command 14) its key entry loads and dumps 1A, C1, D5,
// D6, which are other commands to a card) carries it in its data;
// a MIFARE Classic block write to a sector trailer carries the sector's
// keys; an Ultralight write to a password, PACK or key page of any tag of
// the family (12-13, 27-28, 2B-2F, 85-86, E5-E6) carries that. A masked
// byte (-1) is neither.
inline bool apdu_carries_pin(int ins, bool toSam) {
    switch (ins) {
    case 0x20: case 0x21: case 0x24: case 0x26: case 0x28: case 0x2C: case 0xD8: return true;
    case 0x1A: case 0xC1: case 0xD5: case 0xD6: return toSam;
    default: return false;
    }
}
inline bool is_sam_exchange(int cls, int cmd) { return cls == 0x01 && cmd == 0x14; }
inline bool is_sector_trailer(int block) { return block >= 0 && (block < 128 ? block % 4 == 3 : block % 16 == 15); }
inline bool is_password_page(int page) {
    return page == 0x12 || page == 0x13 || page == 0x27 || page == 0x28 || (page >= 0x2B && page <= 0x2F) ||
           page == 0x85 || page == 0x86 || page == 0xE5 || page == 0xE6;
}
// Whether a write of length bytes (four a page) from page reaches one.
inline bool writes_password_page(int page, size_t length) {
    if (page < 0) return false;
    for (size_t at = 0; at < (length + 3) / 4; ++at)
        if (is_password_page(page + static_cast<int>(at))) return true;
    return false;
}

}  // namespace wire
