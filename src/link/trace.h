// The trace log: the hex dump, the names of the results, and the log writer
// that stamps a line with the result's name. The texts themselves belong to
// the call being traced (see command.h).
//
// A traced line is formatted once: dumps go straight into the text that
// carries them, a format runs once into a buffer on the stack, and the
// stamped line is put together in one buffer and written with one write.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavcpl.h"

namespace tavcpl::trace {

// The trace switch, "DEBUG Log" as the settings store had it at load: one
// for the process, whatever coupler a call is for.
uint8_t flag();
void set_flag(uint8_t value);
// True when the trace flag is 1; nothing is formatted otherwise.
inline bool on() { return flag() == 1; }

// printf-style text; grows with the text, so a long dump is never cut.
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "%02X " for each byte.
std::string hex(const uint8_t* data, size_t count);
// The same text appended to out (nothing for a null pointer).
void hex_append(std::string& out, const uint8_t* data, size_t count);

// The name of a result as the log writes it: "RCPL_Ok" … or
// "Unknown Error = 8012" for the codes without a name in the log.
std::string result_name(uint32_t code);

// Appends text to log `log` (0: the default coupler's, else the number of
// the coupler whose call it is) with code's name and a time stamp (code 0:
// the text alone), when tracing is on. Returns code unchanged.
ResultCode log_text(unsigned log, std::string_view text, ResultCode code);
// The same on the default coupler's log.
ResultCode log_text(std::string_view text, ResultCode code);
ResultCode log_text(const std::string& text, ResultCode code);
ResultCode log_text(const char* text, ResultCode code);

}  // namespace tavcpl::trace
