// Why the coupler did not open, on Windows: a COM port opened here once
// more, alone. A COM port is opened exclusively, so a refused open is
// another program holding it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "commands.h"
#include "open_failure.h"

namespace {

// "COM3" or "\\.\COM3": the device name to open it by, else "".
std::string com_device(const std::string& port) {
    const std::string name = port.compare(0, 4, "\\\\.\\") == 0 ? port.substr(4) : port;
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
        return "";
    return "\\\\.\\" + name;
}

std::string system_message(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

Finding examine_open_failure(const std::string& port, ResultCode rc) {
    const std::string on = "cannot open the coupler on " + port + ": ";
    const std::string device = com_device(port);
    if (device.empty())
        return {"not opened", on + result_meaning(rc),
                "a serial coupler is a COM port such as COM3, a PC/SC reader its name, the start of it or its "
                "index: tavcpl list shows them"};
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return {"missing", on + "no such port",
                    "is the coupler plugged in? tavcpl list shows the COM ports there are"};
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
            return {"busy", on + "the port is busy, held by another program",
                    "end the other program that uses the coupler"};
        return {"not opened", on + system_message(err), ""};
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool serial = GetCommState(h, &dcb) != 0;
    CloseHandle(h);
    if (!serial) return {"not a serial port", on + "it is not a serial port", "name the coupler's COM port"};
    return {"no answer", on + result_meaning(rc),
            "the port opened but no coupler answered: check that it is the coupler's port, its cable and its power"};
}

ServiceAdvice pcsc_service_missing() {
    return {"PC/SC service not running (is the Smart Card service started?)",
            "start it (net start SCardSvr), or name a serial coupler with --port"};
}
