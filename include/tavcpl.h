/*
 * tavcpl — driver library for the contactless card coupler.
 *
 * One coupler per process. Every command returns a ResultCode (RCPL_*); card,
 * ticket and SAM statuses come back as data in the caller's buffers.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef TAVCPL_H
#define TAVCPL_H

#include <stdint.h>

/* Calling conventions: 32-bit Windows hosts call the exports with __stdcall,
 * except the few that the library declares with CPL_CDECL. Elsewhere both
 * macros are empty. */
#if defined(_WIN32) && !defined(_WIN64)
#  define CPL_API   __stdcall
#  define CPL_CDECL __cdecl
#else
#  define CPL_API
#  define CPL_CDECL
#endif

/* On Windows the export definition file names the exports; elsewhere the
 * library is built with hidden visibility and marks its API explicitly. */
#if !defined(_WIN32) && defined(TAVCPL_BUILDING)
#  define CPL_EXPORT __attribute__((visibility("default")))
#else
#  define CPL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

/* A 16-bit result returned in a 32-bit integer whose upper half is 0. */
typedef uint32_t ResultCode;

#define RCPL_Ok                 0x8001u /* success */
#define RCPL_OpenCOMError       0x8002u /* no coupler open, or the open failed */
#define RCPL_NoAnswer           0x8003u /* the reply read was refused */
#define RCPL_CheckSum           0x8004u /* reply CRC wrong after the retry */
#define RCPL_Fail               0x8005u /* null pointer, unknown command, failed operation */
#define RCPL_CardNotFound       0x8006u /* no card in the field */
#define RCPL_Timeout            0x8008u /* no complete reply within the timeout */
#define RCPL_DataWrong          0x8009u /* reply does not echo the command, or is malformed */
#define RCPL_Overflow           0x800Au /* data longer than a buffer or frame allows */
#define RCPL_ErrorSAM           0x800Bu /* SAM-side error */
#define RCPL_CPLNotFound        0x800Cu /* the coupler search found nothing */
#define RCPL_BadATR             0x800Du /* an answer to reset that cannot be used */
#define RCPL_TXError            0x800Eu /* the frame could not be written */
#define RCPL_SAMNotSelected     0x8010u /* the coupler refused a SAM slot */
#define RCPL_UnknowClassCommand 0x8011u /* the coupler answered the single byte 0x80 */
#define RCPL_InvalidParameter   0x8012u /* an argument is out of its allowed range */

/* ------------------------------------------------------------------ links */

/* The transport that carries the frames of the open coupler. */
typedef uint8_t LinkKind;
#define LinkSerial     0 /* serial port, RS-485 adapter or USB virtual COM port */
#define LinkParallel   1 /* PC parallel port, byte by byte with a handshake */
#define LinkFtdi       2 /* FTDI USB-serial chip through the D2XX driver */
#define LinkPcscVendor 3 /* PC/SC reader of the maker's own driver */
#define LinkPcscCcid   4 /* CCID PC/SC reader, through the escape control code */
#define LinkStub       5 /* a stub library answering in place of a coupler */

/* Sizes of the buffers the library fills. */
#define CPL_FRAME_SIZE   600 /* largest command frame and reply */
#define CPL_VERSION_SIZE 255 /* version text buffers */
#define CPL_BANNER_SIZE  41  /* CPL_VersionDLL's text buffer */
#define CPL_VERSION_DLL  0x407

/* ------------------------------------------------------ frames and the link */

/* Adds the RS-485 prefix (in RS-485 mode) and the CRC-16 to a frame the caller
 * built, 0x00 byte included. The buffer must have room for 3 more bytes.
 * In plain mode the frame is left as it is. */
CPL_EXPORT ResultCode CPL_API CPL_AddCRC(uint8_t* frame, uint32_t* length);

/* mode 0xFF turns the frame CRC off, any other value on; the version request
 * is sent in the new form. version: 255 bytes, or NULL. */
CPL_EXPORT ResultCode CPL_API CPL_DesactiveCRC(uint8_t mode, char* version);

/* Sends a built frame and reads one checked reply into a 600-byte buffer. */
CPL_EXPORT ResultCode CPL_API CPL_SendReceive(int32_t timeout, const uint8_t* frame, uint32_t length,
                                              uint8_t* reply, uint32_t* replyLength);

/* Raw write to the open link: 1 when every byte was written, else 0. */
CPL_EXPORT int32_t CPL_API CPL_SendCOM(const uint8_t* data, uint32_t count);

/* Frame read: the frame length, 1 for a one-byte reply, 0 when refused,
 * -1 on timeout. */
CPL_EXPORT int32_t CPL_API CPL_ReceiveCOM(int32_t timeout, uint32_t maxLength, uint8_t* buffer);

/* ----------------------------------------------- open, close and version */

/* Opens the coupler named: "COM3", "/dev/ttyUSB0", "USB1" (FTDI device 0),
 * a PC/SC reader name, "LPT1". */
CPL_EXPORT ResultCode CPL_API CPL_Open(const char* port);
CPL_EXPORT ResultCode CPL_API CPL_Close(void);

/* The coupler's version text; version: 255 bytes, or NULL. */
CPL_EXPORT ResultCode CPL_API CPL_VersionCPL(char* version);

/* The library's banner into 41 bytes (or nothing when NULL); returns 0x407. */
CPL_EXPORT uint32_t CPL_API CPL_VersionDLL(char* text);

/* Line speed for the next open, 9600 to 691200. */
CPL_EXPORT ResultCode CPL_API CPL_ChangeDLLSpeed(uint32_t baud);

/* Command and search reply waits in ms; the third value is only traced. */
CPL_EXPORT ResultCode CPL_API CPL_SetTimings(int32_t commandTimeout, int32_t searchTimeout, int32_t third);

/* RS-485 framing with the address 0 to 15 (the low byte is used); any other
 * address turns RS-485 framing off and gives RCPL_InvalidParameter. */
CPL_EXPORT ResultCode CPL_API CPL_ChangeRS485Address(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif /* TAVCPL_H */
