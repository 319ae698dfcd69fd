/**
 * @file
 * tavcpl — driver library for the contactless card coupler.
 *
 * Every command returns a ResultCode (RCPL_*); card, ticket and SAM statuses
 * come back as data in the caller's buffers.
 *
 * Couplers: the calls work on the coupler the calling thread has bound with
 * tavcpl_use, and on the process's default coupler in every thread that has
 * bound none. A process drives more couplers by making them with
 * tavcpl_coupler_new (see "couplers" below).
 *
 * Threads: the library may be called from several threads at once. It runs
 * one call at a time per coupler, in the order the calls came: each export
 * holds its coupler's lock from its start to its end, so frames, replies and
 * log lines of two calls never mix and a reply always goes to the call that
 * sent its frame. A call that waits for its reply holds the lock while it
 * waits (up to twice its timeout, as CPL_SetTimings tells), and the other
 * threads' calls on that coupler wait behind it; calls on different
 * couplers run side by side. Settings (timings, CRC mode, RS-485 address,
 * SAM slot) belong to a coupler, not to a thread.
 *
 * A command whose reply lacks what it reads (a lone byte where a frame was
 * expected, a success status without the data it promises) returns
 * RCPL_DataWrong and writes none of its outputs.
 *
 * The comments are the API reference (Doxygen: `cmake --build build --target
 * docs`). Four tags stand for text shared by many calls:
 *  - `@blocks_command`, `@blocks_search`, `@blocks_fixed{ms}`: the call makes
 *    one exchange with the command timeout, the search timeout or a fixed
 *    wait, and ends within twice (wait + 100 ms) on a serial link, which asks
 *    once more with the repeat request, within wait + 100 ms on the others;
 *    it holds its coupler's lock throughout.
 *  - `@blocks_none`: the call exchanges nothing; it takes its coupler's lock,
 *    so it waits only while another thread's call on that coupler runs.
 *  - `@link_errors`: the results of a failed exchange, which every exchanging
 *    command can return as they are: RCPL_OpenCOMError (no coupler open,
 *    nothing sent), RCPL_TXError, RCPL_Timeout, RCPL_CheckSum,
 *    RCPL_NoAnswer, RCPL_Overflow, RCPL_DataWrong, RCPL_UnknowClassCommand.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef TAVCPL_H
#define TAVCPL_H

#include <stdint.h>

/** @defgroup conventions Calling conventions and export marks
 * @{ */

/* Calling conventions: 32-bit Windows hosts call the exports with __stdcall,
 * except the few that the library declares with CPL_CDECL. Elsewhere both
 * macros are empty. */
/** @def CPL_API
 * The calling convention of most exports: __stdcall on 32-bit Windows, else
 * empty. */
/** @def CPL_CDECL
 * The calling convention of the exports that take the C one: __cdecl on
 * 32-bit Windows, else empty. */
#if defined(_WIN32) && !defined(_WIN64)
#  define CPL_API   __stdcall
#  define CPL_CDECL __cdecl
#else
#  define CPL_API
#  define CPL_CDECL
#endif

/* On Windows the export definition file names the exports; elsewhere the
 * library is built with hidden visibility and marks its API explicitly. */
/** @def CPL_EXPORT
 * Marks an export while the library is built; empty for its users. */
#if !defined(_WIN32) && defined(TAVCPL_BUILDING)
#  define CPL_EXPORT __attribute__((visibility("default")))
#else
#  define CPL_EXPORT
#endif

/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

/** @defgroup results Result codes
 * Every command returns one of these; nothing else is produced.
 * @{ */

/** A 16-bit result returned in a 32-bit integer whose upper half is 0. */
typedef uint32_t ResultCode;

#define RCPL_Ok                 0x8001u /**< success */
#define RCPL_OpenCOMError       0x8002u /**< no coupler open, or the open failed */
#define RCPL_NoAnswer           0x8003u /**< the reply read was refused */
#define RCPL_CheckSum           0x8004u /**< reply CRC wrong after the retry */
#define RCPL_Fail               0x8005u /**< null pointer, unknown command, failed operation */
#define RCPL_CardNotFound       0x8006u /**< no card in the field */
#define RCPL_Timeout            0x8008u /**< no complete reply within the timeout */
#define RCPL_DataWrong          0x8009u /**< reply does not echo the command, or is malformed */
#define RCPL_Overflow           0x800Au /**< data longer than a buffer or frame allows */
#define RCPL_ErrorSAM           0x800Bu /**< SAM-side error */
#define RCPL_CPLNotFound        0x800Cu /**< the coupler search found nothing */
#define RCPL_BadATR             0x800Du /**< an answer to reset that cannot be used */
#define RCPL_TXError            0x800Eu /**< the frame could not be written */
#define RCPL_SAMNotSelected     0x8010u /**< the coupler refused a SAM slot */
#define RCPL_UnknowClassCommand 0x8011u /**< the coupler answered the single byte 0x80 */
#define RCPL_InvalidParameter   0x8012u /**< an argument is out of its allowed range */

/** @} */

/* ------------------------------------------------------------------ links */

/** @defgroup links Links and buffer sizes
 * @{ */

/** The transport that carries the frames of the open coupler. */
typedef uint8_t LinkKind;
#define LinkSerial     0 /**< serial port, RS-485 adapter or USB virtual COM port */
#define LinkParallel   1 /**< PC parallel port, byte by byte with a handshake */
#define LinkFtdi       2 /**< FTDI USB-serial chip through the D2XX driver */
#define LinkPcscVendor 3 /**< PC/SC reader of the maker's own driver */
#define LinkPcscCcid   4 /**< CCID PC/SC reader, through the escape control code */
#define LinkStub       5 /**< a stub library answering in place of a coupler */

/* Sizes of the buffers the library fills. */
#define CPL_FRAME_SIZE   600 /**< largest command frame and reply */
#define CPL_VERSION_SIZE 255 /**< version text buffers */
#define CPL_BANNER_SIZE  41  /**< CPL_VersionDLL's text buffer */
#define CPL_VERSION_DLL  0x407 /**< the library's version number, CPL_VersionDLL's result */

/** @} */

/* --------------------------------------------------------------- couplers */

/** @defgroup couplers Couplers and threads
 * @{ */

/** One coupler of the process: its own link, modes, timeouts, RS-485
 * address, SAM selection, asynchronous hunt, PC/SC reader list and lock.
 * The trace switch ("DEBUG Log") and the settings store are the process's.
 * With tracing on, the default coupler writes TAVCPL.LOG as it always has;
 * every other coupler writes a log of its own beside it, TAVCPL-2.LOG,
 * TAVCPL-3.LOG… by the number it was made with (the default coupler is the
 * first), so that each file reads as the story of one coupler.
 * A log grows for as long as tracing is on: the library appends to it and
 * never truncates, rotates or removes it. It creates a log 0600 (an existing
 * one keeps its mode), writes only to a regular file, never through a
 * symlink, and writes a line break inside a text as the two characters
 * backslash and r (or n). */
typedef struct tavcpl_coupler tavcpl_coupler;

/** A new coupler, closed, with the settings a fresh process starts with
 * (timeouts, CRC mode on, RS-485 off, SAM slot 1, the INI switches).
 * @return the coupler, to be freed with tavcpl_coupler_free; NULL when there
 *         is no memory for it, or once the process has made 4294967294
 *         couplers (their log numbers are never reused)
 * @par Blocking and threads
 * Exchanges nothing and waits for nothing; any thread may call it. */
CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_coupler_new(void);

/** Closes the coupler when it is open (writing its CPL_Close line), then
 * frees it. A coupler the calling thread has bound is unbound first: the
 * thread goes back to the default coupler. Using a freed coupler, with
 * tavcpl_use or otherwise, is undefined.
 * @param[in] coupler a coupler of tavcpl_coupler_new; NULL does nothing
 * @par Blocking and threads
 * Waits for a call running on the coupler to end, and for its close. A
 * coupler that another thread has bound is freed once that thread has bound
 * another coupler (or ended): the call waits until then. */
CPL_EXPORT void CPL_API tavcpl_coupler_free(tavcpl_coupler* coupler);

/** Binds the calling thread's calls, every export of this header, to the
 * coupler.
 * @param[in] coupler the coupler the thread's calls go to from now on; NULL
 *            binds the process's default coupler
 * @return the thread's previous binding; NULL means the thread was on the
 *         default coupler
 * @par Blocking and threads
 * Exchanges nothing and waits for nothing. The binding is the calling
 * thread's alone. */
CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_use(tavcpl_coupler* coupler);

/** @} */

/* ------------------------------------------------------ frames and the link */

/** @defgroup frames Frames and the raw link
 * For hosts that build frames and read bytes themselves. None of these
 * calls writes a trace line.
 * @{ */

/** Adds the RS-485 prefix (in RS-485 mode) and the CRC-16 to a frame the
 * caller built, 0x00 byte included. In plain mode the frame is left as it
 * is. Needs no open coupler.
 * @param[in,out] frame the frame; the buffer must have room for 3 more bytes
 * @param[in,out] length the frame's length in bytes, then the new length (2
 *                more, 3 more with the RS-485 prefix)
 * @retval RCPL_Ok done, or plain mode (nothing changed)
 * @retval RCPL_Fail frame or length is NULL (CRC mode only)
 * @retval RCPL_Overflow length over 598 (597 in RS-485 mode): the result
 *         would not fit the 600 bytes of a frame
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API CPL_AddCRC(uint8_t* frame, uint32_t* length);

/** Turns the frame CRC off or on; the version request is sent in the new
 * form, which switches the coupler too.
 * @param[in] mode 0xFF turns the frame CRC off, any other value on
 * @param[out] version the coupler's version text, zero-terminated, into 255
 *             bytes (CPL_VERSION_SIZE), or NULL
 * @retval RCPL_Ok the coupler answered in the new mode
 * @link_errors
 * @blocks_fixed{1000} */
CPL_EXPORT ResultCode CPL_API CPL_DesactiveCRC(uint8_t mode, char* version);

/** Sends a built frame and reads one checked reply: the class and command
 * echoed and, in CRC mode, the CRC right. The frame is sent as it is (add
 * its CRC with CPL_AddCRC); a version request in it switches the library's
 * CRC mode as it switches the coupler's. The call writes no trace line of
 * its own beyond the exchange's. A length over 600 gives RCPL_Overflow,
 * and nothing is sent.
 * @param[in] timeout the reply wait in ms
 * @param[in] frame the frame, length bytes
 * @param[in] length its length, at most 600
 * @param[out] reply the reply as received (a lone byte included), into 600
 *             bytes (CPL_FRAME_SIZE), without an RS-485 address byte
 * @param[out] replyLength the reply's length, CRC trailer included
 * @retval RCPL_Ok a reply came and passed the checks
 * @retval RCPL_Fail frame, reply or replyLength is NULL; nothing is sent
 * @link_errors
 * @par Blocking and threads
 * One exchange with the timeout given: within twice (timeout + 100 ms) on a
 * serial link, which asks once more with the repeat request, within timeout
 * + 100 ms on the others. It holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_SendReceive(int32_t timeout, const uint8_t* frame, uint32_t length,
                                              uint8_t* reply, uint32_t* replyLength);

/** Raw write to the open link: the bytes as they are, no frame. Needs no
 * open coupler (with no link nothing is written).
 * @param[in] data the bytes, count of them (NULL only with count 0)
 * @param[in] count their number
 * @return 1 when every byte was written, else 0
 * @par Blocking and threads
 * Up to 3 s on a line that does not take the bytes. It holds its coupler's
 * lock throughout. */
CPL_EXPORT int32_t CPL_API CPL_SendCOM(const uint8_t* data, uint32_t count);

/** Frame read: one reply frame from the open byte-stream link (serial, FTDI,
 * parallel), read as the exchanges read theirs.
 * @param[in] timeout the wait in ms for the reply to start (a negative value
 *            waits 0); once start byte and length are in, the rest gets
 *            100 ms
 * @param[in] maxLength the size of buffer, at most 600
 * @param[out] buffer the frame, at most maxLength bytes
 * @return the frame length; 1 for a one-byte reply; 0 when refused (no
 *         byte-stream link, maxLength over 600, or a frame longer than
 *         maxLength, which is not stored); -1 on timeout or when the
 *         device vanished
 * @par Blocking and threads
 * Up to timeout + 100 ms. It holds its coupler's lock throughout. */
CPL_EXPORT int32_t CPL_API CPL_ReceiveCOM(int32_t timeout, uint32_t maxLength, uint8_t* buffer);

/** @} */

/* ------------------------------------------------------- PC/SC readers */

/** @defgroup pcsc PC/SC readers
 * @{ */

/** Counts the PC/SC readers whose names contain "TAV" and keeps their names,
 * in the order the resource manager lists them. The list holds the first 10
 * of them; readers after the tenth are not counted. No coupler need be
 * open; the list is the calling thread's coupler's. On Linux the service is
 * pcscd (pcsc-lite). C calling convention.
 * @param[out] count the number of readers listed, 0 to 10
 * @retval RCPL_Ok the readers were listed (count may be 0)
 * @retval RCPL_Fail count is NULL, there is no PC/SC service, or it cannot
 *         list its readers
 * @par Blocking and threads
 * Asks the PC/SC service, which answers at once unless it is busy; nothing
 * goes to a coupler. It holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCNumDevices(uint32_t* count);
/** The name of a reader of the last listing (CPL_GetPCSCNumDevices).
 * The name opens the reader with CPL_Open: a name containing
 * "TAV-RFID HLX4ZZ CCID" is a CCID reader reached through its escape
 * command, any other "TAV" reader takes whole frames through the coupler's
 * own driver. Closing the latter restarts it through the device manager on
 * Windows (unless "PCSCDontRestart" in TavCpl.ini is nonzero); pcsc-lite has
 * no device manager, and nothing is restarted there. C calling convention.
 * @param[in] index 1 to the count of the last listing
 * @param[out] name the reader name, zero-terminated, into a buffer of
 *             CPL_READER_NAME_SIZE bytes
 * @retval RCPL_Ok the name was written
 * @retval RCPL_Fail name is NULL, or any other index
 * @blocks_none */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCDeviceName(uint32_t index, char* name);
#define CPL_READER_NAME_SIZE 260 /**< CPL_GetPCSCDeviceName's name buffer */

/** @} */

/* ------------------------------------------------------- serial ports */

/** @defgroup serial_ports Serial ports
 * @{ */

/** A serial port of the system, as the coupler search sees it. Texts are cut
 * to fit their field and always end with a zero byte. */
typedef struct tavcpl_serial_port_info {
    char name[CPL_READER_NAME_SIZE];     /**< what CPL_Open takes: "/dev/ttyACM0", "COM3" */
    uint32_t usb;                        /**< 1: a port of a USB device, else 0 */
    uint32_t vendor;                     /**< the USB device's vendor; 0 when not USB */
    uint32_t product;                    /**< the USB device's product; 0 when not USB */
    char serial[128];                    /**< the USB device's serial number, or "" */
    char location[CPL_READER_NAME_SIZE]; /**< where it is plugged in, stable across re-plugs, or "" */
} tavcpl_serial_port_info;

