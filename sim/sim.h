// The coupler simulator: the coupler side of the frame protocol, for tests,
// the stub library and the demo mode. Everything is in namespace sim.
//
// Pieces, from the line inwards:
//
//   PtyCoupler   (attach/pty_coupler.h) a pseudo-terminal the host opens as a
//                serial port; serves on its own thread; unplug()/replug(),
//                received(), wait_received(), set_baud() for line time,
//                set_link() for a symbolic link that follows replugs.
//   PtyCouplers  (attach/pty_couplers.h) several of them at once, each with
//                the default cards numbered by its coupler (default_setup.h).
//   Engine       (engine.h) the protocol core: frames in (0x80 and 0xC0 forms,
//                CRC or plain, RS-485 address), replies out (0x01, 0x41 and
//                LEN 0xFF forms), repeat request, version request with its
//                CRC switch, reset byte 0x01 -> 0x10, stop byte 0x02 -> 0x04,
//                unknown class and command -> 0x80. Its header says what a bad
//                CRC does (ignored, last reply forgotten).
//   Handler      (handler.h) class, command, payload -> Answer (answer.h).
//     ScriptedHandler (scripted.h) rules and fault injection for tests.
//     Coupler    (model/coupler.h) the behavioural model: a Field of virtual
//                cards (cards/card.h, cards/iso14443.h), SAM slots, card hunt
//                and ISO exchange of class 0x01; card families register their
//                commands with Coupler::on() from files of their own.
//
// Typical test:
//
//   sim::ScriptedHandler script;
//   script.on(0x01, 0x01).reply({'A'});
//   script.on(0x05, 0x06).reply({0x90, 0x00}).corrupt_byte(4).times(1);
//   sim::PtyCoupler coupler(script);
//   open(coupler.path().c_str(), O_RDWR | O_NOCTTY);   // or the library's open
//   ...
//   coupler.received();             // every byte the host sent
//   coupler.engine().set_crc_mode(false);
//   coupler.engine().set_rs485_address(5);
//   coupler.unplug(); coupler.replug();
//
// The ready coupler of tavcpl-sim and libcpl.so: sim::make_default_coupler()
// (default_setup.h), one ISO/IEC 14443-A card in the field.
#pragma once

#include "answer.h"
#include "attach/pty_coupler.h"
#include "attach/pty_couplers.h"
#include "bytes.h"
#include "cards/card.h"
#include "cards/iso14443.h"
#include "command.h"
#include "crc.h"
#include "default_setup.h"
#include "engine.h"
#include "handler.h"
#include "model/coupler.h"
#include "model/field.h"
#include "protocol.h"
#include "reply.h"
#include "scripted.h"
