/*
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

/* --------------------------------------------------------------- couplers */

/* One coupler of the process: its own link, modes, timeouts, RS-485
 * address, SAM selection, asynchronous hunt, PC/SC reader list and lock.
 * The trace switch ("DEBUG Log") and the settings store are the process's.
 * With tracing on, the default coupler writes TAVCPL.LOG as it always has;
 * every other coupler writes a log of its own beside it, TAVCPL-2.LOG,
 * TAVCPL-3.LOG… by the number it was made with (the default coupler is the
 * first), so that each file reads as the story of one coupler. */
typedef struct tavcpl_coupler tavcpl_coupler;

/* A new coupler, closed, with the settings a fresh process starts with
 * (timeouts, CRC mode on, RS-485 off, SAM slot 1, the INI switches); NULL
 * when there is no memory for it, or once the process has made 4294967294
 * couplers (their log numbers are never reused). */
CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_coupler_new(void);

/* Closes the coupler when it is open (writing its CPL_Close line), then
 * frees it. A coupler that another thread has bound is freed once that
 * thread has bound another coupler (or ended): the call waits until then. A
 * coupler the calling thread has bound is unbound first: the thread goes
 * back to the default coupler. NULL does nothing. Using a freed coupler,
 * with tavcpl_use or otherwise, is undefined. */
CPL_EXPORT void CPL_API tavcpl_coupler_free(tavcpl_coupler* coupler);

/* Binds the calling thread's calls, every export of this header, to the
 * coupler, and returns the thread's previous binding. NULL binds the
 * process's default coupler, and a NULL result means the thread was on the
 * default coupler. */
CPL_EXPORT tavcpl_coupler* CPL_API tavcpl_use(tavcpl_coupler* coupler);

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

/* ------------------------------------------------------- PC/SC readers */

/* Counts the PC/SC readers whose names contain "TAV" and keeps their names,
 * in the order the resource manager lists them. The list holds the first 10
 * of them; readers after the tenth are not counted. RCPL_Fail when there is
 * no PC/SC service or it cannot list its readers. No coupler need be open;
 * the list is the calling thread's coupler's.
 * On Linux the service is pcscd (pcsc-lite). */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCNumDevices(uint32_t* count);
/* The name of reader index (1 to the count) of the last listing, into a
 * buffer of CPL_READER_NAME_SIZE bytes; RCPL_Fail for any other index.
 * The name opens the reader with CPL_Open: a name containing
 * "TAV-RFID HLX4ZZ CCID" is a CCID reader reached through its escape
 * command, any other "TAV" reader takes whole frames through the coupler's
 * own driver. Closing the latter restarts it through the device manager on
 * Windows (unless "PCSCDontRestart" in TavCpl.ini is nonzero); pcsc-lite has
 * no device manager, and nothing is restarted there. */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCDeviceName(uint32_t index, char* name);
#define CPL_READER_NAME_SIZE 260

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

/* Command and search reply waits in ms; the third value is only traced.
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
 * that exchanges several frames takes this for each of them. */
CPL_EXPORT ResultCode CPL_API CPL_SetTimings(int32_t commandTimeout, int32_t searchTimeout, int32_t third);

/* RS-485 framing with the address 0 to 15 (the low byte is used); any other
 * address turns RS-485 framing off and gives RCPL_InvalidParameter. */
CPL_EXPORT ResultCode CPL_API CPL_ChangeRS485Address(uint32_t address);

/* ----- coupler reset, search, USB devices and modes ----- */

/* Restarts the coupler by whatever its link allows (a reset command, the
 * reset byte 0x01 and the coupler's answer 0x10, or a USB re-plug that the
 * library follows) and resynchronises with a version request. Leaves CRC
 * mode on for the serial, FTDI and parallel links. */
CPL_EXPORT ResultCode CPL_API CPL_ResetCPL(void);

/* Finds a coupler and leaves it open: the port remembered by the last
 * successful search ("PORT" in the settings store), then the coupler's
 * PC/SC readers, the FTDI devices ("USB1"...), the serial ports and
 * "LPT1" to "LPT3". Each is opened and reset; the first whose coupler
 * answers wins and is remembered. On Linux the serial ports are tried
 * coupler ports (USB vendor 7A5C) first, then other USB serial ports, then
 * the rest, since each probe writes the reset byte to the port.
 * RCPL_CPLNotFound with no coupler open when none answered. */
CPL_EXPORT ResultCode CPL_API CPL_SearchCPL(void);

/* The number of FTDI devices (the D2XX driver's device list). On Linux
 * without libftd2xx.so: the serial ports of the kernel's ftdi_sio driver
 * (USB vendor 0403), which "USB1", "USB2"... then open, in the order of
 * the USB ports they are plugged into. */
CPL_EXPORT ResultCode CPL_CDECL CPL_GetUSBNumDevices(uint32_t* count);

/* 1 when a present device's instance id contains both texts (case is
 * ignored), 0 when none does, 2 when the devices cannot be listed, 3 when
 * an id cannot be read. Windows: device instance ids ("USB\VID_7A5C&PID_
 * 0108\..."); Linux: each device's sysfs path, its udev ID_PATH, and for USB
 * devices the same "USB\VID_xxxx&PID_xxxx\serial" form. */
CPL_EXPORT uint8_t CPL_API CPL_IsDeviceConnected(const char* first, const char* second);

/* 1 when the port (Windows: the "\.\COM3" form; Linux: its device path
 * or a link to it) is a USB virtual COM port of the coupler, else 0. */
CPL_EXPORT int32_t CPL_API PortIsCDC(const char* port);

/* 1 when a serial port of that name is present: flag 0, USB ports only;
 * otherwise any port the system has hardware for. */
CPL_EXPORT int32_t CPL_API PortNameIsPresent(const char* port, int32_t flag);

/* Closes the session, waits up to removalWait ms for the USB device to
 * leave and then up to arrivalWait ms for it to come back, and opens the
 * port again: 1 when it opened (the session is then open), else 0. */
CPL_EXPORT int32_t CPL_API RecoverCDCPort(const char* port, uint32_t removalWait, uint32_t arrivalWait);

/* Makes the coupler a keyboard-like HID device (configuration entry 0x19)
 * and closes the session; the library does not drive it as such. */
CPL_EXPORT ResultCode CPL_API CPL_SwitchToHID(void);