/** One of the serial ports present now, in the system's order: the ttys that
 * stand for hardware on Linux, the Ports class on Windows. Each call lists
 * the ports anew; no coupler need be open.
 * @param[in] index 1 to the number of ports
 * @param[out] info the port
 * @retval RCPL_Ok info was written
 * @retval RCPL_Fail any other index (info zeroed), or info is NULL
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API tavcpl_serial_port(uint32_t index, tavcpl_serial_port_info* info);

/** @} */

/* ----------------------------------------------- open, close and version */

/** @defgroup open Open, close, version and timings
 * @{ */

/** Opens the coupler named; an open coupler is closed first. Neither resets
 * nor asks the coupler anything: the first command does.
 * @param[in] port "COM3", "/dev/ttyUSB0", "USB1" (FTDI device 0), a PC/SC
 *            reader name (CPL_GetPCSCDeviceName), "LPT1"
 * @retval RCPL_Ok the link is open
 * @retval RCPL_OpenCOMError port is NULL, or the link could not be opened (a
 *         missing device, a refused permission, a port another program
 *         holds: the trace line says "port busy" then); no coupler is open
 *         afterwards
 * @par Blocking and threads
 * Opens the link and returns; no exchange. It holds its coupler's lock
 * throughout. */
CPL_EXPORT ResultCode CPL_API CPL_Open(const char* port);
/** Closes the coupler's link; the vendor PC/SC reader is then restarted on
 * Windows (see CPL_GetPCSCDeviceName).
 * @retval RCPL_Ok closed
 * @retval RCPL_OpenCOMError no coupler was open
 * @par Blocking and threads
 * Closes the link and returns; no exchange. It holds its coupler's lock
 * throughout. */
CPL_EXPORT ResultCode CPL_API CPL_Close(void);

/** The coupler's version text (the version request in the current CRC
 * mode).
 * @param[out] version the text, zero-terminated, into 255 bytes
 *             (CPL_VERSION_SIZE), or NULL
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_fixed{1000} */
CPL_EXPORT ResultCode CPL_API CPL_VersionCPL(char* version);

/** The port the calling thread's coupler has open, as CPL_Open or the
 * search (CPL_SearchCPL) opened it. Sends nothing and writes no trace.
 * @param[out] name the port's name, zero-terminated; "" on any failure
 * @param[in] size the bytes name holds, the zero included
 * @retval RCPL_Ok the name was written
 * @retval RCPL_OpenCOMError no coupler is open
 * @retval RCPL_Overflow the name does not fit in size bytes
 * @retval RCPL_Fail name is NULL or size is 0
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API tavcpl_port_name(char* name, uint32_t size);

/** The name of a result code. The trace log writes 0x8010 and 0x8012 as
 * "Unknown Error = 8010" and "Unknown Error = 8012".
 * @param[in] code a result code
 * @return "RCPL_Ok" to "RCPL_InvalidParameter", the library's own text, valid
 *         while the library is loaded; NULL for a value that is no result
 *         code
 * @blocks_none */
CPL_EXPORT const char* CPL_API tavcpl_result_name(uint32_t code);

/** The library's banner. Needs no open coupler.
 * @param[out] text the banner, zero-terminated, into 41 bytes
 *             (CPL_BANNER_SIZE), or NULL for nothing
 * @return 0x407 (CPL_VERSION_DLL)
 * @blocks_none */
CPL_EXPORT uint32_t CPL_API CPL_VersionDLL(char* text);

/** Line speed for the next open of a serial or FTDI link; the open link
 * keeps its speed. Needs no open coupler.
 * @param[in] baud 9600 to 691200 (115200 unless set)
 * @retval RCPL_Ok stored
 * @retval RCPL_InvalidParameter out of range; nothing changed
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API CPL_ChangeDLLSpeed(uint32_t baud);

/** Command and search reply waits in ms; the third value is only traced.
 * No range checks, no open coupler needed.
 *
 * How long a call can take. Each exchange waits up to its timeout for a
 * reply to start; once its first two bytes are in, the rest of the frame
 * gets 100 ms. On a serial link a reply that did not come in time, or came
 * damaged, is asked for once more with the repeat request, which gets the
 * same wait. So one exchange ends within twice (timeout + 100 ms): with the
 * defaults about 4 s for a command and 6 s for a search. Add up to 3 s for
 * each write on a line that does not take the bytes (RCPL_TXError); a
 * device that vanishes ends the wait at once (RCPL_Timeout). The FTDI,
 * parallel and PC/SC links ask no second time: once their timeout. A call
 * that exchanges several frames takes this for each of them.
 * @param[in] commandTimeout the reply wait of card and coupler commands
 *            (2000 ms unless set)
 * @param[in] searchTimeout the reply wait of the synchronous card hunts
 *            (3000 ms unless set)
 * @param[in] third written to the trace only
 * @retval RCPL_Ok stored (always)
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API CPL_SetTimings(int32_t commandTimeout, int32_t searchTimeout, int32_t third);

/** RS-485 framing: the address byte goes ahead of every CRC-mode frame
 * from the next one on; nothing is sent now. Needs no open coupler.
 * @param[in] address 0 to 15 (the low byte is used); any other address turns
 *            RS-485 framing off
 * @retval RCPL_Ok RS-485 framing on with the address
 * @retval RCPL_InvalidParameter the address is out of range: RS-485 framing
 *         is off
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API CPL_ChangeRS485Address(uint32_t address);

/** @} */
/* ----- coupler reset, search, USB devices and modes ----- */

/** @defgroup discovery Coupler reset, search, USB devices and modes
 * @{ */

/** Restarts the coupler by whatever its link allows (a reset command, the
 * reset byte 0x01 and the coupler's answer 0x10, or a USB re-plug that the
 * library follows) and resynchronises with a version request. Leaves CRC
 * mode on for the serial, FTDI and parallel links. The session stays open;
 * on a CCID reader and a USB virtual COM port the link is closed and opened
 * again inside the call.
 * @retval RCPL_Ok the coupler restarted and answered the version request
 *         (on a PC/SC reader also when no restart was confirmed)
 * @retval RCPL_OpenCOMError no coupler is open, or a CCID reader did not
 *         come back
 * @retval RCPL_DataWrong a serial port whose coupler sent no 0x10 in time
 * @retval RCPL_Fail the reset byte could not be written twice, a bus coupler
 *         refused the reset command, or a USB virtual COM port did not come
 *         back with its 0x10
 * @return otherwise the result of the version request (@ref CPL_VersionCPL)
 * @par Blocking and threads
 * A plain serial port waits up to 3 s for the 0x10, an RS-485 bus up to 5 s
 * for the reset's reply, a CCID reader 3.5 s for its return, and a USB
 * virtual COM port up to 2 s to leave, 3 s to come back and 5 s for the
 * 0x10; then the version request (1000 ms wait). The call holds its
 * coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_ResetCPL(void);

/** Finds a coupler and leaves it open: the port remembered by the last
 * successful search ("PORT" in the settings store), then the coupler's
 * PC/SC readers, the FTDI devices ("USB1"...), the serial ports and
 * "LPT1" to "LPT3". Each is opened and reset; the first whose coupler
 * answers wins and is remembered. On Linux the serial ports are tried
 * coupler ports (USB vendor 7A5C) first, then other USB serial ports, then
 * the rest, since each probe writes the reset byte to the port. A coupler
 * open before the call is closed by the first probe.
 * @retval RCPL_Ok a coupler answered; it is open
 * @retval RCPL_CPLNotFound none answered; no coupler is open
 * @par Blocking and threads
 * Each present port that opens without a coupler behind it costs the waits
 * of CPL_ResetCPL (about 3 s on a serial port): a search over several such
 * ports takes tens of seconds. The call holds its coupler's lock
 * throughout. */
CPL_EXPORT ResultCode CPL_API CPL_SearchCPL(void);

/** The number of FTDI devices (the D2XX driver's device list). On Linux
 * without libftd2xx.so: the serial ports of the kernel's ftdi_sio driver
 * (USB vendor 0403), which "USB1", "USB2"... then open, in the order of
 * the USB ports they are plugged into. Needs no open coupler. C calling
 * convention.
 * @param[out] count the number of devices
 * @retval RCPL_Ok counted
 * @retval RCPL_Fail count is NULL, or the devices cannot be listed
 * @blocks_none */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetUSBNumDevices(uint32_t* count);

/** Whether a present device's id contains two texts. Windows: device
 * instance ids ("USB\VID_7A5C&PID_0108\..."); Linux: each device's sysfs
 * path, its udev ID_PATH, and for USB devices the same
 * "USB\VID_xxxx&PID_xxxx\serial" form. Needs no open coupler.
 * @param[in] first a text to look for, case ignored
 * @param[in] second the other text to look for, case ignored
 * @return 1 when a present device's id contains both texts, 0 when none
 *         does, 2 when the devices cannot be listed, 3 when an id cannot be
 *         read
 * @blocks_none */
CPL_EXPORT uint8_t CPL_API CPL_IsDeviceConnected(const char* first, const char* second);

/** Whether a port is a USB virtual COM port of the coupler (USB vendor
 * 7A5C). Needs no open coupler.
 * @param[in] port Windows: the "\.\COM3" form; Linux: its device path or a
 *            link to it
 * @return 1 when it is, else 0 (NULL included)
 * @blocks_none */
CPL_EXPORT int32_t CPL_API PortIsCDC(const char* port);

/** Whether a serial port of that name is present. Needs no open coupler.
 * @param[in] port the port name ("COM3", "/dev/ttyACM0")
 * @param[in] flag 0: USB ports only; otherwise any port the system has
 *            hardware for
 * @return 1 when present, else 0 (NULL included)
 * @blocks_none */
CPL_EXPORT int32_t CPL_API PortNameIsPresent(const char* port, int32_t flag);

/** Follows a USB coupler through a re-plug: closes the session, waits for
 * the USB device to leave and then for it to come back, and opens the port
 * again. A device that does not leave or come back in time does not fail
 * the call: the port is opened anyway.
 * @param[in] port the port to open again
 * @param[in] removalWait the wait in ms for the device to leave
 * @param[in] arrivalWait the wait in ms for it to come back
 * @return 1 when the port opened (the session is then open), else 0 (NULL
 *         included)
 * @par Blocking and threads
 * Up to removalWait + arrivalWait ms, then the open. The call holds its
 * coupler's lock throughout. */
CPL_EXPORT int32_t CPL_API RecoverCDCPort(const char* port, uint32_t removalWait, uint32_t arrivalWait);

/** Makes the coupler a keyboard-like HID device (configuration entry 0x19)
 * and closes the session; the library does not drive it as such. It asks
 * the version first; a coupler that refuses the configuration byte (status
 * other than 1) is left as it is.
 * @retval RCPL_Ok switched and closed, or the configuration byte refused
 *         (the session stays open)
 * @link_errors
 * @par Blocking and threads
 * Three exchanges: the version request (1000 ms wait), the configuration
 * byte (command timeout) and the switch (1000 ms wait), each as
 * CPL_SetTimings tells. The call holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_SwitchToHID(void);

/** Asks a coupler in its HID personality to come back as a virtual COM
 * port: four Scroll Lock toggles. Windows: Scroll Lock key presses for the
 * desktop. Linux: the Scroll Lock LED of the coupler's own input device
 * only, so the user's keyboards are left alone. Needs no open coupler.
 * @return nonzero when the sequence was given; 0 when it could not be
 *         (Linux: no coupler input device could be written)
 * @par Blocking and threads
 * About 440 ms for the eight key events. It takes no coupler's lock. */
CPL_EXPORT int32_t CPL_API CPL_SwitchFromHIDToCDC(void);

/** Firmware-download mode on. On a USB virtual COM port the coupler
 * leaves the bus and is followed through its return. Leaves CRC mode on.
 * @retval RCPL_Ok the coupler accepted (on a USB virtual COM port also when
 *         it did not come back)
 * @retval RCPL_OpenCOMError no coupler is open
 * @retval RCPL_Fail a CCID reader (nothing sent), no reply in time, or a
 *         reply that refused
 * @par Blocking and threads
 * Up to 10 s for the coupler's answer; on a USB virtual COM port first up
 * to 3 s to leave and 3 s to come back. The call holds its coupler's lock
 * throughout. */
CPL_EXPORT ResultCode CPL_API CPL_DownloadStartCPL(void);
/** Firmware-download mode off. On a USB virtual COM port the coupler
 * leaves the bus and is followed through its return. Leaves CRC mode on.
 * @retval RCPL_Ok the coupler accepted and restarted (on a USB virtual COM
 *         port also when it did not come back)
 * @retval RCPL_OpenCOMError no coupler is open
 * @retval RCPL_Fail no reply in time, or a reply that refused
 * @par Blocking and threads
 * Up to 2 s for the coupler's answer (3 s on a vendor PC/SC reader); on a
 * USB virtual COM port first up to 2 s to leave and 3 s to come back. The
 * call holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_DownloadStopCPL(void);

/** The coupler's RS-232, RS-485 and TTL line speeds. The library's own
 * speed is changed with CPL_ChangeDLLSpeed and the next open.
 * @param[in] rs232 the RS-232 speed, 9600 to 691200
 * @param[in] rs485 the RS-485 speed, 9600 to 691200
 * @param[in] ttl the TTL speed, 9600 to 691200
 * @param[out] status the coupler's status byte
 * @retval RCPL_Ok the coupler answered; its verdict is in status
 * @retval RCPL_InvalidParameter a speed out of range; nothing sent
 * @retval RCPL_Fail status is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ChangeCPLSpeed(uint32_t rs232, uint32_t rs485, uint32_t ttl, uint8_t* status);

/** @} */
/* ----- generic ----- */

/** @defgroup hunt Card hunt
 * @{ */

/** Card hunt settings of CPL_SearchCard: one byte per protocol, each sent
 * bounded to 15. Passed by value. The values are the coupler's per-protocol
 * search settings (0: not searched). */
typedef struct SearchRecord {
    uint8_t CONT; /**< contact card */
    uint8_t ISOB; /**< ISO 14443-B */
    uint8_t ISOA; /**< ISO 14443-A, sent as the whole byte */
    uint8_t TICK; /**< memory tickets */
    uint8_t INNO; /**< Innovatron (B prime) */
} SearchRecord;

/** Card hunt settings of CPL_SearchCardExt, chosen by a SearchMask: each
 * field whose bit is set is sent bounded to 3 (MONO to 1). */
typedef struct SearchExtRecord {
    uint8_t CONT;   /**< contact card */
    uint8_t ISOB;   /**< ISO 14443-B */
    uint8_t ISOA;   /**< ISO 14443-A */
    uint8_t TICK;   /**< memory tickets */
    uint8_t INNO;   /**< Innovatron (B prime) */
    uint8_t MIFARE; /**< MIFARE */
    uint8_t MV4k;   /**< MV4k tickets */
    uint8_t MV5k;   /**< MV5k tickets */
    uint8_t MONO;   /**< a single card only (0 or 1) */
    uint8_t SRX;    /**< SRx tickets */
} SearchExtRecord;

