// The bytes of the coupler's line protocol, by name.
#pragma once

#include <cstdint>

namespace sim::wire {

// Command frames, host to coupler.
inline constexpr std::uint8_t kCommandStart = 0x80;      // LEN is one byte
inline constexpr std::uint8_t kCommandStartLong = 0xC0;  // LEN is two bytes, low first
inline constexpr std::uint8_t kLongFlag = 0x40;          // the bit that makes a start byte long

// Reply frames, coupler to host.
inline constexpr std::uint8_t kReplyStart = 0x01;
inline constexpr std::uint8_t kReplyStartLong = 0x41;  // 16-bit count, 00 and CRC always follow

// A LEN byte of 0xFF says that an extension byte E follows and the count is 256 + E.
inline constexpr std::uint8_t kLenExtended = 0xFF;

// The byte between the end of a frame and its CRC in CRC mode.
inline constexpr std::uint8_t kTrailer = 0x00;

// Single bytes outside any frame.
inline constexpr std::uint8_t kResetRequest = 0x01;   // host: restart, please
inline constexpr std::uint8_t kRestarted = 0x10;      // coupler: I have restarted
inline constexpr std::uint8_t kStopSearch = 0x02;     // host: end the card search
inline constexpr std::uint8_t kSearchStopped = 0x04;  // coupler: the search is over
inline constexpr std::uint8_t kUnknownCommand = 0x80; // coupler: no such class and command

// Class and command pairs the coupler's own core answers.
inline constexpr std::uint8_t kClassCoupler = 0x00;
inline constexpr std::uint8_t kClassGeneric = 0x01;
inline constexpr std::uint8_t kCmdReset = 0x00;      // class 0x01
inline constexpr std::uint8_t kCmdVersion = 0x01;    // class 0x01
inline constexpr std::uint8_t kCmdSoftReset = 0x0B;  // class 0x00
inline constexpr std::uint8_t kClassRepeat = 0x55;
inline constexpr std::uint8_t kCmdRepeat = 0xAA;

// The version request's payload byte that chooses the CRC mode.
inline constexpr std::uint8_t kVersionCrcOff = 0xFF;
inline constexpr std::uint8_t kVersionCrcOn = 0x00;

}  // namespace sim::wire
