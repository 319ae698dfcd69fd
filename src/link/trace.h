// The trace log: the call/result text of the running command, the hex dump,
// and the log writer that stamps a line with the result's name.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavcpl.h"

namespace tavcpl::trace {

// True when the trace flag is 1; nothing is formatted otherwise.
bool on();

// printf-style text into the trace buffer, replacing what it held. The
// buffers grow with the text, so a long dump is never cut or overrun.
void format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
const std::string& text();

// The exchange engine's own buffer for its send line.
void format_exchange(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const std::string& exchange_text();

// "%02X " for each byte. Returns its own string: a line with two dumps keeps
// each dump's bytes.
std::string hex(const uint8_t* data, size_t count);

// The name of a result as the log writes it: "RCPL_Ok" … or
// "Unknown Error = 8012" for the codes without a name in the log.
std::string result_name(uint32_t code);

// Appends the trace buffer to the log with code's name and a time stamp
// (code 0: the text alone). Returns code unchanged.
ResultCode log(ResultCode code);
// The same for a given text.
ResultCode log_text(const std::string& text, ResultCode code);

// Secret-bearing commands set this for the length of their call: the
// exchange line then shows their payload and reply data as asterisks.
void set_secret(bool secret);
bool secret();

}  // namespace tavcpl::trace