/* SearchMask bits: a field whose bit is clear is sent as 0. */
#define SEARCH_MASK_CONT   0x0001u /**< SearchExtRecord::CONT is sent */
#define SEARCH_MASK_ISOB   0x0002u /**< SearchExtRecord::ISOB is sent */
#define SEARCH_MASK_ISOA   0x0004u /**< SearchExtRecord::ISOA is sent */
#define SEARCH_MASK_TICK   0x0008u /**< SearchExtRecord::TICK is sent */
#define SEARCH_MASK_INNO   0x0010u /**< SearchExtRecord::INNO is sent */
#define SEARCH_MASK_MIFARE 0x0020u /**< SearchExtRecord::MIFARE is sent */
#define SEARCH_MASK_MV4K   0x0040u /**< SearchExtRecord::MV4k is sent */
#define SEARCH_MASK_MV5K   0x0080u /**< SearchExtRecord::MV5k is sent */
#define SEARCH_MASK_MONO   0x0100u /**< SearchExtRecord::MONO is sent */
#define SEARCH_MASK_SRX    0x0200u /**< SearchExtRecord::SRX is sent */

/** Card type byte (COM) of a hunt that found nothing. */
#define CPL_COM_NO_CARD 0x6F

/** Synchronous hunt for a card of the five first protocols. A card of type
 * 0x03 reports six bytes before its ATR proper, which are left out.
 * @param[in] search the protocols' settings, each sent bounded to 15
 * @param[in] forget passed to the coupler as it is
 * @param[in] timeout passed to the coupler as it is (its own hunt time)
 * @param[out] com the card type byte; CPL_COM_NO_CARD when no card was found
 * @param[out] atrLength the ATR's length: 0 when no card was found; left as
 *             it was for a card type other than 0x03 to 0x07 and 0x6F
 * @param[out] atr the card's ATR, into 255 bytes; its first 4 bytes are
 *             zeroed by every good answer
 * @retval RCPL_Ok the coupler answered (com says whether a card was found)
 * @retval RCPL_Fail com, atrLength or atr is NULL; nothing sent
 * @link_errors
 * @blocks_search */
CPL_EXPORT ResultCode CPL_API CPL_SearchCard(SearchRecord search, uint8_t forget, uint8_t timeout, uint8_t* com,
                                             uint32_t* atrLength, uint8_t* atr);
/** Synchronous hunt for a card of the ten protocols, as chosen by the mask.
 * Every card type but CPL_COM_NO_CARD delivers its ATR (type 0x03 without
 * its six leading bytes).
 * @param[in] search the protocols' settings
 * @param[in] mask SEARCH_MASK_ bits: the fields sent (the others go as 0)
 * @param[in] forget passed to the coupler as it is
 * @param[in] timeout passed to the coupler as it is (its own hunt time)
 * @param[out] com the card type byte; CPL_COM_NO_CARD when no card was found
 * @param[out] atrLength the ATR's length (0 when no card was found)
 * @param[out] atr the card's ATR, into 255 bytes
 * @retval RCPL_Ok the coupler answered (com says whether a card was found)
 * @retval RCPL_Fail search, com, atrLength or atr is NULL; nothing sent
 * @link_errors
 * @blocks_search */
CPL_EXPORT ResultCode CPL_API CPL_SearchCardExt(const SearchExtRecord* search, uint32_t mask, uint8_t forget,
                                                uint8_t timeout, uint8_t* com, uint32_t* atrLength, uint8_t* atr);

/** Chooses the protocol of the asynchronous hunt (CPL_CardStartSearch).
 * Writes no trace line.
 * @param[in] config 1 hunts ISO B, 3 Innovatron; the choice is cleared first,
 *            so a refused call leaves Innovatron
 * @retval RCPL_Ok the coupler took it
 * @retval RCPL_Fail any other config; nothing sent
 * @link_errors
 * @blocks_fixed{1000} */
CPL_EXPORT ResultCode CPL_API CPL_CardConfig(uint8_t config);
/** Starts the asynchronous hunt: the coupler reports a card when one comes,
 * which CPL_CardFound then reads.
 * @retval RCPL_Ok started (no answer is waited for)
 * @link_errors
 * @par Blocking and threads
 * The frame is written and its answer not waited for: the call returns at
 * once. It holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_CardStartSearch(void);
/** Polls the asynchronous hunt: reads the coupler's report if one waits on
 * the link (on an RS-485 bus, asks for it). A search that has brought
 * nothing for 3 s is stopped and started again. A polled RCPL_CardNotFound
 * writes no trace line.
 * @param[out] atr the card's ATR, into 255 bytes; the report as it came
 *             with RCPL_BadATR. Written only when atr and atrLength are
 *             both given
 * @param[out] atrLength the ATR's length
 * @retval RCPL_Ok a card was reported with its ATR
 * @retval RCPL_CardNotFound no card yet
 * @retval RCPL_BadATR a report without a usable ATR
 * @link_errors (RCPL_CheckSum too for a report whose CRC does not hold in
 * CRC mode: nothing written then)
 * @par Blocking and threads
 * Off a bus it does not wait for a report; a restart waits for the stop's
 * answer (up to 2 s). On an RS-485 bus one exchange with a 2000 ms wait.
 * It holds its coupler's lock throughout. */
CPL_EXPORT ResultCode CPL_API CPL_CardFound(uint8_t* atr, uint32_t* atrLength);
/** Stops the asynchronous hunt. Off a bus it writes the single byte 0x02;
 * a coupler that does not answer with one byte is brought back into step
 * with a version request, whose result is then returned.
 * @retval RCPL_Ok stopped
 * @link_errors
 * @return RCPL_DataWrong also when the coupler answered the stop otherwise
 *         (on a bus: any failed exchange).
 * @blocks_fixed{2000} */
CPL_EXPORT ResultCode CPL_API CPL_CardStopSearch(void);

/** Ends the work with the current card. The answer's content is not looked
 * at.
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_fixed{500} */
CPL_EXPORT ResultCode CPL_API CPL_CardEnd(void);
/** Switches the RF field off. The answer's content is not looked at.
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_fixed{500} */
CPL_EXPORT ResultCode CPL_API CPL_AntennaOFF(void);

/** A ready-built frame for hosts that send frames themselves, in the
 * current CRC and RS-485 modes. Needs no open coupler; writes no trace.
 * @param[in] number 1 (version), 3 (start search), 4 (card end), 5, 14
 *            (antenna off); the low byte is used
 * @param[out] frame the frame, at most 13 bytes
 * @param[out] length its length
 * @retval RCPL_Ok built
 * @retval RCPL_Fail another number, or a NULL pointer; nothing written
 * @blocks_none */
CPL_EXPORT ResultCode CPL_API CPL_GetCommand(uint32_t number, uint8_t* frame, uint32_t* length);

/** @} */

/** @defgroup iso ISO exchange with the card
 * The coupler's exchange status maps to the result: 0x01 RCPL_Ok, 0x00 and
 * 0xFC RCPL_Timeout, 0xFB RCPL_CheckSum, 0xFD RCPL_Overflow, 0xFE and 0xFF
 * RCPL_DataWrong, any other RCPL_Fail; outputs are written on RCPL_Ok only.
 * @{ */

/** One ISO/IEC 14443-4 APDU to the card in the field, in the short frame.
 * The answer carries its status word; its meaning is the caller's.
 * @param[in] apdu the APDU, length bytes
 * @param[in] length 1 to 250
 * @param[out] answer the card's answer, into 255 bytes
 * @param[out] answerLength the answer's length. NULL outputs are no error:
 *             the call still returns RCPL_Ok and writes nothing
 * @retval RCPL_Ok the card answered
 * @retval RCPL_Fail apdu is NULL or length out of range (nothing sent), or
 *         the coupler's exchange failed
 * @link_errors
 * @return The coupler's exchange status also gives RCPL_Timeout (the card
 *         did not answer), RCPL_CheckSum (its answer was damaged),
 *         RCPL_Overflow and RCPL_DataWrong.
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommand(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                             uint32_t* answerLength);
/** One APDU in the long frame, for APDUs and answers a short frame cannot
 * carry.
 * @param[in] lengthLow the APDU length's low byte
 * @param[in] lengthHigh its high byte; the length is 1 to 589
 * @param[in] apdu the APDU
 * @param[out] status the coupler's exchange status (0x01)
 * @param[out] answerLengthLow the answer length's low byte
 * @param[out] answerLengthHigh its high byte
 * @param[out] answer room for the answer length the coupler announces (at
 *             most 589 bytes). Nothing is written unless status, both
 *             length bytes and answer are given
 * @retval RCPL_Ok the card answered
 * @retval RCPL_Fail apdu is NULL or the length out of range (nothing sent),
 *         or the coupler's exchange failed
 * @link_errors
 * @return The coupler's exchange status also gives RCPL_Timeout (the card
 *         did not answer), RCPL_CheckSum (its answer was damaged),
 *         RCPL_Overflow and RCPL_DataWrong.
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandExt(uint8_t lengthLow, uint8_t lengthHigh, const uint8_t* apdu,
                                                uint8_t* status, uint8_t* answerLengthLow,
                                                uint8_t* answerLengthHigh, uint8_t* answer);

/** Raw bytes to the card in the coupler's transparent mode (options set
 * with CPL_TransparentCommandConfig).
 * @param[in] bufIn the bytes, lnIn of them
 * @param[in] lnIn 1 to 252
 * @param[out] status the coupler's status byte, not judged
 * @param[out] lnOut the number of bytes received
 * @param[out] bufOut the bytes received, into 255 bytes. Nothing is written
 *             unless status, lnOut and bufOut are given
 * @retval RCPL_Ok the coupler answered, whatever its status
 * @retval RCPL_Fail bufIn is NULL or lnIn out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommand(const uint8_t* bufIn, uint32_t lnIn, uint8_t* status,
                                                     uint32_t* lnOut, uint8_t* bufOut);
/** Sets the transparent mode's options and reads back what the coupler
 * took. The values are the coupler's and go unchecked.
 * @param[in] iso the ISO protocol
 * @param[in] addCRC whether the coupler adds the CRC
 * @param[in] checkCRC whether it checks the answer's CRC
 * @param[in] field the field setting
 * @param[out] configISO the protocol taken
 * @param[out] configAddCRC the CRC adding taken
 * @param[out] configCheckCRC the CRC check taken
 * @param[out] configField the field setting taken
 * @retval RCPL_Ok the coupler answered with the four settings
 * @retval RCPL_Fail an output is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfig(uint8_t iso, uint8_t addCRC, uint8_t checkCRC,
                                                           uint8_t field, uint8_t* configISO,
                                                           uint8_t* configAddCRC, uint8_t* configCheckCRC,
                                                           uint8_t* configField);
/** The transparent mode's options with the bit-level ones, read back as the
 * coupler took them.
 * @param[in] iso the ISO protocol, 0 to 3
 * @param[in] addCRC whether the coupler adds the CRC (bit 0)
 * @param[in] checkCRC whether it checks the answer's CRC (bit 0)
 * @param[in] sendFlag the send flag (bit 0)
 * @param[in] receiveFlag the receive flag (bit 0)
 * @param[in] sendBits the bits of the last byte sent, 0 to 7
 * @param[in] sendMode the send mode (bit 0)
 * @param[in] field the field setting
 * @param[in] extWord a 16-bit value, sent high byte first
 * @param[out] configISO the protocol taken
 * @param[out] configAddCRC the CRC adding taken
 * @param[out] configCheckCRC the CRC check taken
 * @param[out] configSendFlag the send flag taken
 * @param[out] configReceiveFlag the receive flag taken
 * @param[out] configSendBits the last byte's bits taken
 * @param[out] configSendMode the send mode taken
 * @param[out] configField the field setting taken
 * @param[out] configExtWord the 16-bit value, read back low byte first
 * @retval RCPL_Ok the coupler answered with the settings
 * @retval RCPL_Fail iso or sendBits out of range, or an output NULL;
 *         nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfigExt(
    uint8_t iso, uint8_t addCRC, uint8_t checkCRC, uint8_t sendFlag, uint8_t receiveFlag, uint8_t sendBits,
    uint8_t sendMode, uint8_t field, uint16_t extWord, uint8_t* configISO, uint8_t* configAddCRC,
    uint8_t* configCheckCRC, uint8_t* configSendFlag, uint8_t* configReceiveFlag, uint8_t* configSendBits,
    uint8_t* configSendMode, uint8_t* configField, uint16_t* configExtWord);

/** Sends a card identifier (CID) to the coupler.
 * @param[in] cid 1 to 15
 * @param[out] status the coupler's status byte, handed back, not judged
 * @retval RCPL_Ok the coupler answered
 * @retval RCPL_InvalidParameter cid out of range; nothing sent
 * @retval RCPL_Fail status is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_SelectCID(uint8_t cid, uint8_t* status);
/** Sends a slot, a protocol and four DIV bytes to the coupler.
 * @param[in] slot 0 to 3
 * @param[in] prot 0 or 1
 * @param[in] div 4 bytes, sent in the order given
 * @param[out] status the coupler's status byte, handed back, not judged
 * @retval RCPL_Ok the coupler answered
 * @retval RCPL_InvalidParameter slot or prot out of range; nothing sent
 * @retval RCPL_Fail div or status is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_SelectDIV(uint8_t slot, uint8_t prot, const uint8_t* div, uint8_t* status);

/** The coupler's card polling parameters. The answer is not looked at.
 * @param[in] maxNbCard 0 to 10
 * @param[in] req 0 or 1
 * @param[in] nbSlot 0 to 15
 * @param[in] afi any
 * @param[in] autoSelDiv 0 or 1
 * @retval RCPL_Ok the coupler answered
 * @retval RCPL_InvalidParameter a value out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t afi,
                                             uint8_t autoSelDiv);
/** The card polling parameters with the extended ones. The answer is not
 * looked at.
 * @param[in] maxNbCard 0 to 10
 * @param[in] req 0 or 1
 * @param[in] nbSlot 0 to 15
 * @param[in] afi any
 * @param[in] autoSelDiv 0 or 1
 * @param[in] extOption 0 or 1
 * @param[in] extParam any
 * @param[in] extDataLength at most 241
 * @param[in] extData extDataLength bytes
 * @param[in] extValue sent high byte first
 * @param[in] extTail any
 * @retval RCPL_Ok the coupler answered
 * @retval RCPL_InvalidParameter a value out of range; nothing sent
 * @retval RCPL_Fail extDataLength over 241, or extData NULL with a length;
 *         nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS_EXT(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t afi,
                                                 uint8_t autoSelDiv, uint8_t extOption, uint8_t extParam,
                                                 uint8_t extDataLength, const uint8_t* extData,
                                                 uint16_t extValue, uint8_t extTail);

/** @} */

/** @defgroup sam SAM slots and the contact slot
 * ATR and answer buffers: 255 bytes. Outputs are written on RCPL_Ok only.
 * @{ */

