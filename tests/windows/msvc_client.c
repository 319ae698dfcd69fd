/*
 * A host linked the Microsoft way: compiled for the MSVC ABI
 * (clang --target=…-pc-windows-msvc) and linked by lld-link, the
 * MSVC-compatible linker, against the zip's tavcpl.lib. It has no C
 * run-time: kernel32 alone writes its output and ends it.
 *
 * usage: msvc_client            (the port is COM5)
 * Prints "version: TEXT" for the coupler on COM5 and "banner: TEXT", exits 0
 * when every call gave RCPL_Ok.
 */
#include "tavcpl.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT ((unsigned long)-11)

static void print(const char* label, const char* text) {
    char line[CPL_VERSION_SIZE + 16];
    unsigned long n = 0, written = 0;
    while (*label && n < sizeof line - 2) line[n++] = *label++;
    while (*text && n < sizeof line - 2) line[n++] = *text++;
    line[n++] = '\n';
    WriteFile(GetStdHandle(STD_OUTPUT), line, n, &written, 0);
}

/* static: zeroed by the loader, where a zeroed local would need memset */
static char banner[CPL_BANNER_SIZE];
static char version[CPL_VERSION_SIZE];

void __stdcall start(void) {
    CPL_VersionDLL(banner);
    print("banner: ", banner);
    if (CPL_Open("COM5") != RCPL_Ok) ExitProcess(1);
    ResultCode rc = CPL_VersionCPL(version);
    if (rc == RCPL_Ok) print("version: ", version);
    ExitProcess(CPL_Close() == RCPL_Ok && rc == RCPL_Ok ? 0 : 1);
}