/* Asks a coupler in its HID personality to come back as a virtual COM
 * port: four Scroll Lock toggles. Windows: Scroll Lock key presses for the
 * desktop. Linux: the Scroll Lock LED of the coupler's own input device
 * only, so the user's keyboards are left alone. Needs no open coupler.
 * Nonzero when the sequence was given; 0 when it could not be (Linux: no
 * coupler input device could be written). */
CPL_EXPORT int32_t CPL_API CPL_SwitchFromHIDToCDC(void);

/* Firmware-download mode on and off. On a USB virtual COM port the coupler
 * leaves the bus and is followed through its return. */
CPL_EXPORT ResultCode CPL_API CPL_DownloadStartCPL(void);
CPL_EXPORT ResultCode CPL_API CPL_DownloadStopCPL(void);

/* The coupler's RS-232, RS-485 and TTL line speeds, 9600 to 691200 each;
 * status: the coupler's status byte. The library's own speed is changed
 * with CPL_ChangeDLLSpeed and the next open. */
CPL_EXPORT ResultCode CPL_API CPL_ChangeCPLSpeed(uint32_t rs232, uint32_t rs485, uint32_t ttl, uint8_t* status);

/* ----- generic ----- */

/* Card hunt settings of CPL_SearchCard: one byte per protocol, each sent
 * bounded to 15. Passed by value. */
typedef struct SearchRecord {
    uint8_t CONT;
    uint8_t ISOB;
    uint8_t ISOA;
    uint8_t TICK;
    uint8_t INNO;
} SearchRecord;

/* Card hunt settings of CPL_SearchCardExt, chosen by a SearchMask. */
typedef struct SearchExtRecord {
    uint8_t CONT;
    uint8_t ISOB;
    uint8_t ISOA;
    uint8_t TICK;
    uint8_t INNO;
    uint8_t MIFARE;
    uint8_t MV4k;
    uint8_t MV5k;
    uint8_t MONO;
    uint8_t SRX;
} SearchExtRecord;

/* SearchMask bits: a field whose bit is clear is sent as 0. */
#define SEARCH_MASK_CONT   0x0001u
#define SEARCH_MASK_ISOB   0x0002u
#define SEARCH_MASK_ISOA   0x0004u
#define SEARCH_MASK_TICK   0x0008u
#define SEARCH_MASK_INNO   0x0010u
#define SEARCH_MASK_MIFARE 0x0020u
#define SEARCH_MASK_MV4K   0x0040u
#define SEARCH_MASK_MV5K   0x0080u
#define SEARCH_MASK_MONO   0x0100u
#define SEARCH_MASK_SRX    0x0200u

/* Card type byte (COM) of a hunt that found nothing. */
#define CPL_COM_NO_CARD 0x6F

/* Synchronous hunts. COM: one byte; atrLength; atr: 255 bytes. */
CPL_EXPORT ResultCode CPL_API CPL_SearchCard(SearchRecord search, uint8_t forget, uint8_t timeout, uint8_t* com,
                                             uint32_t* atrLength, uint8_t* atr);
CPL_EXPORT ResultCode CPL_API CPL_SearchCardExt(const SearchExtRecord* search, uint32_t mask, uint8_t forget,
                                                uint8_t timeout, uint8_t* com, uint32_t* atrLength, uint8_t* atr);

/* Asynchronous hunt: configuration 1 hunts ISO B, 3 (or none) Innovatron.
 * CPL_CardFound is polled (atr: 255 bytes); it restarts a search that has
 * found nothing for 3 s. In CRC mode a report whose CRC does not hold is
 * RCPL_CheckSum, with nothing written. */
CPL_EXPORT ResultCode CPL_API CPL_CardConfig(uint8_t config);
CPL_EXPORT ResultCode CPL_API CPL_CardStartSearch(void);
CPL_EXPORT ResultCode CPL_API CPL_CardFound(uint8_t* atr, uint32_t* atrLength);
CPL_EXPORT ResultCode CPL_API CPL_CardStopSearch(void);

CPL_EXPORT ResultCode CPL_API CPL_CardEnd(void);
CPL_EXPORT ResultCode CPL_API CPL_AntennaOFF(void);

/* A ready-built frame for hosts that send frames themselves: number 1
 * (version), 3 (start search), 4 (card end), 5, 14 (antenna off). The frame
 * is at most 13 bytes. Needs no open coupler. */
CPL_EXPORT ResultCode CPL_API CPL_GetCommand(uint32_t number, uint8_t* frame, uint32_t* length);

/* ISO/IEC 14443-4 APDUs: length 1 to 250; answer: 255 bytes. */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommand(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                             uint32_t* answerLength);
/* APDUs of 1 to 589 bytes in the long frame; answer: room for the answer
 * length the coupler announces (at most 589 bytes). */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandExt(uint8_t lengthLow, uint8_t lengthHigh, const uint8_t* apdu,
                                                uint8_t* status, uint8_t* answerLengthLow,
                                                uint8_t* answerLengthHigh, uint8_t* answer);

/* Raw bytes in transparent mode: lnIn 1 to 252; bufOut: 255 bytes. The
 * status byte is the coupler's, not judged. */
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommand(const uint8_t* bufIn, uint32_t lnIn, uint8_t* status,
                                                     uint32_t* lnOut, uint8_t* bufOut);
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfig(uint8_t iso, uint8_t addCRC, uint8_t checkCRC,
                                                           uint8_t field, uint8_t* configISO,
                                                           uint8_t* configAddCRC, uint8_t* configCheckCRC,
                                                           uint8_t* configField);
CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfigExt(
    uint8_t iso, uint8_t addCRC, uint8_t checkCRC, uint8_t sendFlag, uint8_t receiveFlag, uint8_t sendBits,
    uint8_t sendMode, uint8_t field, uint16_t extWord, uint8_t* configISO, uint8_t* configAddCRC,
    uint8_t* configCheckCRC, uint8_t* configSendFlag, uint8_t* configReceiveFlag, uint8_t* configSendBits,
    uint8_t* configSendMode, uint8_t* configField, uint16_t* configExtWord);

/* CID 1 to 15; Slot 0 to 3, Prot 0 or 1, div: 4 bytes. */
CPL_EXPORT ResultCode CPL_API CPL_SelectCID(uint8_t cid, uint8_t* status);
CPL_EXPORT ResultCode CPL_API CPL_SelectDIV(uint8_t slot, uint8_t prot, const uint8_t* div, uint8_t* status);

/* Card polling parameters; extDataLength at most 241. */
CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t afi,
                                             uint8_t autoSelDiv);
CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS_EXT(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t afi,
                                                 uint8_t autoSelDiv, uint8_t extOption, uint8_t extParam,
                                                 uint8_t extDataLength, const uint8_t* extData,
                                                 uint16_t extValue, uint8_t extTail);

/* SAM slots and the contact slot. ATR and answer buffers: 255 bytes. */
CPL_EXPORT ResultCode CPL_API CPL_SelectSAM(uint8_t samNumber, uint8_t samType);
CPL_EXPORT ResultCode CPL_API CPL_ResetSAM(uint8_t* atr, uint32_t* atrLength);
CPL_EXPORT ResultCode CPL_API CPL_ResetSAMExt(uint8_t selector, uint8_t flag1, uint8_t flag2,
                                              uint32_t* atrLength, uint8_t* atr);
/* length 1 to 250 */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAM(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                                uint32_t* answerLength);
/* length 1 to 249 */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAMExt(uint8_t selector, uint32_t length, const uint8_t* apdu,
                                                   uint8_t apduCase, uint32_t* answerLength, uint8_t* answer);
/* lnIn 1 to 249 */
CPL_EXPORT ResultCode CPL_API CPL_ISOCommandContact(const uint8_t* bufIn, uint32_t lnIn, uint8_t apduCase,
                                                    uint8_t* bufOut, uint32_t* lnOut);
CPL_EXPORT ResultCode CPL_API CPL_SetSAMBaudratePPS(uint8_t pps1, uint8_t pps2, uint16_t* status);
CPL_EXPORT ResultCode CPL_API CPL_WriteSAMNumber(uint8_t samNumber, uint8_t* status);

/* LEDs and buzzer, and single bytes of the coupler's configuration memory. */
CPL_EXPORT ResultCode CPL_API CPL_Switch_Led_Buz(uint16_t ledBuzzer);
CPL_EXPORT ResultCode CPL_API CPL_ReadConfigEeprom(uint8_t index, uint8_t* status, uint8_t* value);
CPL_EXPORT ResultCode CPL_API CPL_WriteConfigEeprom(uint8_t index, uint8_t value, uint8_t* status);

/* ----- calypso ----- */

/* The access parameters of a Calypso command, passed by value: on 32-bit
 * Windows the first argument word carries AccMode, SID and LID (bits 0-7,
 * 8-15, 16-31), the second NKEY and RFU (bits 0-7, 8-15). The library passes
 * every field through uninterpreted; LID goes on the wire high byte first. */
typedef struct AccessRecord {
    uint8_t AccMode;  /* access mode */
    uint8_t SID;      /* the file's short identifier */
    uint16_t LID;     /* the file's two-byte identifier */
    uint8_t NKEY;     /* key number */
    uint8_t RFU;      /* reserved */
} AccessRecord;

/* Status: 3 bytes, or NULL. They are the coupler's verdict on the card
 * command; the result code only says whether the exchange worked, so a card
 * that refused the command still gives RCPL_Ok. Reply buffers (Response,
 * Data of ReadRecord, ClosingData) hold up to 250 bytes. */

/* Path: pathLength bytes, at most 250 (longer gives RCPL_Fail, nothing
 * sent); response: 250 bytes or NULL. The number of response bytes is not
 * reported. */
CPL_EXPORT ResultCode CPL_API SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                         uint8_t* response, uint8_t* status);
CPL_EXPORT ResultCode CPL_API StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                         uint8_t* response, uint8_t* status);

/* data: 250 bytes; receives the whole record the coupler returns, however
 * long the length asked for. */
CPL_EXPORT ResultCode CPL_API ReadRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                         uint8_t* data, uint8_t* status);
/* length at most 244 (245 for AppendRecord); longer gives RCPL_Fail and
 * nothing is sent. */