/** Selects a SAM slot. The slot and its type are kept (for CPL_ResetSAM)
 * even when the coupler refuses. RCPL_DataWrong and RCPL_SAMNotSelected
 * write no trace line.
 * @param[in] samNumber the SAM slot
 * @param[in] samType the SAM's type, the coupler's value
 * @retval RCPL_Ok selected
 * @retval RCPL_SAMNotSelected the coupler refused the slot
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_SelectSAM(uint8_t samNumber, uint8_t samType);
/** Powers and resets the SAM of the selected slot.
 * @param[out] atr the SAM's answer to reset, into 255 bytes
 * @param[out] atrLength its length
 * @retval RCPL_Ok the SAM answered
 * @retval RCPL_ErrorSAM the coupler reported a SAM error
 * @retval RCPL_Fail atr or atrLength is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ResetSAM(uint8_t* atr, uint32_t* atrLength);
/** Resets a SAM with the three bytes of the reset command given.
 * @param[in] selector the selector byte
 * @param[in] flag1 the first flag byte
 * @param[in] flag2 the second flag byte
 * @param[out] atrLength the answer to reset's length
 * @param[out] atr the SAM's answer to reset, into 255 bytes
 * @retval RCPL_Ok the SAM answered
 * @retval RCPL_ErrorSAM the coupler reported a SAM error
 * @retval RCPL_Fail atr or atrLength is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ResetSAMExt(uint8_t selector, uint8_t flag1, uint8_t flag2,
                                              uint32_t* atrLength, uint8_t* atr);
/** One APDU to the SAM of the selected slot.
 * @param[in] apdu the APDU, length bytes
 * @param[in] length 1 to 250
 * @param[out] answer the SAM's answer, into 255 bytes
 * @param[out] answerLength its length. NULL outputs are no error: the call
 *             still returns RCPL_Ok and writes nothing
 * @retval RCPL_Ok the SAM answered
 * @retval RCPL_ErrorSAM the coupler reported a SAM error
 * @retval RCPL_Fail apdu is NULL or length out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAM(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                                uint32_t* answerLength);
/** One APDU to a SAM chosen by the selector byte, with its ISO 7816-4 case.
 * @param[in] selector the selector byte
 * @param[in] length 1 to 249
 * @param[in] apdu the APDU, length bytes
 * @param[in] apduCase the APDU's case, 1 to 4
 * @param[out] answerLength the answer's length
 * @param[out] answer the SAM's answer, into 255 bytes. NULL outputs are no
 *             error: the call still returns RCPL_Ok and writes nothing
 * @retval RCPL_Ok the SAM answered
 * @retval RCPL_ErrorSAM the coupler reported a SAM error
 * @retval RCPL_Fail apdu is NULL or length out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAMExt(uint8_t selector, uint32_t length, const uint8_t* apdu,
                                                   uint8_t apduCase, uint32_t* answerLength, uint8_t* answer);
/** One APDU to the card in the contact slot.
 * @param[in] bufIn the APDU, lnIn bytes
 * @param[in] lnIn 1 to 249
 * @param[in] apduCase the APDU's case, 1 to 4
 * @param[out] bufOut the card's answer, into 255 bytes, or NULL
 * @param[out] lnOut its length (required)
 * @retval RCPL_Ok the card answered
 * @retval RCPL_Fail bufIn or lnOut is NULL or lnIn out of range (nothing
 *         sent), or the coupler reported an error
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandContact(const uint8_t* bufIn, uint32_t lnIn, uint8_t apduCase,
                                                    uint8_t* bufOut, uint32_t* lnOut);
/** Sets the SAM's link speed by a PPS exchange.
 * @param[in] pps1 the first PPS byte
 * @param[in] pps2 the second PPS byte
 * @param[out] status the 16-bit status (0: done), or NULL
 * @retval RCPL_Ok the status is 0
 * @retval RCPL_Fail any other status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_SetSAMBaudratePPS(uint8_t pps1, uint8_t pps2, uint16_t* status);
/** Writes the SAM number into the coupler's configuration.
 * @param[in] samNumber the SAM number
 * @param[out] status the coupler's status byte, handed back, not judged
 * @retval RCPL_Ok the coupler answered, whatever its status
 * @retval RCPL_Fail status is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_WriteSAMNumber(uint8_t samNumber, uint8_t* status);

/** @} */

/** @defgroup settings LEDs, buzzer and configuration memory
 * Single bytes of the coupler's configuration memory: their meaning is the
 * coupler firmware's.
 * @{ */

/** Drives the coupler's LEDs and buzzer.
 * @param[in] ledBuzzer the LED and buzzer word, sent high byte first
 * @retval RCPL_Ok the coupler did it (status 0)
 * @retval RCPL_Fail the coupler refused
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_Switch_Led_Buz(uint16_t ledBuzzer);
/** Reads one byte of the coupler's configuration memory.
 * @param[in] index the entry
 * @param[out] status the coupler's status byte, handed back
 * @param[out] value the byte read
 * @retval RCPL_Ok the coupler answered; its verdict is in status
 * @retval RCPL_Fail status or value is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_ReadConfigEeprom(uint8_t index, uint8_t* status, uint8_t* value);
/** Writes one byte of the coupler's configuration memory.
 * @param[in] index the entry
 * @param[in] value the byte to write
 * @param[out] status the coupler's status byte, handed back (1: written)
 * @retval RCPL_Ok the coupler answered; its verdict is in status
 * @retval RCPL_Fail status is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CPL_WriteConfigEeprom(uint8_t index, uint8_t value, uint8_t* status);

/** @} */
/* ----- calypso ----- */

/** @defgroup calypso Calypso cards
 * Status: 3 bytes, or NULL. They are the coupler's verdict on the card
 * command (00 90 00: done); the result code only says whether the exchange
 * worked, so a card that refused the command still gives RCPL_Ok. Reply
 * buffers (Response, Data of ReadRecord, ClosingData) hold up to 250 bytes.
 * A reply too short for what the command reads (or, for a command that
 * returns only its status, not exactly the status) gives RCPL_DataWrong
 * and writes no output; a required pointer that is NULL gives RCPL_Fail
 * and nothing is sent.
 * @{ */

/** The access parameters of a Calypso command, passed by value: on 32-bit
 * Windows the first argument word carries AccMode, SID and LID (bits 0-7,
 * 8-15, 16-31), the second NKEY and RFU (bits 0-7, 8-15). The library passes
 * every field through uninterpreted; LID goes on the wire high byte first. */
typedef struct AccessRecord {
    uint8_t AccMode;  /**< access mode */
    uint8_t SID;      /**< the file's short identifier */
    uint16_t LID;     /**< the file's two-byte identifier */
    uint8_t NKEY;     /**< key number */
    uint8_t RFU;      /**< reserved */
} AccessRecord;

/** Selects a file by its path. The number of response bytes is not
 * reported.
 * @param[in] selectMode the selection mode, passed through (0x08: from the
 *            master file)
 * @param[in] path the path, pathLength bytes
 * @param[in] pathLength at most 250 (longer gives RCPL_Fail, nothing sent)
 * @param[out] response the card's answer, into 250 bytes, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail path is NULL or too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                         uint8_t* response, uint8_t* status);
/** The status of a file given by its path, as SelectFile answers it. The
 * number of response bytes is not reported.
 * @param[in] selectMode the selection mode, passed through
 * @param[in] path the path, pathLength bytes
 * @param[in] pathLength at most 250 (longer gives RCPL_Fail, nothing sent)
 * @param[out] response the card's answer, into 250 bytes, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail path is NULL or too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                         uint8_t* response, uint8_t* status);

/** Reads a record. data receives the whole record the coupler returns,
 * however long the length asked for; the count is not reported.
 * @param[in] access the file (all five fields are sent)
 * @param[in] recordNumber the record
 * @param[in] length the length asked for, sent to the card
 * @param[out] data the record, into 250 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API ReadRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                         uint8_t* data, uint8_t* status);
/** Updates (overwrites) a record.
 * @param[in] access the file (all five fields are sent)
 * @param[in] recordNumber the record
 * @param[in] length at most 244; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API UpdateRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                           const uint8_t* data, uint8_t* status);
/** Writes a record (the card ORs the bytes into it).
 * @param[in] access the file (all five fields are sent)
 * @param[in] recordNumber the record
 * @param[in] length at most 244; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API WriteRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                          const uint8_t* data, uint8_t* status);
/** Appends a record to a cyclic file.
 * @param[in] access the file (all five fields are sent)
 * @param[in] data length bytes
 * @param[in] length at most 245; longer gives RCPL_Fail and nothing is sent
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API AppendRecord(AccessRecord access, const uint8_t* data, uint8_t length,
                                           uint8_t* status);
/** Invalidates a file. Sends AccMode, LID, NKEY and RFU, not SID.
 * @param[in] access the file
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Invalidate(AccessRecord access, uint8_t* status);
/** Rehabilitates an invalidated file. Sends AccMode, LID, NKEY and RFU, not
 * SID.
 * @param[in] access the file
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Rehabilitate(AccessRecord access, uint8_t* status);
/** Locks or unlocks the card.
 * @param[in] lockMode the mode, passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Lock_Unlock(uint8_t lockMode, uint8_t* status);

/** The opening reply of a secure session: WordCount 16-bit values (at most
 * 128) and the 29 record bytes that follow them. A reply whose WordCount is
 * above 128 or above the values it carries is RCPL_DataWrong. */
typedef struct OpenSessionResult {
    uint8_t WordCount;        /**< the number of Words the card gave */
    uint16_t Words[128];      /**< the values, host byte order */
    uint8_t RecordData[29];   /**< the record bytes that follow the values */
} OpenSessionResult;

/** Opens a secure session. The coupler holds the session; the library keeps
 * no state and enforces no order.
 * @param[in] sessionType the session type, passed through
 * @param[in] access only SID, NKEY and RFU are sent
 * @param[in] recordNumber the record read at the opening
 * @param[out] result the opening reply, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API OpenSession(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                          OpenSessionResult* result, uint8_t* status);
/** Opens a secure session, with the byte the extended opening adds.
 * @param[in] sessionType the session type, passed through
 * @param[in] access only SID, NKEY and RFU are sent
 * @param[in] recordNumber the record read at the opening
 * @param[out] extByte one byte (required)
 * @param[out] result the opening reply, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail extByte is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API OpenSessionExt(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                             uint8_t* extByte, OpenSessionResult* result, uint8_t* status);
/** Closes the secure session.
 * @param[out] closingData the closing data, into 250 bytes; filled only
 *             when closingLength is given too
 * @param[out] closingLength their number; filled only when closingData is
 *             given too
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
/** Drops the session; any reply is accepted.
 * @param[out] status the card's 3 status bytes (0 where the reply stops
 *             short), or NULL
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API AbortSecuredSession(uint8_t* status);

/** The coupler's Calypso revision 3 mode. Any reply is accepted.
 * @param[out] rev3Mode one byte, or NULL
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CalypsoRev3_GetMode(uint8_t* rev3Mode);
/** Sets the coupler's Calypso revision 3 mode. Any reply is accepted.
 * @param[in] rev3Mode the mode, passed through
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CalypsoRev3_SetMode(uint8_t rev3Mode);
/* ----- calypso: counters, purse, PIN, keys, certificates; the LQ62 and BRVK families ----- */

/** Adds to a counter.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] counterNumber the counter
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *             (it refused the change), or NULL; a value cut short gives
 *             RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Increase(AccessRecord access, uint8_t counterNumber, uint32_t value,
                                       uint32_t* newValue, uint8_t* status);
/** Subtracts from a counter.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] counterNumber the counter
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *             (it refused the change), or NULL; a value cut short gives
 *             RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Decrease(AccessRecord access, uint8_t counterNumber, uint32_t value,
                                       uint32_t* newValue, uint8_t* status);
/** Adds an 8-byte value to a counter.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] counterNumber the counter
 * @param[in] longValue 8 bytes, sent as stored
 * @param[out] status the card's 3 status bytes, or NULL
 * @param[out] newValue the counter's new value, 0 when the card sent none,
 *             or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail longValue is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API IncreaseLG(AccessRecord access, uint8_t counterNumber, const uint8_t* longValue,
                                         uint8_t* status, uint32_t* newValue);
/** Subtracts an 8-byte value from a counter.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] counterNumber the counter
 * @param[in] longValue 8 bytes, sent as stored
 * @param[out] status the card's 3 status bytes, or NULL
 * @param[out] newValue the counter's new value, 0 when the card sent none,
 *             or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail longValue is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DecreaseLG(AccessRecord access, uint8_t counterNumber, const uint8_t* longValue,
                                         uint8_t* status, uint32_t* newValue);
/** Adds to several counters at once.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] count the number of entries, at most 61
 * @param[in] entries 4 x count bytes, sent as they are
 * @param[out] results the reply's data, into 250 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail count too high, or entries or results NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MultiIncrease(AccessRecord access, uint8_t count, const uint8_t* entries,
                                            uint8_t* results, uint8_t* status);
/** Subtracts from several counters at once.
 * @param[in] access the counter file (all five fields are sent)
 * @param[in] count the number of entries, at most 61
 * @param[in] entries 4 x count bytes, sent as they are
 * @param[out] results the reply's data, into 250 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail count too high, or entries or results NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MultiDecrease(AccessRecord access, uint8_t count, const uint8_t* entries,
                                            uint8_t* results, uint8_t* status);

/** A purchase from the purse, in the current class despite the name.
 * @param[in] purchaseType the purchase type, passed through
 * @param[in] data 7 bytes
 * @param[in] extraData 6 bytes, sent (and required) for any purchaseType
 *            but 0
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL, or extraData when it is needed; nothing
 *         sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API Purchase_LQ62(uint8_t purchaseType, const uint8_t* data, const uint8_t* extraData,
                                            uint8_t* status);
/** Cancels a purchase, in the current class despite the name.
 * @param[in] purchaseType the purchase type, passed through
 * @param[in] data 7 bytes
 * @param[in] extraData 6 bytes, sent (and required) for any purchaseType
 *            but 0
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL, or extraData when it is needed; nothing
 *         sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CancelPurchase_LQ62(uint8_t purchaseType, const uint8_t* data,
                                                  const uint8_t* extraData, uint8_t* status);
/** Reloads the purse, in the current class despite the name.
 * @param[in] data 5 bytes
 * @param[in] extraData 5 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data or extraData is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API ReloadEP_LQ62(const uint8_t* data, const uint8_t* extraData, uint8_t* status);
/** The purse's status, in the current class despite the name. Only NKEY
 * and RFU of the access record are sent. A reply holding the balance but
 * not the purse data writes balance and still gives RCPL_DataWrong.
 * @param[in] access only NKEY and RFU are sent
 * @param[in] epStatusType the status asked for
 * @param[out] balance the 24-bit balance (required)
 * @param[out] purseData 22 bytes for epStatusType 0, 19 for the others, into
 *             22 bytes, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail balance is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API GetEPStatus_LQ62(AccessRecord access, uint8_t epStatusType, uint32_t* balance,
                                               uint8_t* purseData, uint8_t* status);

/** Presents the PIN. It never appears in the trace log. A wrong PIN shows
 * in status (00 63 Cx, x the tries left).
 * @param[in] access only NKEY and RFU are sent: the PIN goes ciphered when
 *            NKEY is not 0, plain when it is 0
 * @param[in] pin 4 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail pin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VerifyPIN(AccessRecord access, const uint8_t* pin, uint8_t* status);
/** Changes the PIN. Neither PIN appears in the trace log.
 * @param[in] access only NKEY and RFU are sent
 * @param[in] oldPin 4 bytes
 * @param[in] newPin 4 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail oldPin or newPin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API ChangePIN(AccessRecord access, const uint8_t* oldPin, const uint8_t* newPin,
                                        uint8_t* status);
/** The PIN's status (the tries left), without presenting a PIN.
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API PINStatus(uint8_t* status);
/** Changes a card key. The key arguments are the coupler's and are sent
 * as they are.
 * @param[in] cardKeyIndex 1 to 3
 * @param[in] keyArg1 sent as it is
 * @param[in] keyArg2 not 0
 * @param[in] keyArg3 sent as it is
 * @param[in] keyArg4 sent as it is
 * @param[in] keyArg5 sent as it is
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail cardKeyIndex out of range or keyArg2 0; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2, uint8_t keyArg3,
                                        uint8_t keyArg4, uint8_t keyArg5, uint8_t* status);

/** Has the coupler check a certificate.
 * @param[in] keyType the key type, passed through
 * @param[in] param passed through
 * @param[in] bufferLength the length of buffer; with certificateLength at
 *            most 248
 * @param[in] buffer bufferLength bytes
 * @param[in] certificateLength the length of certificate
 * @param[in] certificate certificateLength bytes
 * @param[out] certStatus the one status byte
 * @retval RCPL_Ok the coupler answered; its verdict is in certStatus
 * @retval RCPL_Fail the lengths too long, or a pointer NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API CheckCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                               const uint8_t* buffer, uint8_t certificateLength,
                                               const uint8_t* certificate, uint8_t* certStatus);
/** Has the coupler give a certificate.
 * @param[in] keyType the key type, passed through
 * @param[in] param passed through
 * @param[in] bufferLength the length of buffer, at most 248
 * @param[in] buffer bufferLength bytes
 * @param[in] lngCertificat the certificate length asked for, sent as it is
 * @param[out] certificate the reply's data, into 252 bytes
 * @param[out] certStatus the one status byte
 * @retval RCPL_Ok the coupler answered; its verdict is in certStatus
 * @retval RCPL_Fail bufferLength too long, or a pointer NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API GiveCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                              const uint8_t* buffer, uint8_t lngCertificat, uint8_t* certificate,
                                              uint8_t* certStatus);

/** @} */
/** @defgroup lq62 The LQ62 family
 * The same commands in their own class with plain byte arguments. Buffers
 * and outputs as for the current twins; record data at most 248 bytes (249
 * for an append, 250 for a path), else RCPL_Fail. Status: the card's 3
 * status bytes, or NULL; a card that refuses still gives RCPL_Ok.
 * @{ */
