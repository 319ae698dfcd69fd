// The prompt on the console (CONIN$, CONOUT$), echo off through the console
// mode.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "term.h"

namespace {

// The console's input mode while echo is off, put back by whatever ends the
// prompt: the answer, end of input, or Ctrl-C, Ctrl-Break and the console
// closing, after which the next handler (the default one ends the process)
// does what it would have done.
HANDLE g_echoConsole = INVALID_HANDLE_VALUE;
DWORD g_echoSaved = 0;

BOOL WINAPI restore_echo_and_end(DWORD) {
    if (g_echoConsole != INVALID_HANDLE_VALUE) SetConsoleMode(g_echoConsole, g_echoSaved);
    return FALSE;
}

// Echo off on the console's input for its lifetime.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) {
        if (!GetConsoleMode(input, &g_echoSaved)) return;
        g_echoConsole = input;
        SetConsoleCtrlHandler(restore_echo_and_end, TRUE);
        SetConsoleMode(input, (g_echoSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    }
    ~EchoOff() {
        if (g_echoConsole == INVALID_HANDLE_VALUE) return;
        SetConsoleMode(g_echoConsole, g_echoSaved);
        g_echoConsole = INVALID_HANDLE_VALUE;
        SetConsoleCtrlHandler(restore_echo_and_end, FALSE);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

// A console handle, closed on every way out.
struct Console {
    HANDLE handle;
    explicit Console(const char* name)
        : handle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr)) {}
    ~Console() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};

void say(HANDLE output, const char* text) {
    DWORD written = 0;
    WriteFile(output, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

std::optional<std::string> prompt_without_echo(const char* prompt) {
    Console in("CONIN$"), out("CONOUT$");
    DWORD mode = 0;
    if (in.handle == INVALID_HANDLE_VALUE || out.handle == INVALID_HANDLE_VALUE || !GetConsoleMode(in.handle, &mode))
        return std::nullopt;
    say(out.handle, prompt);
    std::optional<std::string> line;
    {
        EchoOff quiet(in.handle);
        // the console read through the C run time's line reading, on a
        // handle of its own that the FILE closes
        HANDLE own = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(GetCurrentProcess(), in.handle, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return std::nullopt;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_RDONLY | _O_TEXT);
        if (fd < 0) {
            CloseHandle(own);
            return std::nullopt;
        }
        FILE* console = _fdopen(fd, "r");
        if (!console) {
            _close(fd);
            return std::nullopt;
        }
        line = secret_line(console);
        std::fclose(console);
    }
    say(out.handle, "\r\n");
    return line;
}