CPL_EXPORT ResultCode CPL_API UpdateRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                           const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API WriteRecord(AccessRecord access, uint8_t recordNumber, uint8_t length,
                                          const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API AppendRecord(AccessRecord access, const uint8_t* data, uint8_t length,
                                           uint8_t* status);
/* These two send AccMode, LID, NKEY and RFU, not SID. */
CPL_EXPORT ResultCode CPL_API Invalidate(AccessRecord access, uint8_t* status);
CPL_EXPORT ResultCode CPL_API Rehabilitate(AccessRecord access, uint8_t* status);
CPL_EXPORT ResultCode CPL_API Lock_Unlock(uint8_t lockMode, uint8_t* status);

/* The opening reply of a secure session: WordCount 16-bit values (at most
 * 128) and the 29 record bytes that follow them. A reply whose WordCount is
 * above 128 or above the values it carries is RCPL_DataWrong. */
typedef struct OpenSessionResult {
    uint8_t WordCount;
    uint16_t Words[128];      /* host byte order */
    uint8_t RecordData[29];
} OpenSessionResult;

/* The coupler holds the session; the library keeps no state and enforces no
 * order. Of the access record only SID, NKEY and RFU are sent. result may be
 * NULL; extByte (one byte) may not. */
CPL_EXPORT ResultCode CPL_API OpenSession(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                          OpenSessionResult* result, uint8_t* status);
CPL_EXPORT ResultCode CPL_API OpenSessionExt(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                             uint8_t* extByte, OpenSessionResult* result, uint8_t* status);
/* closingData (250 bytes) and closingLength are filled only when both are
 * given. */
CPL_EXPORT ResultCode CPL_API CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
/* Drops the session; any reply is accepted. */
CPL_EXPORT ResultCode CPL_API AbortSecuredSession(uint8_t* status);

/* The coupler's Calypso revision 3 mode: one byte, or NULL. */
CPL_EXPORT ResultCode CPL_API CalypsoRev3_GetMode(uint8_t* rev3Mode);
CPL_EXPORT ResultCode CPL_API CalypsoRev3_SetMode(uint8_t rev3Mode);

/* ----- calypso: counters, purse, PIN, keys, certificates; the LQ62 and BRVK families ----- */

/* Counters. value: its low 24 bits are sent, high byte first; longValue: 8
 * bytes, sent as stored. newValue (or NULL) receives the counter's new
 * value, 0 when the card sent none (it refused the change); a value cut
 * short gives RCPL_DataWrong. */
CPL_EXPORT ResultCode CPL_API Increase(AccessRecord access, uint8_t counterNumber, uint32_t value,
                                       uint32_t* newValue, uint8_t* status);
CPL_EXPORT ResultCode CPL_API Decrease(AccessRecord access, uint8_t counterNumber, uint32_t value,
                                       uint32_t* newValue, uint8_t* status);
CPL_EXPORT ResultCode CPL_API IncreaseLG(AccessRecord access, uint8_t counterNumber, const uint8_t* longValue,
                                         uint8_t* status, uint32_t* newValue);
CPL_EXPORT ResultCode CPL_API DecreaseLG(AccessRecord access, uint8_t counterNumber, const uint8_t* longValue,
                                         uint8_t* status, uint32_t* newValue);
/* entries: 4 x count bytes, count at most 61 (more gives RCPL_Fail, nothing
 * sent); results: 250 bytes, the reply's data. */
CPL_EXPORT ResultCode CPL_API MultiIncrease(AccessRecord access, uint8_t count, const uint8_t* entries,
                                            uint8_t* results, uint8_t* status);
CPL_EXPORT ResultCode CPL_API MultiDecrease(AccessRecord access, uint8_t count, const uint8_t* entries,
                                            uint8_t* results, uint8_t* status);

/* The purse, in the current class despite the names. data: 7 bytes;
 * extraData: 6 bytes, sent (and required) for any purchaseType but 0. */
CPL_EXPORT ResultCode CPL_API Purchase_LQ62(uint8_t purchaseType, const uint8_t* data, const uint8_t* extraData,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API CancelPurchase_LQ62(uint8_t purchaseType, const uint8_t* data,
                                                  const uint8_t* extraData, uint8_t* status);
/* data, extraData: 5 bytes each */
CPL_EXPORT ResultCode CPL_API ReloadEP_LQ62(const uint8_t* data, const uint8_t* extraData, uint8_t* status);
/* Only NKEY and RFU are sent. balance: the 24-bit balance; purseData (22
 * bytes, or NULL) receives 22 bytes for epStatusType 0, 19 for the others.
 * A reply holding the balance but not the purse data writes balance and
 * still gives RCPL_DataWrong. */
CPL_EXPORT ResultCode CPL_API GetEPStatus_LQ62(AccessRecord access, uint8_t epStatusType, uint32_t* balance,
                                               uint8_t* purseData, uint8_t* status);

/* PINs: 4 bytes each. They never appear in the trace log. VerifyPIN
 * sends the PIN ciphered when NKEY is not 0, plain when it is 0. */
CPL_EXPORT ResultCode CPL_API VerifyPIN(AccessRecord access, const uint8_t* pin, uint8_t* status);
CPL_EXPORT ResultCode CPL_API ChangePIN(AccessRecord access, const uint8_t* oldPin, const uint8_t* newPin,
                                        uint8_t* status);
CPL_EXPORT ResultCode CPL_API PINStatus(uint8_t* status);
/* cardKeyIndex 1 to 3 and keyArg2 not 0, else RCPL_Fail */
CPL_EXPORT ResultCode CPL_API ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2, uint8_t keyArg3,
                                        uint8_t keyArg4, uint8_t keyArg5, uint8_t* status);

/* Certificates: certStatus is one status byte. bufferLength +
 * certificateLength (bufferLength alone for GiveCertificate) at most 248,
 * else RCPL_Fail. certificate: 252 bytes, receives the reply's data. */
CPL_EXPORT ResultCode CPL_API CheckCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                               const uint8_t* buffer, uint8_t certificateLength,
                                               const uint8_t* certificate, uint8_t* certStatus);
CPL_EXPORT ResultCode CPL_API GiveCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                              const uint8_t* buffer, uint8_t lngCertificat, uint8_t* certificate,
                                              uint8_t* certStatus);

/* The LQ62 family: the same commands in their own class with plain byte
 * arguments. Buffers and outputs as for the current twins; record data at
 * most 248 bytes (249 for an append, 250 for a path), else RCPL_Fail. */