/** Selects a file by its path, in the LQ62 class.
 * @param[in] selectMode the selection mode, passed through
 * @param[in] path the path, pathLength bytes
 * @param[in] pathLength at most 250 (longer gives RCPL_Fail, nothing sent)
 * @param[out] response the card's answer, into 250 bytes, or NULL; the count
 *     is not reported
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail path is NULL or too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
/** The status of a file given by its path, in the LQ62 class.
 * @param[in] selectMode the selection mode, passed through
 * @param[in] path the path, pathLength bytes
 * @param[in] pathLength at most 250 (longer gives RCPL_Fail, nothing sent)
 * @param[out] response the card's answer, into 250 bytes, or NULL; the count
 *     is not reported
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail path is NULL or too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
/** Reads a record, in the LQ62 class; the count is not reported.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length the length asked for, sent to the card
 * @param[out] data the record, into 250 bytes: the whole record the coupler
 *     returns
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                              uint8_t* data, uint8_t* status);
/** Updates (overwrites) a record, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length at most 248; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                                const uint8_t* data, uint8_t* status);
/** Writes a record, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length at most 248; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                               const uint8_t* data, uint8_t* status);
/** Appends a record to a cyclic file, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] data length bytes
 * @param[in] length at most 249; longer gives RCPL_Fail and nothing is sent
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data, uint8_t length,
                                                uint8_t* status);
/** Invalidates the current file, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_Invalidate(uint8_t accMode, uint8_t* status);
/** Rehabilitates the current file, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_Rehabilitate(uint8_t accMode, uint8_t* status);
/** Opens a secure session, in the LQ62 class.
 * @param[in] sessionType the session type, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[out] result the opening reply, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                               OpenSessionResult* result, uint8_t* status);
/** Opens a secure session with the options of the extended opening, in the
 * LQ62 class. Of the access record SID, NKEY and RFU (the key's KVC) are
 * sent.
 * @param[in] sessionType the session type, passed through
 * @param[in] access SID, NKEY and RFU (the key's KVC) are sent
 * @param[in] recordNumber 0 or 1
 * @param[in] option1 0 or 1
 * @param[in] option2 0 or 1
 * @param[out] status the card's 3 status bytes, or NULL
 * @param[out] result the opening reply, or NULL
 * @param[out] extByte one byte (required)
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail recordNumber, option1 or option2 out of range, or
 *        extByte NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_OpenSessionExt(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                                  uint8_t option1, uint8_t option2, uint8_t* status,
                                                  OpenSessionResult* result, uint8_t* extByte);
/** Closes the secure session, in the LQ62 class.
 * @param[out] closingData the closing data, into 250 bytes; filled only when
 *     closingLength is given too
 * @param[out] closingLength their number; filled only when closingData is
 *     given too
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
/** Closes the secure session with a closing type, in the LQ62 class.
 * @param[in] typeCmd 0x00, 0x4A or 0x80
 * @param[in] closeParam passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @param[out] closingLength their number; filled only when closingData is
 *     given too
 * @param[out] closingData the closing data, into 250 bytes; filled only when
 *     closingLength is given too
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail any other typeCmd; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_CloseSessionExt(uint8_t typeCmd, uint8_t closeParam, uint8_t* status,
                                                   uint32_t* closingLength, uint8_t* closingData);
/** Drops the session, in the LQ62 class as for every family; any reply is
 * accepted.
 * @param[out] status the card's 3 status bytes (0 where the reply stops
 *     short), or NULL
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_AbortSecuredSession(uint8_t* status);
/** Adds to a counter of the file sid, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *     (it refused the change), or NULL; a value cut short
 *     gives RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_Increase(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
/** Subtracts from a counter of the file sid, in the LQ62 class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *     (it refused the change), or NULL; a value cut short
 *     gives RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_Decrease(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
/** A purchase from the purse, in the LQ62 class.
 * @param[in] purchaseType the purchase type, passed through
 * @param[in] data 7 bytes
 * @param[in] extraData 6 bytes, sent (and required) for any purchaseType but
 *     0
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL, or extraData when it is needed; nothing
 *        sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_Purchase(uint8_t purchaseType, const uint8_t* data, const uint8_t* extraData,
                                            uint8_t* status);
/** Cancels a purchase, in the LQ62 class.
 * @param[in] purchaseType the purchase type, passed through
 * @param[in] data 7 bytes
 * @param[in] extraData 6 bytes, sent (and required) for any purchaseType but
 *     0
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL, or extraData when it is needed; nothing
 *        sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_CancelPurchase(uint8_t purchaseType, const uint8_t* data,
                                                  const uint8_t* extraData, uint8_t* status);
/** Reloads the purse, in the LQ62 class.
 * @param[in] data 5 bytes
 * @param[in] extraData 5 bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data or extraData is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ReloadEP(const uint8_t* data, const uint8_t* extraData, uint8_t* status);
/** The purse's status, in the LQ62 class. A reply holding the balance but
 * not the purse data writes balance and still gives RCPL_DataWrong.
 * @param[in] epStatusType the status asked for
 * @param[out] balance the 24-bit balance (required)
 * @param[out] purseData 22 bytes for epStatusType 0, 19 for the others, into
 *     22 bytes, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail balance is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_GetEPStatus(uint8_t epStatusType, uint32_t* balance, uint8_t* purseData,
                                               uint8_t* status);
/** Presents the PIN in plain, in the LQ62 class. A wrong PIN shows in status
 * (00 63 Cx, x the tries left).
 * @param[in] pin 4 bytes; never in the trace log
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail pin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_VerifyPIN(const uint8_t* pin, uint8_t* status);
/** Presents the PIN with the options of the extended form, in the LQ62
 * class.
 * @param[in] pinMode 0 to 2
 * @param[in] pin 4 bytes; never in the trace log
 * @param[in] option1 0 or 1
 * @param[in] option2 passed through
 * @param[in] option3 passed through
 * @param[in] option4 0 to 4
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail pin is NULL or an option out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_VerifyPINExt(uint8_t pinMode, const uint8_t* pin, uint8_t option1,
                                                uint8_t option2, uint8_t option3, uint8_t option4, uint8_t* status);
/** Changes the PIN, in the LQ62 class.
 * @param[in] oldPin 4 bytes; never in the trace log
 * @param[in] newPin 4 bytes; never in the trace log
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail oldPin or newPin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin, uint8_t* status);
/** Changes the PIN with the options of the extended form, in the LQ62 class.
 * @param[in] pinType 0x00, 0x04 or 0x09
 * @param[in] oldPin 4 bytes; never in the trace log
 * @param[in] newPin 4 bytes; never in the trace log
 * @param[in] option1 0 or 1
 * @param[in] option2 passed through
 * @param[in] option3 passed through
 * @param[in] option4 passed through
 * @param[in] option5 0 to 4
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail a PIN is NULL or a value out of range; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ChangePINExt(uint8_t pinType, const uint8_t* oldPin, const uint8_t* newPin,
                                                uint8_t option1, uint8_t option2, uint8_t option3, uint8_t option4,
                                                uint8_t option5, uint8_t* status);
/** Changes a card key, in the LQ62 class.
 * @param[in] cardKeyIndex 1 to 3
 * @param[in] keyArg not 0
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail cardKeyIndex out of range or keyArg 0; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg, uint8_t* status);
/** Changes a card key with the arguments of the extended form; sent in the
 * current class.
 * @param[in] cardKeyIndex 1 to 3
 * @param[in] keyArg1 not 0
 * @param[in] keyArg2 0 or 1
 * @param[in] keyArg3 passed through
 * @param[in] keyArg4 passed through
 * @param[in] keyArg5 passed through
 * @param[in] keyArg6 passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail cardKeyIndex out of range, keyArg1 0 or keyArg2 over 1;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_ChangeKeyExt(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2,
                                                uint8_t keyArg3, uint8_t keyArg4, uint8_t keyArg5, uint8_t keyArg6,
                                                uint8_t* status);
/** Selects an application by the ISO selection, in the LQ62 class. Any reply
 * the link accepts gives RCPL_Ok.
 * @param[in] aidMode 0 to 3: with 0 an AID of up to 16 bytes, with the
 *     others none
 * @param[in] aidLength the AID's length
 * @param[in] aid aidLength bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @param[out] applicationInfo 25 bytes, 0 where the reply stops short
 *     (required)
 * @retval RCPL_Ok the coupler answered; the card's verdict is in status
 * @retval RCPL_Fail aidMode or aidLength out of range, or a pointer NULL;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API LQ62_SelectISOApplication(uint8_t aidMode, uint8_t aidLength, const uint8_t* aid,
                                                        uint8_t* status, uint8_t* applicationInfo);

/** @} */

/** @defgroup brvk The BRVK family
 * The LQ62 commands of the same names in the BRVK class, with their
 * arguments, checks and outputs. The abort goes in the LQ62 class, as for
 * every family.
 * @{ */
/** Selects a file by its path, in the BRVK class.
 * @param[in] selectMode the selection mode, passed through
 * @param[in] path the path, pathLength bytes
 * @param[in] pathLength at most 250 (longer gives RCPL_Fail, nothing sent)
 * @param[out] response the card's answer, into 250 bytes, or NULL; the count
 *     is not reported
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail path is NULL or too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
/** Reads a record, in the BRVK class; the count is not reported.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length the length asked for, sent to the card
 * @param[out] data the record, into 250 bytes: the whole record the coupler
 *     returns
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                              uint8_t* data, uint8_t* status);
/** Updates (overwrites) a record, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length at most 248; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                                const uint8_t* data, uint8_t* status);
/** Writes a record, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[in] length at most 248; longer gives RCPL_Fail and nothing is sent
 * @param[in] data length bytes
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                               const uint8_t* data, uint8_t* status);
/** Appends a record to a cyclic file, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] data length bytes
 * @param[in] length at most 249; longer gives RCPL_Fail and nothing is sent
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail data is NULL or length too long; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data, uint8_t length,
                                                uint8_t* status);
/** Invalidates the current file, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_Invalidate(uint8_t accMode, uint8_t* status);
/** Rehabilitates the current file, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_Rehabilitate(uint8_t accMode, uint8_t* status);
/** Opens a secure session, in the BRVK class.
 * @param[in] sessionType the session type, passed through
 * @param[in] sid the file's short identifier
 * @param[in] recordNumber the record
 * @param[out] result the opening reply, or NULL
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                               OpenSessionResult* result, uint8_t* status);
/** Closes the secure session, in the BRVK class.
 * @param[out] closingData the closing data, into 250 bytes; filled only when
 *     closingLength is given too
 * @param[out] closingLength their number; filled only when closingData is
 *     given too
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
/** Drops the session, in the LQ62 class as for every family; any reply is
 * accepted.
 * @param[out] status the card's 3 status bytes (0 where the reply stops
 *     short), or NULL
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_AbortSecuredSession(uint8_t* status);
/** Adds to a counter of the file sid, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *     (it refused the change), or NULL; a value cut short
 *     gives RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_Increase(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
/** Subtracts from a counter of the file sid, in the BRVK class.
 * @param[in] accMode the access mode, passed through
 * @param[in] sid the file's short identifier
 * @param[in] value its low 24 bits are sent, high byte first
 * @param[out] newValue the counter's new value, 0 when the card sent none
 *     (it refused the change), or NULL; a value cut short
 *     gives RCPL_DataWrong
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_Decrease(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
/** Presents the PIN in plain, in the BRVK class. A wrong PIN shows in status
 * (00 63 Cx, x the tries left).
 * @param[in] pin 4 bytes; never in the trace log
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail pin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_VerifyPIN(const uint8_t* pin, uint8_t* status);
/** Changes the PIN, in the BRVK class.
 * @param[in] oldPin 4 bytes; never in the trace log
 * @param[in] newPin 4 bytes; never in the trace log
 * @param[out] status the card's 3 status bytes, or NULL
 * @retval RCPL_Ok the card answered; its verdict is in status
 * @retval RCPL_Fail oldPin or newPin is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API BRVK_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin, uint8_t* status);

/** @} */

/* ----- nxp ----- */

/** @defgroup mifare MIFARE Classic with reader keys
 * MIFARE Classic 1K and 4K, with keys in the coupler's key store.
 * KeyAorB: 0x0A key A, 0x0B key B. KeyIndex: store slot 0 to 31 (the
 * authentication and the key load also take 0xFF, the same slot as 31).
 * NumSector 0 to 39; blocks 0 to 255, 16 bytes each. Status is the card
 * status the coupler reports: a refused authentication or write still
 * returns RCPL_Ok. Type 0x08 is a 1K card. NumSerie: 4 bytes. Every
 * pointer is required (NULL gives RCPL_Fail, nothing sent). Outputs are
 * written on RCPL_Ok only. A short reply: a byte or value field it does not
 * carry reads as 0; data is copied as far as the reply goes, and the bytes
 * of a data buffer that the reply did not carry are left as they were.
 * @{ */
