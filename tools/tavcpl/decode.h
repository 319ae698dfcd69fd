// tavcpl decode [FILE]: the library's trace log, each exchange decoded.
//
// An exchange line (" CPL_SendReceive(<frame> , n...) CPL_SendReceive(...
// <reply> , m)") becomes the command's name (the exports that send its
// class and command), its frame's fields (RS-485 address, start byte and
// form, LEN, class, command, the payload by field name, trailer and CRC,
// checked) and the reply's (its form, data and CRC, or the one-byte answer
// by name). Bytes the trace masked stay masked, and so do the payload
// fields the command table marks secret. Every other line is passed
// through as it is; with --json each line is one JSON object.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct DecodeOptions {
    bool json = false;
};

// Decodes the log read from in onto out; problems go to err. Returns the
// tool's exit status: 0, or 1 when the input could not be read.
int run_decode(std::istream& in, const DecodeOptions& options, std::ostream& out, std::ostream& err);

// The command's own words (FILE, or none for standard input): opens the
// input and decodes it onto standard output; 2 for a usage error.
int decode_command(const std::vector<std::string>& args, bool json);