CPL_EXPORT ResultCode CPL_API LQ62_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                              uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                                const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                               const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data, uint8_t length,
                                                uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_Invalidate(uint8_t accMode, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_Rehabilitate(uint8_t accMode, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                               OpenSessionResult* result, uint8_t* status);
/* Of the access record SID, NKEY and RFU (the key's KVC) are sent.
 * recordNumber, option1 and option2: 0 or 1. extByte: one byte. */
CPL_EXPORT ResultCode CPL_API LQ62_OpenSessionExt(uint8_t sessionType, AccessRecord access, uint8_t recordNumber,
                                                  uint8_t option1, uint8_t option2, uint8_t* status,
                                                  OpenSessionResult* result, uint8_t* extByte);
CPL_EXPORT ResultCode CPL_API LQ62_CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
/* typeCmd: 0x00, 0x4A or 0x80 */
CPL_EXPORT ResultCode CPL_API LQ62_CloseSessionExt(uint8_t typeCmd, uint8_t closeParam, uint8_t* status,
                                                   uint32_t* closingLength, uint8_t* closingData);
CPL_EXPORT ResultCode CPL_API LQ62_AbortSecuredSession(uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_Increase(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_Decrease(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_Purchase(uint8_t purchaseType, const uint8_t* data, const uint8_t* extraData,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_CancelPurchase(uint8_t purchaseType, const uint8_t* data,
                                                  const uint8_t* extraData, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_ReloadEP(const uint8_t* data, const uint8_t* extraData, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_GetEPStatus(uint8_t epStatusType, uint32_t* balance, uint8_t* purseData,
                                               uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_VerifyPIN(const uint8_t* pin, uint8_t* status);
/* pinMode 0 to 2, option1 0 or 1, option4 0 to 4 */
CPL_EXPORT ResultCode CPL_API LQ62_VerifyPINExt(uint8_t pinMode, const uint8_t* pin, uint8_t option1,
                                                uint8_t option2, uint8_t option3, uint8_t option4, uint8_t* status);
CPL_EXPORT ResultCode CPL_API LQ62_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin, uint8_t* status);
/* pinType 0x00, 0x04 or 0x09; option1 0 or 1; option5 0 to 4 */
CPL_EXPORT ResultCode CPL_API LQ62_ChangePINExt(uint8_t pinType, const uint8_t* oldPin, const uint8_t* newPin,
                                                uint8_t option1, uint8_t option2, uint8_t option3, uint8_t option4,
                                                uint8_t option5, uint8_t* status);
/* cardKeyIndex 1 to 3, keyArg not 0 */
CPL_EXPORT ResultCode CPL_API LQ62_ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg, uint8_t* status);
/* Sent in the current class. cardKeyIndex 1 to 3, keyArg1 not 0, keyArg2 0 or 1. */
CPL_EXPORT ResultCode CPL_API LQ62_ChangeKeyExt(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2,
                                                uint8_t keyArg3, uint8_t keyArg4, uint8_t keyArg5, uint8_t keyArg6,
                                                uint8_t* status);
/* aidMode 0 to 3: with 0 an AID of up to 16 bytes, with the others none.
 * applicationInfo: 25 bytes, 0 where the reply stops short; any reply the
 * link accepts gives RCPL_Ok. */
CPL_EXPORT ResultCode CPL_API LQ62_SelectISOApplication(uint8_t aidMode, uint8_t aidLength, const uint8_t* aid,
                                                        uint8_t* status, uint8_t* applicationInfo);

/* The BRVK family: the LQ62 commands of the same names in the BRVK class.
 * The abort goes in the LQ62 class, as for every family. */
CPL_EXPORT ResultCode CPL_API BRVK_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                              uint8_t* response, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                              uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                                const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                                               const uint8_t* data, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data, uint8_t length,
                                                uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_Invalidate(uint8_t accMode, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_Rehabilitate(uint8_t accMode, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                               OpenSessionResult* result, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_CloseSession(uint8_t* closingData, uint32_t* closingLength, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_AbortSecuredSession(uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_Increase(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_Decrease(uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                            uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_VerifyPIN(const uint8_t* pin, uint8_t* status);
CPL_EXPORT ResultCode CPL_API BRVK_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin, uint8_t* status);

/* ----- nxp ----- */

/* MIFARE Classic 1K and 4K, with keys in the coupler's key store.
 * KeyAorB: 0x0A key A, 0x0B key B. KeyIndex: store slot 0 to 31 (the
 * authentication and the key load also take 0xFF, the same slot as 31).
 * NumSector 0 to 39; blocks 0 to 255, 16 bytes each. Status is the card
 * status the coupler reports: a refused authentication or write still
 * returns RCPL_Ok. Type 0x08 is a 1K card. NumSerie: 4 bytes. Outputs are
 * written on RCPL_Ok only. A short reply: a byte or value field it does not
 * carry reads as 0; data is copied as far as the reply goes, and the bytes
 * of a data buffer that the reply did not carry are left as they were. */
CPL_EXPORT ResultCode CPL_API MIFARE_Detect(uint8_t* Status, uint8_t* Type, uint8_t* NumSerie);
CPL_EXPORT ResultCode CPL_API MIFARE_Halt(void);
/* serialLength 0 to 252; serialNumberOut: serialLength bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_Select(const uint8_t* serialNumber, uint8_t serialLength, uint8_t* Status,
                                            uint8_t* serialNumberOut);
/* Key: 6 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_LoadReaderKeyIndex(uint8_t KeyIndex, const uint8_t* Key, uint8_t* Status);
CPL_EXPORT ResultCode CPL_API MIFARE_Authenticate(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex,
                                                  uint8_t* Type, uint8_t* NumSerie, uint8_t* Status);
/* Data: 16 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadBlock(uint8_t NumBlock, uint8_t* Data, uint8_t* Status);
/* NumBlock 0 to 15; Data: NumBlock x 16 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadMultipleBlock(uint8_t BlockNum, uint8_t NumBlock, uint8_t* Status,
                                                       uint8_t* Data);
/* Data, DataOut: 16 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_WriteBlock(uint8_t NumBlock, const uint8_t* Data, uint8_t* DataOut,
                                                uint8_t* Status);
CPL_EXPORT ResultCode CPL_API MIFARE_SimpleWriteBlock(uint8_t BlockNum, const uint8_t* Data, uint8_t* Status);
/* NumBlock: a data block other than block 0; Value: 4 bytes, least
 * significant first */
CPL_EXPORT ResultCode CPL_API MIFARE_IncrementValue(uint8_t NumBlock, const uint8_t* Value, uint32_t* ResultValue,
                                                    uint8_t* Status);
CPL_EXPORT ResultCode CPL_API MIFARE_DecrementValue(uint8_t NumBlock, const uint8_t* Value, uint32_t* ResultValue,
                                                    uint8_t* Status);
/* two data blocks of one sector within blocks 1 to 63 */
CPL_EXPORT ResultCode CPL_API MIFARE_BackUpRestoreValue(uint8_t Origine, uint8_t Destination, uint8_t* Status);
/* Data: 64 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadSector(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex, uint8_t* Type,
                                                uint8_t* NumSerie, uint8_t* Data, uint8_t* Status);
/* Data: as many bytes as the reply's Type gives: 48 for Type 0x08 (a MIFARE
 * Classic 1K card), 240 for Type 0x18 or 0x38 (a 4K card), in every sector.
 * A caller that does not know its card's Type gives 240. A reply of any
 * other Type writes no data: with a success status it is RCPL_DataWrong. */
CPL_EXPORT ResultCode CPL_API MIFARE_ReadSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                    uint8_t* Status, uint8_t* Type, uint8_t* NumSerie,
                                                    uint8_t* Data);
/* Data: 48 bytes when Type is 0x08, else 240 */
CPL_EXPORT ResultCode CPL_API MIFARE_WriteSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                     const uint8_t* Data, uint8_t Type, uint8_t* Status);
/* NewKeyA, NewKeyB: 6 bytes; AccessBits: 4 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_ChangeKey(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                               uint8_t SecondKeyAorB, const uint8_t* NewKeyA,
                                               const uint8_t* AccessBits, const uint8_t* NewKeyB, uint8_t* Type,
                                               uint8_t* NumSerie, uint8_t* Status);

/* DESFire cards. Status is the DESFire status, 0x9100 when the card did
 * the work; any other value still returns RCPL_Ok. AppID: 3 bytes; file
 * sizes, record sizes and counts: 3 bytes; limits, values and amounts:
 * 4 bytes; all sent in the order given. 16-bit arguments go out high byte
 * first. Outputs are written on RCPL_Ok only. A short reply: a byte or
 * 16-bit field it does not carry reads as 0; data is copied as far as the
 * reply goes, and the bytes of a fixed-width buffer (GetVersion, GetFreeMem,
 * GetValue) that the reply did not carry are left as they were. */
CPL_EXPORT ResultCode CPL_CDECL DESFIRE_PrepareAuthentication(uint8_t PrepParam1, uint8_t PrepParam2,
                                                              uint8_t PrepParam3, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_Authenticate(uint8_t KeyNum, uint16_t* Status);
/* AuthData: AuthDataLength bytes; at most 31 are sent */
CPL_EXPORT ResultCode CPL_API DESFIRE_AuthenticateEV1(uint8_t AuthParam1, uint8_t AuthParam2, uint8_t AuthParam3,
                                                      uint8_t AuthParam4, uint8_t AuthParam5,
                                                      uint8_t AuthDataLength, const uint8_t* AuthData,
                                                      uint16_t* Status);
/* KeyData: KeyDataLength bytes; at most 31 are sent */
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKey(uint8_t KeyParam1, uint8_t KeyParam2, uint8_t KeyParam3,
                                                uint8_t KeyParam4, uint8_t KeyParam5, uint8_t KeyParam6,
                                                uint8_t KeyParam7, uint8_t KeyDataLength, const uint8_t* KeyData,
                                                uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKeySetting(uint8_t KeySetting, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeySetting(uint16_t* Status, uint8_t* KeySetting, uint8_t* NumKeys);
CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeyVersion(uint8_t KeyNum, uint16_t* Status, uint8_t* KeyVersion);

CPL_EXPORT ResultCode CPL_API DESFIRE_FormatPICC(uint16_t* Status);
/* HardwareInfo, SoftwareInfo, UID: 7 bytes each; BatchNo: 5 bytes */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetVersion(uint16_t* Status, uint8_t* HardwareInfo, uint8_t* SoftwareInfo,
                                                 uint8_t* UID, uint8_t* BatchNo, uint8_t* ProductionWeek,
                                                 uint8_t* ProductionYear);
/* FreeMemory: 3 bytes */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFreeMem(uint16_t* Status, uint8_t* FreeMemory);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateApplication(const uint8_t* AppID, uint8_t KeySetting, uint8_t NumKeys,
                                                        uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteApplication(const uint8_t* AppID, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_SelectApplication(const uint8_t* AppID, uint16_t* Status);
/* NumID 0 to 32; AppIDs: 3 x NumID bytes (NumID 0: up to 253).
 * AnswerLength: the reply's count of status and identifier bytes. */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetApplicationIDs(uint8_t NumID, uint8_t* AnswerLength, uint16_t* Status,
                                                        uint8_t* AppIDs);

CPL_EXPORT ResultCode CPL_API DESFIRE_CommitTransaction(uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_AbortTransaction(uint16_t* Status);

/* FileIDs: at most MaxFileID bytes; FileCount is the card's count */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileID(uint8_t MaxFileID, uint16_t* Status, uint8_t* FileCount,
                                                uint8_t* FileIDs);
CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileSetting(uint8_t FileID, uint16_t* Status, uint8_t* FileType,
                                                     uint8_t* CommMode, uint16_t* AccessRights);
CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeFileSetting(uint8_t FileID, uint8_t CommMode, uint8_t FileCommMode,
                                                        uint16_t AccessRights, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateStandardDataFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* FileSize,
                                                             uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateBackUpDataFile(uint8_t FileID, uint8_t CommMode, uint16_t AccessRights,
                                                           const uint8_t* FileSize, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateValueFile(uint8_t FileID, uint8_t CommMode, uint16_t AccessRights,
                                                      const uint8_t* LowerLimit, const uint8_t* UpperLimit,
                                                      const uint8_t* Value, uint8_t LimitedCreditEnabled,
                                                      uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateLinearRecordFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* RecordSize,
                                                             const uint8_t* MaxRecords, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_CreateCyclicRecordFile(uint8_t FileID, uint8_t CommMode,
                                                             uint16_t AccessRights, const uint8_t* RecordSize,
                                                             const uint8_t* MaxRecords, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteFile(uint8_t FileID, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_ClearRecordFile(uint8_t FileID, uint16_t* Status);

/* Value: 4 bytes as the card gives them, least significant first */
CPL_EXPORT ResultCode CPL_API DESFIRE_GetValue(uint8_t FileID, uint8_t CommMode, uint16_t* Status, uint8_t* Value);
CPL_EXPORT ResultCode CPL_API DESFIRE_Credit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                             uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_Debit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                            uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_LimitedCredit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                                    uint16_t* Status);

/* Data: Length bytes (Length 0 reads to the end of the file: up to 587
 * bytes). ReadLength: the bytes written to Data. */
CPL_EXPORT ResultCode CPL_API DESFIRE_ReadData(uint8_t FileID, uint8_t CommMode, uint16_t Offset, uint16_t Length,
                                               uint16_t* Status, uint16_t* ReadLength, uint8_t* Data);
/* Data: NumRecords x RecordSize bytes (NumRecords 0 reads every record: up
 * to 587 bytes). RecordsRead and Data are written when Status is 0x9100;
 * RecordsRead is cut to the whole records actually copied when the reply
 * or the records asked for hold fewer than the card announced. */
CPL_EXPORT ResultCode CPL_API DESFIRE_ReadRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                 uint16_t NumRecords, uint16_t RecordSize, uint16_t* Status,
                                                 uint16_t* RecordsRead, uint8_t* Data);
/* Length 0 to 246 */
CPL_EXPORT ResultCode CPL_API DESFIRE_WriteData(uint8_t FileID, uint8_t CommMode, uint16_t Offset, uint16_t Length,
                                                const uint8_t* Data, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_WriteRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                  uint16_t Length, const uint8_t* Data, uint16_t* Status);

/* ----- nxp: MIFARE through an NXP SAM, MIFARE Plus SL3, Ultralight, DESFire SAM commands ----- */

/* MIFARE Classic with its keys in the NXP SAM at the coupler. KeyAorB:
 * 0x0A key A, 0x0B key B. SamParam bytes name the SAM key entry and its
 * options and go out unchanged. StatusCard is the card status (0x00: done),
 * StatusSam the SAM status (0x9000: done); WriteStatus is the card's answer
 * to a write, a value operation or a key change. Any status still returns
 * RCPL_Ok; a card status 0x00 with a SAM status 0x9000 promises the fields
 * behind them, and a reply without them is RCPL_DataWrong. Outputs are
 * written on RCPL_Ok only. */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Authenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t KeyAorB,
                                                         uint8_t NumBlock, uint8_t SamParam3, uint8_t SamParam4,
                                                         uint8_t* StatusCard, uint16_t* StatusSam);
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReAuthenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t KeyAorB,
                                                           uint8_t NumBlock, uint8_t SamParam3, uint8_t SamParam4,
                                                           uint8_t* StatusCard, uint16_t* StatusSam);
/* Data: 16 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReadBlock(uint8_t NumBlock, uint8_t* StatusCard, uint16_t* StatusSam,
                                                      uint8_t* Data);
/* Data: 16 bytes */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_WriteBlock(uint8_t NumBlock, const uint8_t* Data, uint8_t* StatusCard,
                                                       uint16_t* StatusSam, uint8_t* WriteStatus);
/* AccessBits: 4 bytes; the new keys come from the SAM */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ChangeKey(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamParam3,
                                                      const uint8_t* AccessBits, uint8_t NumBlock,
                                                      uint8_t SamParam4, uint8_t SamParam5, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
/* NumBlock: a data block other than block 0; Value: 4 bytes, sent in the
 * order given */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Increment(uint8_t NumBlock, const uint8_t* Value, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Decrement(uint8_t NumBlock, const uint8_t* Value, uint8_t* StatusCard,
                                                      uint16_t* StatusSam, uint8_t* WriteStatus);
/* Source, Destination: data blocks other than block 0, in any sectors */
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_BackUpValue(uint8_t Source, uint8_t Destination, uint8_t* StatusCard,
                                                        uint16_t* StatusSam, uint8_t* WriteStatus);
CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_KillAuthentication(uint16_t* StatusSam);

/* MIFARE Plus in security level 3, its cryptography done by the coupler's
 * SAM. BlockAddress goes out high byte first. StatusCard is the card status
 * (0x90: done), StatusSam the SAM status (0x9000: done); any status still
 * returns RCPL_Ok, and the pair 0x90, 0x9000 promises the data behind it.
 * Outputs are written on RCPL_Ok only. */
/* SamData: SamDataLength bytes, 0 to 247 */
CPL_EXPORT ResultCode CPL_API MFP_SL3_Authentication(uint8_t SamParam1, uint8_t SamParam2, uint16_t BlockAddress,
                                                     uint8_t SamDataLength, const uint8_t* SamData,
                                                     uint8_t* StatusCard, uint16_t* StatusSam);
CPL_EXPORT ResultCode CPL_API MFP_SL3_ResetAuthentication(uint8_t ResetParam, uint8_t* StatusCard,
                                                          uint16_t* StatusSam);
/* NumBlocks 0 to 15; Data: NumBlocks x 16 bytes */
CPL_EXPORT ResultCode CPL_API MFP_SL3_ReadBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                uint8_t* StatusCard, uint16_t* StatusSam, uint8_t* Data);
/* NumBlocks 0 to 15; Data: NumBlocks x 16 bytes */
CPL_EXPORT ResultCode CPL_API MFP_SL3_WriteBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                 const uint8_t* Data, uint8_t* StatusCard, uint16_t* StatusSam);
/* SamData: SamDataLength bytes, 0 to 247 */
CPL_EXPORT ResultCode CPL_API MFP_SL3_ChangeKey(uint8_t SamParam1, uint8_t SamParam2, uint16_t BlockAddress,
                                                uint8_t SamDataLength, const uint8_t* SamData, uint8_t* StatusCard,
                                                uint16_t* StatusSam);
/* VCInput: 16 bytes; VCOutput: up to 248 bytes, as many as the reply
 * announces */
CPL_EXPORT ResultCode CPL_API MFP_SL3_VirtualCardSupport(uint8_t VCParam1, uint8_t VCParam2, uint8_t VCParam3,
                                                         uint8_t VCParam4, const uint8_t* VCInput,
                                                         uint8_t* StatusCard, uint16_t* StatusSam,
                                                         uint8_t* VCOutput);
CPL_EXPORT ResultCode CPL_API MFP_SL3_DeselectVirtualCard(uint8_t* StatusCard);

/* MIFARE Ultralight, Ultralight C and EV1 tags; C calling convention. The
 * outputs are written only when every output pointer of the call is
 * non-null: a null one is no error, the frame is still exchanged and the
 * call returns RCPL_Ok without writing anything. Status is the tag status
 * (0x00: done), StatusSam and the password creation's Status the SAM status
 * (0x9000: done); any status still returns RCPL_Ok, but one that says done
 * promises the fields behind it, and a reply without a status is
 * RCPL_DataWrong. Data: up to 250 bytes, DataLength of them, the bytes the
 * tag answered after its status. Passwords and PACKs never appear in the
 * trace log. */
CPL_EXPORT ResultCode CPL_CDECL MFUL_Identify(uint8_t IdentifyParam, uint8_t* Status);
CPL_EXPORT ResultCode CPL_CDECL MFUL_Read(uint8_t Page, uint8_t ReadParam, uint8_t* Status, uint8_t* DataLength,
                                          uint8_t* Data);
/* WriteLength 0 to 250 */
CPL_EXPORT ResultCode CPL_CDECL MFUL_Write(uint8_t Page, uint8_t WriteLength, const uint8_t* WriteData,
                                           uint8_t* Status, uint8_t* DataLength, uint8_t* Data);
/* SamData: SamDataLength bytes, 0 to 249 */
CPL_EXPORT ResultCode CPL_CDECL MFULC_Authenticate(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamDataLength,
                                                   const uint8_t* SamData, uint8_t* StatusCard,
                                                   uint16_t* StatusSam);
CPL_EXPORT ResultCode CPL_CDECL MFULC_WriteKeyFromSAM(uint8_t SamParam1, uint8_t SamParam2, uint8_t SamDataLength,
                                                      const uint8_t* SamData, uint8_t* StatusCard,
                                                      uint16_t* StatusSam);
/* Password: 4 bytes, sent in the order given; PACK: 2 bytes */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_PasswordAuthenticate(const uint8_t* Password, uint8_t* Status,
                                                             uint8_t* PACK);
/* CounterValue: the 24-bit counter */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_ReadCounter(uint8_t CounterNum, uint8_t* Status, uint32_t* CounterValue);
/* IncrValue: its low 24 bits are added */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_IncrementCounter(uint8_t CounterNum, uint32_t IncrValue, uint8_t* Status);
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_GetVersion(uint8_t* Status, uint8_t* DataLength, uint8_t* Data);
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CheckTearingEvent(uint8_t CounterNum, uint8_t* Status,
                                                          uint8_t* TearingFlag);
/* SamData: SamDataLength bytes (0 to 249), the diversification input;
 * Password: 4 bytes and PACK: 2 bytes, derived by the SAM */
CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CreateDiversifiedPasswordandPACK(uint8_t SamParam1, uint8_t SamParam2,
                                                                         uint8_t SamDataLength,
                                                                         const uint8_t* SamData, uint16_t* Status,
                                                                         uint8_t* Password, uint8_t* PACK);

/* The NXP SAM of the DESFire commands. Status is the SAM status, 0x9000
 * when it did the work; any other value still returns RCPL_Ok, and 0x9000
 * promises every byte the reply announces. AnswerLength: the reply's count
 * of status and entry bytes, cut to the bytes that arrived; EntryData: up
 * to 249 bytes, AnswerLength - 2 of them. Outputs are written on RCPL_Ok
 * only. */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetVersion(uint8_t* AnswerLength, uint16_t* Status, uint8_t* EntryData);
/* DirFileAID: 3 bytes, sent in the order given */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamSelectApplication(const uint8_t* DirFileAID, uint16_t* Status);
/* InitVector: 8 bytes, sent in the order given */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamLoadInitVector(const uint8_t* InitVector, uint16_t* Status);
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKeyEntry(uint8_t KeyNum, uint8_t* AnswerLength, uint16_t* Status,
                                                     uint8_t* EntryData);
CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKucEntry(uint8_t RefKucNum, uint8_t* AnswerLength, uint16_t* Status,
                                                     uint8_t* EntryData);
/* PROMAS: sent high byte first */
CPL_EXPORT ResultCode CPL_API DESFIRE_SamDisableCrypto(uint16_t PROMAS, uint16_t* Status);

/* ----- memory tickets, SRx tickets, EMVCo ----- */

/* Memory tickets. The coupler runs the ticket protocol; status is the
 * ticket's status byte, handed back as it is: any status with a well-formed
 * answer returns RCPL_Ok. Every pointer is required (NULL gives RCPL_Fail,
 * nothing sent). dataRead, DATA, data, serialNumberRead: 251 bytes;
 * serialNumbers: 250 bytes (2 per ticket); dataSAM: 255 bytes. Byte counts
 * to write: at most 250 (VLT_Update: 125 per block); more gives RCPL_Fail.
 * An answer too short for what it carries gives RCPL_DataWrong and writes
 * no output. The VLT9B_ and VLT9x_ calls of the same name send the same
 * frames. */
CPL_EXPORT ResultCode CPL_API VLT9B_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers, uint8_t* Status);
/* serialNumber: 2 bytes */
CPL_EXPORT ResultCode CPL_API VLT9B_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                           uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT9B_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT9B_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                           uint8_t* dataRead, uint8_t* status);
CPL_EXPORT ResultCode CPL_API VLT9B_Halt(uint8_t param, uint8_t* status);
CPL_EXPORT ResultCode CPL_API VLT9x_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers, uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT9x_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                           uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT9x_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT9x_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                           uint8_t* dataRead, uint8_t* status);
CPL_EXPORT ResultCode CPL_API VLT9x_Halt(uint8_t param, uint8_t* status);
CPL_EXPORT ResultCode CPL_API VLT9x_Write(uint8_t add, uint8_t nbBytes, const uint8_t* dataToWrite,
                                          uint8_t* dataRead, uint8_t* status);
/* dataSAMLength: the number of dataSAM bytes the coupler's SAM returned */
CPL_EXPORT ResultCode CPL_API VLT9x_Authenticate(uint8_t add, uint8_t kif_kref, uint8_t kvc_zero, uint8_t* status,
                                                 uint8_t* dataSAMLength, uint8_t* dataSAM);
CPL_EXPORT ResultCode CPL_API VLT9x_WriteKey(uint8_t kif_kref, uint8_t kvc_zero, uint8_t* status,
                                             uint8_t* dataSAMLength, uint8_t* dataSAM);
CPL_EXPORT ResultCode CPL_API VLT_Active(uint8_t* DATA, uint8_t* Status);
CPL_EXPORT ResultCode CPL_API VLT_Read(uint8_t add, uint8_t nb, uint8_t* data, uint8_t* status);
/* block1, block2: n bytes each, sent one after the other */
CPL_EXPORT ResultCode CPL_API VLT_Update(uint8_t add, uint8_t n, const uint8_t* block1, const uint8_t* block2,
                                         uint8_t* dataRead, uint8_t* status);
CPL_EXPORT ResultCode CPL_API VLT_Release(uint8_t param, uint8_t* status);

/* SRx tickets. SrxType names the layout the arguments are checked against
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
 * most 250 (an unchecked type: 62 blocks); more gives RCPL_Fail. */
CPL_EXPORT ResultCode CPL_API SRX_Active(uint8_t* Status, uint8_t* ChipType, uint8_t* data);
CPL_EXPORT ResultCode CPL_API SRX_Read(uint16_t address, uint8_t count, uint8_t SrxType, uint8_t* countByte,
                                       uint8_t* Status, uint8_t* data);
CPL_EXPORT ResultCode CPL_API SRX_ReadBlock(uint8_t block, uint8_t count, uint8_t SrxType, uint8_t* countByte,
                                            uint8_t* Status, uint8_t* data);
/* dataToWrite: count bytes */
CPL_EXPORT ResultCode CPL_API SRX_Write(uint16_t address, uint8_t count, const uint8_t* dataToWrite,
                                        uint8_t SrxType, uint8_t* countByte, uint8_t* Status, uint8_t* data);
/* dataToWrite: count blocks of the layout's block size */
CPL_EXPORT ResultCode CPL_API SRX_WriteBlock(uint8_t block, uint8_t count, const uint8_t* dataToWrite,
                                             uint8_t SrxType, uint8_t* countByte, uint8_t* Status,
                                             uint8_t* data);
/* parameter must be 0 */
CPL_EXPORT ResultCode CPL_API SRX_Release(uint8_t parameter, uint8_t* Status);

/* The coupler's EMVCo terminal functions. EmvParameters: 8 bytes; operations
 * 0x02-0x05 send its first byte, 0x06 its first six, the others none (and
 * take NULL). The status is the coupler's, handed back; answer: 255 bytes.
 * With status, answerLength or answer NULL nothing is written. */
CPL_EXPORT ResultCode CPL_API EMVCo_Contactless(uint8_t EmvOperation, const uint8_t* EmvParameters, uint8_t* status,
                                                uint8_t* answerLength, uint8_t* answer);
/* A status other than 0 gives RCPL_Fail; status may be NULL. */
CPL_EXPORT ResultCode CPL_API EMVCo_UserInterface(uint8_t UiCode, uint8_t* status);

#ifdef __cplusplus
}
#endif

#endif /* TAVCPL_H */