/** Detects a MIFARE Classic card in the field.
 * @param[out] Status the card status the coupler reports (0: done)
 * @param[out] Type the card type (0x08: a 1K card)
 * @param[out] NumSerie the card's serial number, 4 bytes
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_Detect(uint8_t* Status, uint8_t* Type, uint8_t* NumSerie);
/** Halts the card.
 * @retval RCPL_Ok the coupler answered
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_Halt(void);
/** Selects the card of a serial number.
 * @param[in] serialNumber the serial number, serialLength bytes
 * @param[in] serialLength 0 to 252
 * @param[out] Status the card status the coupler reports (0: done)
 * @param[out] serialNumberOut the serial number the card answered,
 *     serialLength bytes
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter serialLength over 252; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_Select(const uint8_t* serialNumber, uint8_t serialLength, uint8_t* Status,
                                            uint8_t* serialNumberOut);
/** Loads a key into a slot of the coupler's key store. The slot keeps it;
 * the key never appears in the trace log.
 * @param[in] KeyIndex the key store slot, 0 to 31, or 0xFF (the same slot as
 *     31)
 * @param[in] Key 6 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the coupler answered; its verdict is in Status
 * @retval RCPL_InvalidParameter KeyIndex out of range; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_LoadReaderKeyIndex(uint8_t KeyIndex, const uint8_t* Key, uint8_t* Status);
/** Authenticates a sector with a key of the coupler's key store. A refused
 * authentication still returns RCPL_Ok.
 * @param[in] NumSector the sector, 0 to 39
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] KeyIndex the key store slot, 0 to 31, or 0xFF (the same slot as
 *     31)
 * @param[out] Type the card type (0x08: a 1K card)
 * @param[out] NumSerie the card's serial number, 4 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter KeyAorB, KeyIndex or NumSector out of range;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_Authenticate(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex,
                                                  uint8_t* Type, uint8_t* NumSerie, uint8_t* Status);
/** Reads a block of an authenticated sector.
 * @param[in] NumBlock the block, 0 to 255
 * @param[out] Data the block, 16 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadBlock(uint8_t NumBlock, uint8_t* Data, uint8_t* Status);
/** Reads consecutive blocks of an authenticated sector.
 * @param[in] BlockNum the first block
 * @param[in] NumBlock the number of blocks, 0 to 15
 * @param[out] Status the card status the coupler reports (0: done)
 * @param[out] Data NumBlock x 16 bytes
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter NumBlock over 15; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadMultipleBlock(uint8_t BlockNum, uint8_t NumBlock, uint8_t* Status,
                                                       uint8_t* Data);
/** Writes a block and reads it back.
 * @param[in] NumBlock the block, 0 to 255
 * @param[in] Data 16 bytes
 * @param[out] DataOut the block as the card then holds it, 16 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_WriteBlock(uint8_t NumBlock, const uint8_t* Data, uint8_t* DataOut,
                                                uint8_t* Status);
/** Writes a block, without reading it back.
 * @param[in] BlockNum the block, 0 to 255
 * @param[in] Data 16 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SimpleWriteBlock(uint8_t BlockNum, const uint8_t* Data, uint8_t* Status);
/** Increments a value block.
 * @param[in] NumBlock a data block other than block 0 (not a sector trailer)
 * @param[in] Value 4 bytes, least significant first
 * @param[out] ResultValue the value the block then holds
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter NumBlock is block 0 or a sector trailer;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_IncrementValue(uint8_t NumBlock, const uint8_t* Value, uint32_t* ResultValue,
                                                    uint8_t* Status);
/** Decrements a value block.
 * @param[in] NumBlock a data block other than block 0 (not a sector trailer)
 * @param[in] Value 4 bytes, least significant first
 * @param[out] ResultValue the value the block then holds
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter NumBlock is block 0 or a sector trailer;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_DecrementValue(uint8_t NumBlock, const uint8_t* Value, uint32_t* ResultValue,
                                                    uint8_t* Status);
/** Copies a value block to another block.
 * @param[in] Origine the block copied: two data blocks of one sector within
 *     blocks 1 to 63
 * @param[in] Destination the block written, in the same sector
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter the blocks are not two data blocks of one
 *        sector within 1 to 63; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_BackUpRestoreValue(uint8_t Origine, uint8_t Destination, uint8_t* Status);
/** Authenticates a sector and reads its four blocks.
 * @param[in] NumSector the sector, 0 to 39
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] KeyIndex the key store slot, 0 to 31
 * @param[out] Type the card type (0x08: a 1K card)
 * @param[out] NumSerie the card's serial number, 4 bytes
 * @param[out] Data the four blocks, 64 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter KeyAorB, KeyIndex or NumSector out of range;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadSector(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex, uint8_t* Type,
                                                uint8_t* NumSerie, uint8_t* Data, uint8_t* Status);
/** Authenticates a sector and reads its data blocks.
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] NumSector the sector, 0 to 39
 * @param[in] KeyIndex the key store slot, 0 to 31
 * @param[out] Status the card status the coupler reports (0: done)
 * @param[out] Type the card type (0x08: a 1K card)
 * @param[out] NumSerie the card's serial number, 4 bytes
 * @param[out] Data as many bytes as the reply's Type gives: 48 for Type 0x08
 *             (a MIFARE Classic 1K card), 240 for Type 0x18 or 0x38 (a 4K
 *             card), in every sector; a caller that does not know its card's
 *             Type gives 240. A reply of any other Type writes no data, and
 *             with a success status the call is RCPL_DataWrong.
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter KeyAorB, KeyIndex or NumSector out of range;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                    uint8_t* Status, uint8_t* Type, uint8_t* NumSerie,
                                                    uint8_t* Data);
/** Authenticates a sector and writes its data blocks.
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] NumSector the sector, 0 to 39
 * @param[in] KeyIndex the key store slot, 0 to 31
 * @param[in] Data 48 bytes when Type is 0x08, else 240
 * @param[in] Type the card type (0x08: a 1K card)
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter KeyAorB, KeyIndex or NumSector out of range;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_WriteSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                     const uint8_t* Data, uint8_t Type, uint8_t* Status);
/** Authenticates a sector and writes its trailer: new keys and access bits.
 * The keys never appear in the trace log.
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] NumSector the sector, 0 to 39
 * @param[in] KeyIndex the key store slot, 0 to 31
 * @param[in] SecondKeyAorB the key the new trailer is written with: 0x0A key
 *     A, 0x0B key B
 * @param[in] NewKeyA 6 bytes
 * @param[in] AccessBits 4 bytes
 * @param[in] NewKeyB 6 bytes
 * @param[out] Type the card type (0x08: a 1K card)
 * @param[out] NumSerie the card's serial number, 4 bytes
 * @param[out] Status the card status the coupler reports (0: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter a key type, KeyIndex or NumSector out of
 *        range; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_ChangeKey(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                               uint8_t SecondKeyAorB, const uint8_t* NewKeyA,
                                               const uint8_t* AccessBits, const uint8_t* NewKeyB, uint8_t* Type,
                                               uint8_t* NumSerie, uint8_t* Status);

/** @} */

/** @defgroup desfire DESFire cards
 * Status is the DESFire status, 0x9100 when the card did the work; any
 * other value still returns RCPL_Ok. AppID: 3 bytes; file sizes, record
 * sizes and counts: 3 bytes; limits, values and amounts: 4 bytes; all sent
 * in the order given. 16-bit arguments go out high byte first. Every
 * pointer is required (NULL gives RCPL_Fail, nothing sent; a data pointer
 * may be NULL with a length of 0). Outputs are written on RCPL_Ok only. A
 * short reply: a byte or 16-bit field it does not carry reads as 0; data is
 * copied as far as the reply goes, and the bytes of a fixed-width buffer
 * (GetVersion, GetFreeMem, GetValue) that the reply did not carry are left
 * as they were.
 * @{ */
/** The preparation of an authentication; its three parameters go to the
 * coupler unchanged. C calling convention.
 * @param[in] PrepParam1 passed through
 * @param[in] PrepParam2 passed through
 * @param[in] PrepParam3 passed through
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL DESFIRE_PrepareAuthentication(uint8_t PrepParam1, uint8_t PrepParam2,
                                                              uint8_t PrepParam3, uint16_t* Status);
/** Authenticates with a key of the card.
 * @param[in] KeyNum the key number
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_Authenticate(uint8_t KeyNum, uint16_t* Status);
/** Authenticates in the EV1 way.
 * @param[in] AuthParam1 passed through
 * @param[in] AuthParam2 passed through
 * @param[in] AuthParam3 passed through
 * @param[in] AuthParam4 passed through
 * @param[in] AuthParam5 passed through
 * @param[in] AuthDataLength the length of AuthData
 * @param[in] AuthData AuthDataLength bytes; at most 31 are sent
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_AuthenticateEV1(uint8_t AuthParam1, uint8_t AuthParam2, uint8_t AuthParam3,
                                                      uint8_t AuthParam4, uint8_t AuthParam5,
                                                      uint8_t AuthDataLength, const uint8_t* AuthData,
                                                      uint16_t* Status);
/** Changes a card key; the keys never appear in the trace log.
 * @param[in] KeyParam1 passed through
 * @param[in] KeyParam2 passed through
 * @param[in] KeyParam3 passed through
 * @param[in] KeyParam4 passed through
 * @param[in] KeyParam5 passed through
 * @param[in] KeyParam6 passed through
 * @param[in] KeyParam7 passed through
 * @param[in] KeyDataLength the length of KeyData
 * @param[in] KeyData KeyDataLength bytes; at most 31 are sent
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKey(uint8_t KeyParam1, uint8_t KeyParam2, uint8_t KeyParam3,
                                                uint8_t KeyParam4, uint8_t KeyParam5, uint8_t KeyParam6,
                                                uint8_t KeyParam7, uint8_t KeyDataLength, const uint8_t* KeyData,
                                                uint16_t* Status);
/** Changes the key settings of the selected application.
 * @param[in] KeySetting the key settings
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKeySetting(uint8_t KeySetting, uint16_t* Status);
/** The key settings of the selected application.
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] KeySetting the key settings
 * @param[out] NumKeys the number of keys
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeySetting(uint16_t* Status, uint8_t* KeySetting, uint8_t* NumKeys);
/** The version of a key.
 * @param[in] KeyNum the key number
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] KeyVersion the version
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeyVersion(uint8_t KeyNum, uint16_t* Status, uint8_t* KeyVersion);

/** Formats the card.
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_FormatPICC(uint16_t* Status);
/** The card's version information.
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] HardwareInfo 7 bytes
 * @param[out] SoftwareInfo 7 bytes
 * @param[out] UID 7 bytes
 * @param[out] BatchNo 5 bytes
 * @param[out] ProductionWeek one byte
 * @param[out] ProductionYear one byte
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetVersion(uint16_t* Status, uint8_t* HardwareInfo, uint8_t* SoftwareInfo,
                                                 uint8_t* UID, uint8_t* BatchNo, uint8_t* ProductionWeek,
                                                 uint8_t* ProductionYear);
/** The card's free memory.
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] FreeMemory 3 bytes
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFreeMem(uint16_t* Status, uint8_t* FreeMemory);
/** Creates an application.
 * @param[in] AppID the application identifier, 3 bytes, sent in the order
 *     given
 * @param[in] KeySetting the key settings
 * @param[in] NumKeys the number of keys
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateApplication(const uint8_t* AppID, uint8_t KeySetting, uint8_t NumKeys,
                                                        uint16_t* Status);
/** Deletes an application.
 * @param[in] AppID the application identifier, 3 bytes, sent in the order
 *     given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteApplication(const uint8_t* AppID, uint16_t* Status);
/** Selects an application.
 * @param[in] AppID the application identifier, 3 bytes, sent in the order
 *     given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SelectApplication(const uint8_t* AppID, uint16_t* Status);
/** The card's application identifiers.
 * @param[in] NumID 0 to 32: the identifiers asked for
 * @param[out] AnswerLength the reply's count of status and identifier bytes
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] AppIDs 3 x NumID bytes (NumID 0: up to 253)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter NumID over 32; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetApplicationIDs(uint8_t NumID, uint8_t* AnswerLength, uint16_t* Status,
                                                        uint8_t* AppIDs);

/** Commits the transaction.
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CommitTransaction(uint16_t* Status);
/** Aborts the transaction.
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_AbortTransaction(uint16_t* Status);

/** The file identifiers of the selected application.
 * @param[in] MaxFileID the size of FileIDs
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] FileCount the card's count of files
 * @param[out] FileIDs at most MaxFileID bytes
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileID(uint8_t MaxFileID, uint16_t* Status, uint8_t* FileCount,
                                                uint8_t* FileIDs);
/** The settings of a file.
 * @param[in] FileID the file
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] FileType the file type
 * @param[out] CommMode the communication mode
 * @param[out] AccessRights the access rights
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileSetting(uint8_t FileID, uint16_t* Status, uint8_t* FileType,
                                                     uint8_t* CommMode, uint16_t* AccessRights);
/** Changes the settings of a file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode of the command
 * @param[in] FileCommMode the file's new communication mode
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeFileSetting(uint8_t FileID, uint8_t CommMode, uint8_t FileCommMode,
                                                        uint16_t AccessRights, uint16_t* Status);
/** Creates a standard data file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[in] FileSize the file size, 3 bytes, sent in the order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateStandardDataFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* FileSize,
                                                             uint16_t* Status);
/** Creates a backup data file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[in] FileSize the file size, 3 bytes, sent in the order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateBackUpDataFile(uint8_t FileID, uint8_t CommMode, uint16_t AccessRights,
                                                           const uint8_t* FileSize, uint16_t* Status);
/** Creates a value file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[in] LowerLimit 4 bytes, sent in the order given
 * @param[in] UpperLimit 4 bytes, sent in the order given
 * @param[in] Value the initial value, 4 bytes, sent in the order given
 * @param[in] LimitedCreditEnabled whether limited credit is allowed
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateValueFile(uint8_t FileID, uint8_t CommMode, uint16_t AccessRights,
                                                      const uint8_t* LowerLimit, const uint8_t* UpperLimit,
                                                      const uint8_t* Value, uint8_t LimitedCreditEnabled,
                                                      uint16_t* Status);
/** Creates a linear record file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[in] RecordSize the record size, 3 bytes, sent in the order given
 * @param[in] MaxRecords the largest number of records, 3 bytes, sent in the
 *     order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateLinearRecordFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* RecordSize,
                                                             const uint8_t* MaxRecords, uint16_t* Status);
/** Creates a cyclic record file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] AccessRights the access rights, sent high byte first
 * @param[in] RecordSize the record size, 3 bytes, sent in the order given
 * @param[in] MaxRecords the largest number of records, 3 bytes, sent in the
 *     order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateCyclicRecordFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* RecordSize,
                                                             const uint8_t* MaxRecords, uint16_t* Status);
/** Deletes a file.
 * @param[in] FileID the file
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteFile(uint8_t FileID, uint16_t* Status);
/** Clears a record file.
 * @param[in] FileID the file
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ClearRecordFile(uint8_t FileID, uint16_t* Status);

/** The value of a value file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] Value 4 bytes as the card gives them, least significant first
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetValue(uint8_t FileID, uint8_t CommMode, uint16_t* Status, uint8_t* Value);
/** Credits a value file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Value the amount, 4 bytes, sent in the order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_Credit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                             uint16_t* Status);
/** Debits a value file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Value the amount, 4 bytes, sent in the order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_Debit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                            uint16_t* Status);
/** Credits a value file within its limited credit.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Value the amount, 4 bytes, sent in the order given
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_LimitedCredit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                                    uint16_t* Status);

/** Reads a data file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Offset the first byte (or record), sent high byte first
 * @param[in] Length the bytes to read, sent high byte first; 0 reads to the
 *     end of the file (up to 587 bytes)
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] ReadLength the bytes written to Data
 * @param[out] Data Length bytes (Length 0: up to 587)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ReadData(uint8_t FileID, uint8_t CommMode, uint16_t Offset, uint16_t Length,
                                               uint16_t* Status, uint16_t* ReadLength, uint8_t* Data);
/** Reads records of a record file. RecordsRead and Data are written when
 * Status is 0x9100.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Offset the first byte (or record), sent high byte first
 * @param[in] NumRecords the records to read, sent high byte first; 0 reads
 *     every record (up to 587 bytes)
 * @param[in] RecordSize the size of a record
 * @param[out] Status the DESFire status (0x9100: done)
 * @param[out] RecordsRead the records read, cut to the whole records
 *     actually copied when the reply or the records
 *     asked for hold fewer than the card announced
 * @param[out] Data NumRecords x RecordSize bytes (NumRecords 0: up to 587)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_ReadRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                 uint16_t NumRecords, uint16_t RecordSize, uint16_t* Status,
                                                 uint16_t* RecordsRead, uint8_t* Data);
/** Writes a data file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Offset the first byte (or record), sent high byte first
 * @param[in] Length 0 to 246, sent high byte first
 * @param[in] Data Length bytes
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter Length over 246; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_WriteData(uint8_t FileID, uint8_t CommMode, uint16_t Offset, uint16_t Length,
                                                const uint8_t* Data, uint16_t* Status);
/** Writes a record of a record file.
 * @param[in] FileID the file
 * @param[in] CommMode the communication mode, passed through
 * @param[in] Offset the first byte (or record), sent high byte first
 * @param[in] Length 0 to 246, sent high byte first
 * @param[in] Data Length bytes
 * @param[out] Status the DESFire status (0x9100: done)
 * @retval RCPL_Ok the card answered; its verdict is in Status
 * @retval RCPL_InvalidParameter Length over 246; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_WriteRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                  uint16_t Length, const uint8_t* Data, uint16_t* Status);

/** @} */

