/*
 * A Windows host linked against an import library of the zip, as a user
 * links one: it calls the exports by name, with no LoadLibrary of its own.
 *
 * usage: zip_client PORT
 * Prints, one line each, what the DLL's version resource holds and what the
 * coupler on PORT answers:
 *   file version: A.B.C.D           product version: A.B.C.D   (the fixed part)
 *   FileVersion: TEXT  ProductVersion: TEXT  FileDescription: TEXT
 *   banner: TEXT                    (CPL_VersionDLL)
 *   version: TEXT                   (CPL_VersionCPL)
 * Exits 0 when the resource was read and every call gave RCPL_Ok.
 */
#include <windows.h>

#include <stdio.h>

#include "tavcpl.h"

static int failed(const char* call, ResultCode rc) {
    if (rc == RCPL_Ok) return 0;
    fprintf(stderr, "zip_client: %s gave 0x%04X\n", call, (unsigned)rc);
    return 1;
}

static int print_string(const void* info, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    char* text = NULL;
    UINT length = 0;
    if (!VerQueryValueA(info, path, (void**)&text, &length) || !text || length == 0) {
        fprintf(stderr, "zip_client: the version resource has no %s\n", name);
        return 1;
    }
    printf("%s: %s\n", name, text);
    return 0;
}

/* The resource of the tavcpl.dll this process loaded, wherever it was found. */
static int print_version_resource(void) {
    char dll[MAX_PATH];
    HMODULE module = GetModuleHandleA("tavcpl.dll");
    if (!module || !GetModuleFileNameA(module, dll, sizeof dll)) {
        fprintf(stderr, "zip_client: tavcpl.dll is not loaded\n");
        return 1;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
    if (size == 0) {
        fprintf(stderr, "zip_client: %s has no version resource (%lu)\n", dll, (unsigned long)GetLastError());
        return 1;
    }
    void* info = HeapAlloc(GetProcessHeap(), 0, size);
    if (!info || !GetFileVersionInfoA(dll, 0, size, info)) {
        fprintf(stderr, "zip_client: GetFileVersionInfo failed (%lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    int bad = 0;
    if (!VerQueryValueA(info, "\\", (void**)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwSignature != VS_FFI_SIGNATURE) {
        fprintf(stderr, "zip_client: the version resource has no fixed part\n");
        bad = 1;
    } else {
        printf("file version: %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwFileVersionMS),
               (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
               (unsigned long)LOWORD(fixed->dwFileVersionLS));
        printf("product version: %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwProductVersionMS),
               (unsigned long)LOWORD(fixed->dwProductVersionMS), (unsigned long)HIWORD(fixed->dwProductVersionLS),
               (unsigned long)LOWORD(fixed->dwProductVersionLS));
        printf("file type: %s\n", fixed->dwFileType == VFT_DLL ? "DLL" : "not a DLL");
    }
    bad |= print_string(info, "FileVersion");
    bad |= print_string(info, "ProductVersion");
    bad |= print_string(info, "FileDescription");
    HeapFree(GetProcessHeap(), 0, info);
    return bad;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zip_client PORT\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    if (print_version_resource()) return 1;
    char banner[CPL_BANNER_SIZE] = {0};
    CPL_VersionDLL(banner);
    printf("banner: %s\n", banner);
    if (failed("CPL_Open", CPL_Open(argv[1]))) return 1;
    char version[CPL_VERSION_SIZE] = {0};
    int bad = failed("CPL_VersionCPL", CPL_VersionCPL(version));
    if (!bad) printf("version: %s\n", version);
    bad |= failed("CPL_Close", CPL_Close());
    return bad;
}
