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

// Secrets a payload carries by its content: an APDU whose instruction
// presents or changes a PIN (VERIFY, CHANGE REFERENCE DATA, RESET RETRY
// COUNTER) carries it in its data; a MIFARE Classic block write to a sector
// trailer carries the sector's keys. A masked byte (-1) is neither.
inline bool apdu_carries_pin(int ins) { return ins == 0x20 || ins == 0x24 || ins == 0x2C; }
inline bool is_sector_trailer(int block) { return block >= 0 && (block < 128 ? block % 4 == 3 : block % 16 == 15); }

}  // namespace wire