/* ----- nxp: MIFARE through an NXP SAM, MIFARE Plus SL3, Ultralight, DESFire SAM commands ----- */

/** @defgroup mifare_sam MIFARE Classic through the NXP SAM
 * MIFARE Classic with its keys in the NXP SAM at the coupler. KeyAorB:
 * 0x0A key A, 0x0B key B. SamParam bytes name the SAM key entry and its
 * options and go out unchanged. StatusCard is the card status (0x00: done),
 * StatusSam the SAM status (0x9000: done); WriteStatus is the card's answer
 * to a write, a value operation or a key change. Any status still returns
 * RCPL_Ok; a card status 0x00 with a SAM status 0x9000 promises the fields
 * behind them, and a reply without them is RCPL_DataWrong. Every pointer
 * is required (NULL gives RCPL_Fail, nothing sent). Outputs are written on
 * RCPL_Ok only.
 * @{ */
/** Authenticates the sector of a block with a key of the SAM.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] NumBlock the block
 * @param[in] SamParam3 a SAM option byte, sent unchanged
 * @param[in] SamParam4 a SAM option byte, sent unchanged
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter KeyAorB is neither 0x0A nor 0x0B; nothing
 *        sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Authenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t KeyAorB,
                                                         uint8_t NumBlock, uint8_t SamParam3, uint8_t SamParam4,
                                                         uint8_t* StatusCard, uint16_t* StatusSam);
/** The re-authentication, with a key of the SAM.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] KeyAorB 0x0A key A, 0x0B key B
 * @param[in] NumBlock the block
 * @param[in] SamParam3 a SAM option byte, sent unchanged
 * @param[in] SamParam4 a SAM option byte, sent unchanged
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter KeyAorB is neither 0x0A nor 0x0B; nothing
 *        sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReAuthenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t KeyAorB,
                                                           uint8_t NumBlock, uint8_t SamParam3, uint8_t SamParam4,
                                                           uint8_t* StatusCard, uint16_t* StatusSam);
/** Reads a block of an authenticated sector.
 * @param[in] NumBlock the block
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] Data the block, 16 bytes
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReadBlock(uint8_t NumBlock, uint8_t* StatusCard, uint16_t* StatusSam,
                                                      uint8_t* Data);
/** Writes a block of an authenticated sector.
 * @param[in] NumBlock the block
 * @param[in] Data 16 bytes
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] WriteStatus the card's answer to the write
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard, StatusSam and WriteStatus
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_WriteBlock(uint8_t NumBlock, const uint8_t* Data, uint8_t* StatusCard,
                                                       uint16_t* StatusSam, uint8_t* WriteStatus);
/** Writes a sector trailer; the new keys come from the SAM.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] SamParam3 a SAM option byte, sent unchanged
 * @param[in] AccessBits 4 bytes
 * @param[in] NumBlock the sector trailer
 * @param[in] SamParam4 a SAM option byte, sent unchanged
 * @param[in] SamParam5 a SAM option byte, sent unchanged
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] WriteStatus the card's answer to the write
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard, StatusSam and WriteStatus
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ChangeKey(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamParam3,
                                                      const uint8_t* AccessBits, uint8_t NumBlock,
                                                      uint8_t SamParam4, uint8_t SamParam5, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
/** Increments a value block.
 * @param[in] NumBlock a data block other than block 0 (not a sector trailer)
 * @param[in] Value 4 bytes, sent in the order given
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] WriteStatus the card's answer to the write
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard, StatusSam and WriteStatus
 * @retval RCPL_InvalidParameter NumBlock is block 0 or a sector trailer;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Increment(uint8_t NumBlock, const uint8_t* Value, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
/** Decrements a value block.
 * @param[in] NumBlock a data block other than block 0 (not a sector trailer)
 * @param[in] Value 4 bytes, sent in the order given
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] WriteStatus the card's answer to the write
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard, StatusSam and WriteStatus
 * @retval RCPL_InvalidParameter NumBlock is block 0 or a sector trailer;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Decrement(uint8_t NumBlock, const uint8_t* Value, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
/** Copies a value block to another, in any sectors.
 * @param[in] Source a data block other than block 0
 * @param[in] Destination a data block other than block 0
 * @param[out] StatusCard the card status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] WriteStatus the card's answer to the write
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard, StatusSam and WriteStatus
 * @retval RCPL_InvalidParameter a block is block 0 or a sector trailer;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_BackUpValue(uint8_t Source, uint8_t Destination, uint8_t* StatusCard,
                                                        uint16_t* StatusSam, uint8_t* WriteStatus);
/** Ends the SAM's authentication.
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the SAM answered; its verdict is in StatusSam
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_KillAuthentication(uint16_t* StatusSam);

/** @} */

/** @defgroup mfp MIFARE Plus in security level 3
 * MIFARE Plus in security level 3, its cryptography done by the coupler's
 * SAM. BlockAddress goes out high byte first. StatusCard is the card status
 * (0x90: done), StatusSam the SAM status (0x9000: done); any status still
 * returns RCPL_Ok, and the pair 0x90, 0x9000 promises the data behind it.
 * Every pointer is required (NULL gives RCPL_Fail, nothing sent; a data
 * pointer may be NULL with a length of 0). Outputs are written on RCPL_Ok
 * only.
 * @{ */
/** Authenticates with the key of a SAM key entry against a key block.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] BlockAddress the block, sent high byte first
 * @param[in] SamDataLength the length of SamData, 0 to 247
 * @param[in] SamData SamDataLength bytes, the SAM's diversification input
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter SamDataLength over 247; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_Authentication(uint8_t SamParam1, uint8_t SamParam2, uint16_t BlockAddress,
                                                     uint8_t SamDataLength, const uint8_t* SamData,
                                                     uint8_t* StatusCard, uint16_t* StatusSam);
/** Resets the authentication.
 * @param[in] ResetParam sent unchanged
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_ResetAuthentication(uint8_t ResetParam, uint8_t* StatusCard,
                                                          uint16_t* StatusSam);
/** Reads blocks of 16 bytes.
 * @param[in] Mode the command mode, sent unchanged (reads 0x33: MACed
 *     command, plain data, MACed answer)
 * @param[in] BlockAddress the block, sent high byte first
 * @param[in] NumBlocks 0 to 15
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] Data NumBlocks x 16 bytes
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter NumBlocks over 15; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_ReadBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                uint8_t* StatusCard, uint16_t* StatusSam, uint8_t* Data);
/** Writes blocks of 16 bytes.
 * @param[in] Mode the command mode, sent unchanged
 * @param[in] BlockAddress the block, sent high byte first
 * @param[in] NumBlocks 0 to 15
 * @param[in] Data NumBlocks x 16 bytes
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter NumBlocks over 15; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_WriteBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                 const uint8_t* Data, uint8_t* StatusCard, uint16_t* StatusSam);
/** The key change, with the arguments of MFP_SL3_Authentication.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] BlockAddress the block, sent high byte first
 * @param[in] SamDataLength the length of SamData, 0 to 247
 * @param[in] SamData SamDataLength bytes, the SAM's diversification input
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter SamDataLength over 247; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_ChangeKey(uint8_t SamParam1, uint8_t SamParam2, uint16_t BlockAddress,
                                                uint8_t SamDataLength, const uint8_t* SamData, uint8_t* StatusCard,
                                                uint16_t* StatusSam);
/** The virtual card support command.
 * @param[in] VCParam1 sent unchanged
 * @param[in] VCParam2 sent unchanged
 * @param[in] VCParam3 sent unchanged
 * @param[in] VCParam4 sent unchanged
 * @param[in] VCInput 16 bytes
 * @param[out] StatusCard the card status (0x90: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @param[out] VCOutput up to 248 bytes, as many as the reply announces
 * @retval RCPL_Ok the card and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_VirtualCardSupport(uint8_t VCParam1, uint8_t VCParam2, uint8_t VCParam3,
                                                         uint8_t VCParam4, const uint8_t* VCInput,
                                                         uint8_t* StatusCard, uint16_t* StatusSam,
                                                         uint8_t* VCOutput);
/** Deselects the virtual card.
 * @param[out] StatusCard the card status (0x90: done)
 * @retval RCPL_Ok the card answered; its verdict is in StatusCard
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API MFP_SL3_DeselectVirtualCard(uint8_t* StatusCard);

/** @} */

/** @defgroup ultralight MIFARE Ultralight, Ultralight C and EV1
 * MIFARE Ultralight, Ultralight C and EV1 tags; C calling convention. The
 * outputs are written only when every output pointer of the call is
 * non-null: a null one is no error, the frame is still exchanged and the
 * call returns RCPL_Ok without writing anything. Status is the tag status
 * (0x00: done), StatusSam and the password creation's Status the SAM status
 * (0x9000: done); any status still returns RCPL_Ok, but one that says done
 * promises the fields behind it, and a reply without a status is
 * RCPL_DataWrong. Data: up to 250 bytes, DataLength of them, the bytes the
 * tag answered after its status. Passwords and PACKs never appear in the
 * trace log.
 * @{ */
/** Identifies the tag.
 * @param[in] IdentifyParam sent unchanged
 * @param[out] Status the tag status (0x00: done)
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFUL_Identify(uint8_t IdentifyParam, uint8_t* Status);
/** Reads pages of the tag.
 * @param[in] Page the first page
 * @param[in] ReadParam sent unchanged
 * @param[out] Status the tag status (0x00: done)
 * @param[out] DataLength the number of bytes in Data
 * @param[out] Data the bytes the tag answered after its status, up to 250
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFUL_Read(uint8_t Page, uint8_t ReadParam, uint8_t* Status, uint8_t* DataLength,
                                          uint8_t* Data);
/** Writes pages of the tag.
 * @param[in] Page the first page
 * @param[in] WriteLength 0 to 250
 * @param[in] WriteData WriteLength bytes
 * @param[out] Status the tag status (0x00: done)
 * @param[out] DataLength the number of bytes in Data
 * @param[out] Data the bytes the tag answered after its status, up to 250
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @retval RCPL_InvalidParameter WriteLength over 250; nothing sent
 * @retval RCPL_Fail WriteData is NULL with a length; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFUL_Write(uint8_t Page, uint8_t WriteLength, const uint8_t* WriteData,
                                           uint8_t* Status, uint8_t* DataLength, uint8_t* Data);
/** Authenticates an Ultralight C tag with a key of the SAM.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] SamDataLength the length of SamData, 0 to 249
 * @param[in] SamData SamDataLength bytes, the diversification input
 * @param[out] StatusCard the tag status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the tag and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter SamDataLength over 249; nothing sent
 * @retval RCPL_Fail SamData is NULL with a length; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULC_Authenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamDataLength,
                                                   const uint8_t* SamData, uint8_t* StatusCard,
                                                   uint16_t* StatusSam);
/** Writes a key of the SAM into an Ultralight C tag.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] SamDataLength the length of SamData, 0 to 249
 * @param[in] SamData SamDataLength bytes, the diversification input
 * @param[out] StatusCard the tag status (0x00: done)
 * @param[out] StatusSam the SAM status (0x9000: done)
 * @retval RCPL_Ok the tag and the SAM answered; their verdicts are in
 *        StatusCard and StatusSam
 * @retval RCPL_InvalidParameter SamDataLength over 249; nothing sent
 * @retval RCPL_Fail SamData is NULL with a length; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULC_WriteKeyFromSAM(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamDataLength,
                                                      const uint8_t* SamData, uint8_t* StatusCard,
                                                      uint16_t* StatusSam);
/** Authenticates an EV1 tag with its password; neither the password nor the
 * PACK appears in the trace log.
 * @param[in] Password 4 bytes, sent in the order given
 * @param[out] Status the tag status (0x00: done)
 * @param[out] PACK the password acknowledge, 2 bytes
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @retval RCPL_Fail Password is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_PasswordAuthenticate(const uint8_t* Password, uint8_t* Status,
                                                             uint8_t* PACK);
/** Reads a counter of an EV1 tag.
 * @param[in] CounterNum the counter
 * @param[out] Status the tag status (0x00: done)
 * @param[out] CounterValue the 24-bit counter
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_ReadCounter(uint8_t CounterNum, uint8_t* Status, uint32_t* CounterValue);
/** Increments a counter of an EV1 tag.
 * @param[in] CounterNum the counter
 * @param[in] IncrValue its low 24 bits are added
 * @param[out] Status the tag status (0x00: done)
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_IncrementCounter(uint8_t CounterNum, uint32_t IncrValue, uint8_t* Status);
/** The version information of an EV1 tag.
 * @param[out] Status the tag status (0x00: done)
 * @param[out] DataLength the number of bytes in Data
 * @param[out] Data the bytes the tag answered after its status, up to 250
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_GetVersion(uint8_t* Status, uint8_t* DataLength, uint8_t* Data);
/** Whether a counter of an EV1 tag saw a torn write.
 * @param[in] CounterNum the counter
 * @param[out] Status the tag status (0x00: done)
 * @param[out] TearingFlag the tearing flag
 * @retval RCPL_Ok the tag answered; its verdict is in Status
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CheckTearingEvent(uint8_t CounterNum, uint8_t* Status,
                                                          uint8_t* TearingFlag);
/** Has the SAM derive a tag's password and PACK; neither appears in the
 * trace log.
 * @param[in] SamParam1 the SAM key entry, sent unchanged
 * @param[in] SamParam2 the key version, sent unchanged
 * @param[in] SamDataLength the length of SamData, 0 to 249
 * @param[in] SamData SamDataLength bytes, the diversification input
 * @param[out] Status the SAM status (0x9000: done)
 * @param[out] Password 4 bytes, derived by the SAM
 * @param[out] PACK 2 bytes, derived by the SAM
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_InvalidParameter SamDataLength over 249; nothing sent
 * @retval RCPL_Fail SamData is NULL with a length; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CreateDiversifiedPasswordandPACK(uint8_t SamParam1, uint8_t SamParam2,
                                                                         uint8_t SamDataLength,
                                                                         const uint8_t* SamData, uint16_t* Status,
                                                                         uint8_t* Password, uint8_t* PACK);

/** @} */

