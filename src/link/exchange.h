// The exchange engine and the operations of a session's link. One built
// frame goes out and one checked reply comes back, with one repeat request
// on links that have it when the reply timed out or arrived damaged.
// Commands reach it through Command (command.h); the calls that read lone
// bytes or raw frames (reset, download mode, the asynchronous hunt) through
// read_frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/frame.h"
#include "link/reply.h"
#include "link/session.h"

namespace tavcpl {

// The one exchange of a built frame; the only writer of a Reply. timeout <
// 0 waits no time for the reply. secret: the trace line shows the payload
// and the reply's data as asterisks. mayRepeat: false for a command whose
// answer may come long after its wait (the start of a search), which must
// not be asked for again: the coupler would answer the repeat request with
// its last reply, or with that answer a second time.
[[nodiscard]] Reply exchange(CouplerSession& s, const WireFrame& frame, int32_t timeout, bool secret,
                             bool mayRepeat);

// A frame link's reply as it was delivered, unchecked: the reset of a vendor
// reader, whose coupler may answer with its restart byte and more. On a
// byte stream, the exchange above.
[[nodiscard]] Reply exchange_as_delivered(CouplerSession& s, const WireFrame& frame, int32_t timeout);

// Reads one reply off a byte stream into buffer (600 bytes). Its first bytes
// one at a time, so its form and length are known; once start byte and LEN
// are in, the rest in as few reads as the line gives, within 100 ms. In
// RS-485 framing the coupler's address byte comes first.
FrameRead read_frame(CouplerSession& s, uint32_t timeout, uint8_t* buffer);

// A frame or lone byte read off a byte stream into buffer, as
// CPL_ReceiveCOM hands it over: its length (1 for a lone byte), -1 when
// nothing came within the timeout, 0 when it was refused or longer than
// maxLength.
int32_t receive_frame(CouplerSession& s, int32_t timeout, uint32_t maxLength, uint8_t* buffer);

// One read of a lone byte, behind the bus address: true with it when that
// is what came.
bool read_lone_byte(CouplerSession& s, uint32_t timeout, uint8_t& byte);

// A reply frame's CRC, over what its header announces (all of which must
// have arrived; a 0x41 reply over every byte received), the bus address
// included.
bool crc_ok(const uint8_t* reply, size_t length, const frame::Header& header, size_t address);

namespace link {

// The operations of the open link; each does nothing (and reports false)
// when no link is open or the link carries whole frames.
bool write(Link& link, const uint8_t* data, size_t count);
void purge(Link& link);
void close(Link& link, bool processExit = false);

// Chooses the link from the port name and opens it (the stub library first).
bool open(CouplerSession& s, const char* portName);

// Whether the port is a USB virtual COM port of the coupler.
bool is_coupler_cdc_port(const char* port);
// Whether the session's link is such a port, whose coupler leaves the bus
// when it restarts.
bool on_cdc_port(const CouplerSession& s);
// Follows a coupler through a re-plug: listens for devices, closes the
// coupler, waits for its port to go and come back, and reopens it by name.
// True when it is open again.
bool follow_replug(CouplerSession& s, const std::string& name, uint32_t removalWait, uint32_t arrivalWait);
// Sends what restarts a coupler on such a port (the write may fail as it
// leaves), then follows it: true when it came back.
bool restart_cdc_port(CouplerSession& s, const uint8_t* data, size_t count, uint32_t removalWait,
                      uint32_t arrivalWait);

// The FTDI devices the D2XX driver counts, or without it the kernel's FTDI
// ports. RCPL_Fail when neither can be counted.
ResultCode ftdi_device_count(Link& link, uint32_t& count);
// The PC/SC readers whose names contain "TAV", listed again.
ResultCode list_pcsc_readers(Link& link);
// The readers of the last listing, numbered from 1.
const std::vector<std::string>& pcsc_readers(Link& link);

}  // namespace link
}  // namespace tavcpl