/** @defgroup desfire_sam The DESFire SAM
 * The NXP SAM of the DESFire commands. Status is the SAM status, 0x9000
 * when it did the work; any other value still returns RCPL_Ok, and 0x9000
 * promises every byte the reply announces. AnswerLength: the reply's count
 * of status and entry bytes, cut to the bytes that arrived; EntryData: up
 * to 249 bytes, AnswerLength - 2 of them. Every pointer is required (NULL
 * gives RCPL_Fail, nothing sent). Outputs are written on RCPL_Ok only.
 * @{ */
/** The SAM's version.
 * @param[out] AnswerLength the reply's count of status and entry bytes, cut
 *     to the bytes that arrived
 * @param[out] Status the SAM status (0x9000: done)
 * @param[out] EntryData up to 249 bytes, AnswerLength - 2 of them
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetVersion(uint8_t* AnswerLength, uint16_t* Status, uint8_t* EntryData);
/** Selects an application in the SAM.
 * @param[in] DirFileAID 3 bytes, sent in the order given
 * @param[out] Status the SAM status (0x9000: done)
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamSelectApplication(const uint8_t* DirFileAID, uint16_t* Status);
/** Loads the SAM's initialisation vector.
 * @param[in] InitVector 8 bytes, sent in the order given
 * @param[out] Status the SAM status (0x9000: done)
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamLoadInitVector(const uint8_t* InitVector, uint16_t* Status);
/** A key entry of the SAM.
 * @param[in] KeyNum the key entry
 * @param[out] AnswerLength the reply's count of status and entry bytes, cut
 *     to the bytes that arrived
 * @param[out] Status the SAM status (0x9000: done)
 * @param[out] EntryData up to 249 bytes, AnswerLength - 2 of them
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKeyEntry(uint8_t KeyNum, uint8_t* AnswerLength, uint16_t* Status,
                                                     uint8_t* EntryData);
/** A key usage counter entry of the SAM.
 * @param[in] RefKucNum the key usage counter
 * @param[out] AnswerLength the reply's count of status and entry bytes, cut
 *     to the bytes that arrived
 * @param[out] Status the SAM status (0x9000: done)
 * @param[out] EntryData up to 249 bytes, AnswerLength - 2 of them
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKucEntry(uint8_t RefKucNum, uint8_t* AnswerLength, uint16_t* Status,
                                                     uint8_t* EntryData);
/** Disables cryptographic functions of the SAM.
 * @param[in] PROMAS sent high byte first
 * @param[out] Status the SAM status (0x9000: done)
 * @retval RCPL_Ok the SAM answered; its verdict is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamDisableCrypto(uint16_t PROMAS, uint16_t* Status);

/** @} */

/* ----- memory tickets, SRx tickets, EMVCo ----- */

/** @defgroup tickets Memory tickets
 * The coupler runs the ticket protocol; status is the
 * ticket's status byte, handed back as it is: any status with a well-formed
 * answer returns RCPL_Ok. Every pointer is required (NULL gives RCPL_Fail,
 * nothing sent). dataRead, DATA, data, serialNumberRead: 251 bytes;
 * serialNumbers: 250 bytes (2 per ticket); dataSAM: 255 bytes. Byte counts
 * to write: at most 250 (VLT_Update: 125 per block); more gives RCPL_Fail.
 * An answer too short for what it carries gives RCPL_DataWrong and writes
 * no output. The VLT9B_ and VLT9x_ calls of the same name send the same
 * frames.
 * @{ */
/** Lists the tickets in the field.
 * @param[in] RFU reserved, sent as it is
 * @param[out] nbTickets the number of tickets listed
 * @param[out] serialNumbers 2 bytes per ticket, into 250 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9B_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers, uint8_t* Status);
/** Selects a ticket by its serial number.
 * @param[in] serialNumber the ticket's serial number, 2 bytes
 * @param[out] serialNumberRead the serial number the ticket answered, into
 *     251 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9B_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                           uint8_t* Status);
/** Reads bytes of the selected ticket.
 * @param[in] add the first address
 * @param[in] nb the number of bytes to read
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9B_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status);
/** Updates bytes of the selected ticket and reads them back.
 * @param[in] add the first address
 * @param[in] bnBytes the number of bytes to write, at most 250
 * @param[in] dataToWrite bnBytes bytes
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail more bytes than a frame takes, or a pointer NULL;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9B_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                           uint8_t* dataRead, uint8_t* status);
/** Halts the selected ticket.
 * @param[in] param the halt or release parameter, sent as it is
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9B_Halt(uint8_t param, uint8_t* status);
/** Lists the tickets in the field.
 * @param[in] RFU reserved, sent as it is
 * @param[out] nbTickets the number of tickets listed
 * @param[out] serialNumbers 2 bytes per ticket, into 250 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers, uint8_t* Status);
/** Selects a ticket by its serial number.
 * @param[in] serialNumber the ticket's serial number, 2 bytes
 * @param[out] serialNumberRead the serial number the ticket answered, into
 *     251 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                           uint8_t* Status);
/** Reads bytes of the selected ticket.
 * @param[in] add the first address
 * @param[in] nb the number of bytes to read
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status);
/** Updates bytes of the selected ticket and reads them back.
 * @param[in] add the first address
 * @param[in] bnBytes the number of bytes to write, at most 250
 * @param[in] dataToWrite bnBytes bytes
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail more bytes than a frame takes, or a pointer NULL;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                           uint8_t* dataRead, uint8_t* status);
/** Halts the selected ticket.
 * @param[in] param the halt or release parameter, sent as it is
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Halt(uint8_t param, uint8_t* status);
/** Writes bytes of the selected ticket and reads them back.
 * @param[in] add the first address
 * @param[in] nbBytes the number of bytes to write, at most 250
 * @param[in] dataToWrite nbBytes bytes
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail more bytes than a frame takes, or a pointer NULL;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Write(uint8_t add, uint8_t nbBytes, const uint8_t* dataToWrite,
                                          uint8_t* dataRead, uint8_t* status);
/** Authenticates the ticket with a key of the coupler's SAM.
 * @param[in] add the first address
 * @param[in] kif_kref the SAM key's identifier or reference, sent as it is
 * @param[in] kvc_zero the SAM key's version, sent as it is
 * @param[out] status the ticket's status byte, as it is
 * @param[out] dataSAMLength the number of dataSAM bytes the coupler's SAM
 *     returned
 * @param[out] dataSAM the SAM's answer, into 255 bytes
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_Authenticate(uint8_t add, uint8_t kif_kref, uint8_t kvc_zero, uint8_t* status,
                                                 uint8_t* dataSAMLength, uint8_t* dataSAM);
/** The key writing of the ticket, done with the coupler's SAM (its answer
 * in dataSAM).
 * @param[in] kif_kref the SAM key's identifier or reference, sent as it is
 * @param[in] kvc_zero the SAM key's version, sent as it is
 * @param[out] status the ticket's status byte, as it is
 * @param[out] dataSAMLength the number of dataSAM bytes the coupler's SAM
 *     returned
 * @param[out] dataSAM the SAM's answer, into 255 bytes
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT9x_WriteKey(uint8_t kif_kref, uint8_t kvc_zero, uint8_t* status,
                                             uint8_t* dataSAMLength, uint8_t* dataSAM);
/** Activates a ticket.
 * @param[out] DATA the ticket's answer, into 251 bytes
 * @param[out] Status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT_Active(uint8_t* DATA, uint8_t* Status);
/** Reads bytes of the ticket.
 * @param[in] add the first address
 * @param[in] nb the number of bytes to read
 * @param[out] data the bytes read, into 251 bytes
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT_Read(uint8_t add, uint8_t nb, uint8_t* data, uint8_t* status);
/** Updates two blocks of the ticket and reads them back.
 * @param[in] add the first address
 * @param[in] n the bytes of each block, at most 125
 * @param[in] block1 n bytes
 * @param[in] block2 n bytes, sent after block1
 * @param[out] dataRead the bytes read, into 251 bytes
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail more bytes than a frame takes, or a pointer NULL;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT_Update(uint8_t add, uint8_t n, const uint8_t* block1, const uint8_t* block2,
                                         uint8_t* dataRead, uint8_t* status);
/** Releases the ticket.
 * @param[in] param the halt or release parameter, sent as it is
 * @param[out] status the ticket's status byte, as it is
 * @retval RCPL_Ok the ticket answered; its status is in status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API VLT_Release(uint8_t param, uint8_t* status);

/** @} */

/** @defgroup srx SRx tickets
 * SrxType names the layout the arguments are checked against
 * (out of range: RCPL_InvalidParameter, nothing sent):
 *   0  addresses 0-31, read count 1-32, blocks 0-15 of 2 bytes, 1-16 blocks
 *   1  addresses 0-63 and 1020-1023, read count 1-64, blocks 0-15 and 0xFF
 *      of 4 bytes, 1-16 blocks
 *   2  addresses 0-511 and 1020-1023, read count 1-240, blocks 0-127 and
 *      0xFF of 4 bytes, 1-60 blocks
 *   other values: nothing checked, 4-byte blocks.
 * The address goes out low byte first. countByte: the answer's count of the
 * status and data bytes; data: countByte - 1 bytes, room for 254 (SRX_Active:
 * ChipType, then up to 253 bytes). Status is the ticket's, not judged. Every
 * pointer is required. SRX_Write takes at most 249 bytes, SRX_WriteBlock at
 * most 250 (an unchecked type: 62 blocks); more gives RCPL_Fail.
 * @{ */
/** Activates an SRx ticket and learns its chip type.
 * @param[out] Status the ticket's status, not judged
 * @param[out] ChipType the chip type
 * @param[out] data up to 253 bytes after the chip type, room for 254
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_Active(uint8_t* Status, uint8_t* ChipType, uint8_t* data);
/** Reads bytes by address.
 * @param[in] address the byte address, sent low byte first
 * @param[in] count the bytes to read, within the layout
 * @param[in] SrxType the layout: 0, 1, 2, or another value for none checked
 * @param[out] countByte the answer's count of the status and data bytes
 * @param[out] Status the ticket's status, not judged
 * @param[out] data countByte - 1 bytes, room for 254
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_InvalidParameter the address or count outside the layout;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_Read(uint16_t address, uint8_t count, uint8_t SrxType, uint8_t* countByte,
                                       uint8_t* Status, uint8_t* data);
/** Reads blocks.
 * @param[in] block the first block
 * @param[in] count the blocks to read, within the layout
 * @param[in] SrxType the layout: 0, 1, 2, or another value for none checked
 * @param[out] countByte the answer's count of the status and data bytes
 * @param[out] Status the ticket's status, not judged
 * @param[out] data countByte - 1 bytes, room for 254
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_InvalidParameter the block or count outside the layout;
 *        nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_ReadBlock(uint8_t block, uint8_t count, uint8_t SrxType, uint8_t* countByte,
                                            uint8_t* Status, uint8_t* data);
/** Writes bytes by address.
 * @param[in] address the byte address, sent low byte first
 * @param[in] count the bytes to write, at most 249
 * @param[in] dataToWrite count bytes
 * @param[in] SrxType the layout: 0, 1, 2, or another value for none checked
 * @param[out] countByte the answer's count of the status and data bytes
 * @param[out] Status the ticket's status, not judged
 * @param[out] data countByte - 1 bytes, room for 254
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_InvalidParameter the address outside the layout; nothing sent
 * @retval RCPL_Fail more than 249 bytes, or a pointer NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_Write(uint16_t address, uint8_t count, const uint8_t* dataToWrite,
                                        uint8_t SrxType, uint8_t* countByte, uint8_t* Status, uint8_t* data);
/** Writes blocks.
 * @param[in] block the first block
 * @param[in] count the blocks to write, within the layout; at most 250 bytes
 *     in all (an unchecked type: 62 blocks)
 * @param[in] dataToWrite count blocks of the layout's block size
 * @param[in] SrxType the layout: 0, 1, 2, or another value for none checked
 * @param[out] countByte the answer's count of the status and data bytes
 * @param[out] Status the ticket's status, not judged
 * @param[out] data countByte - 1 bytes, room for 254
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_InvalidParameter the block or count outside the layout;
 *        nothing sent
 * @retval RCPL_Fail more than 250 bytes, or a pointer NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_WriteBlock(uint8_t block, uint8_t count, const uint8_t* dataToWrite,
                                             uint8_t SrxType, uint8_t* countByte, uint8_t* Status,
                                             uint8_t* data);
/** Releases the ticket.
 * @param[in] parameter must be 0
 * @param[out] Status the ticket's status, not judged
 * @retval RCPL_Ok the ticket answered; its status is in Status
 * @retval RCPL_InvalidParameter parameter is not 0; nothing sent
 * @retval RCPL_Fail a pointer is NULL; nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API SRX_Release(uint8_t parameter, uint8_t* Status);

/** @} */

/** @defgroup emvco EMVCo terminal
 * The coupler's EMVCo terminal functions. EmvParameters: 8 bytes; operations
 * 0x02-0x05 send its first byte, 0x06 its first six, the others none (and
 * take NULL). The status is the coupler's, handed back; answer: 255 bytes.
 * With status, answerLength or answer NULL nothing is written.
 * @{ */
/** One operation of the coupler's EMVCo terminal.
 * @param[in] EmvOperation the operation code
 * @param[in] EmvParameters 8 bytes; operations 0x02-0x05 send its first
 *     byte, 0x06 its first six, the others none (and
 *     take NULL)
 * @param[out] status the coupler's status, handed back
 * @param[out] answerLength the answer's length
 * @param[out] answer the answer, into 255 bytes; with status, answerLength
 *     or answer NULL nothing is written
 * @retval RCPL_Ok the coupler answered, whatever its status
 * @retval RCPL_Fail EmvParameters is NULL for an operation that sends it;
 *        nothing sent
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API EMVCo_Contactless(uint8_t EmvOperation, const uint8_t* EmvParameters, uint8_t* status,
                                                uint8_t* answerLength, uint8_t* answer);
/** One user-interface code of the coupler's EMVCo terminal.
 * @param[in] UiCode the user-interface code
 * @param[out] status the coupler's status, or NULL
 * @retval RCPL_Ok the coupler accepted (status 0)
 * @retval RCPL_Fail a status other than 0
 * @link_errors
 * @blocks_command */
CPL_EXPORT ResultCode CPL_API EMVCo_UserInterface(uint8_t UiCode, uint8_t* status);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* TAVCPL_H */
