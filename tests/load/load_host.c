/* A plain C host, as the applications that load the library are: no C++ run
 * time of its own, the library loaded with dlopen() after the environment
 * has named the settings store, the INI file and the log folder.
 *
 *   load_host LIBRARY              open and close a port; the log lines must
 *                                  land in the log folder
 *   load_host LIBRARY STUB         through a stub library that records its
 *                                  calls: an explicit dlclose() closes the
 *                                  stub, the process's exit does not call it
 *
 * Exit status 0 when every check passes; each failure is printed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

typedef uint32_t (*OpenFn)(const char*);
typedef uint32_t (*CloseFn)(void);

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "load_host: %s\n", what);
        ++failures;
    }
}

static char* read_all(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    char* text = calloc(1, 1 << 20);
    if (text) fread(text, 1, (1 << 20) - 1, f);
    fclose(f);
    return text;
}

static void write_text(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        perror(path);
        exit(2);
    }
    fputs(text, f);
    fclose(f);
}

static void* load(const char* library) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "load_host: %s\n", dlerror());
        exit(2);
    }
    return lib;
}

static void run_open_close(const char* library, const char* log) {
    void* lib = load(library);
    OpenFn open = (OpenFn)dlsym(lib, "CPL_Open");
    CloseFn close = (CloseFn)dlsym(lib, "CPL_Close");
    check(open && close, "CPL_Open or CPL_Close not exported");
    if (!open || !close) return;
    check(open("/dev/none") == 0x8002, "CPL_Open(\"/dev/none\") did not fail with RCPL_OpenCOMError");
    check(close() == 0x8001, "CPL_Close did not return RCPL_Ok");
    dlclose(lib);

    char* text = read_all(log);
    check(text != NULL, "no log in the log folder");
    if (!text) return;
    check(strstr(text, "New Application - ") != NULL, "no \"New Application\" line in the log folder");
    check(strstr(text, "[RCPL_OpenCOMError] CPL_Open(/dev/none)") != NULL, "no CPL_Open line in the log folder");
    check(strstr(text, "[RCPL_Ok] CPL_Close( )") != NULL, "no CPL_Close line in the log folder");
    free(text);
}

/* In a child: opens the stub link, then ends by dlclose() or by exit(). */
static int stub_child(const char* library, const char* stub, int unload) {
    /* loaded by its path first, so that the library's load by name finds it */
    void* s = load(stub);
    (void)s;
    void* lib = load(library);
    OpenFn open = (OpenFn)dlsym(lib, "CPL_Open");
    if (!open || open("anything") != 0x8001) return 3;
    if (unload) dlclose(lib);
    exit(0);
}

static void run_stub(const char* library, const char* stub, const char* record, const char* log, int unload) {
    remove(record);
    remove(log);
    pid_t pid = fork();
    if (pid == 0) _exit(stub_child(library, stub, unload));
    int status = 0;
    waitpid(pid, &status, 0);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the stub host did not end normally");
    char* calls = read_all(record);
    check(calls && strstr(calls, "open\n"), "the stub was not opened");
    if (unload) check(calls && strstr(calls, "close\n"), "dlclose() did not close the stub");
    else check(calls && !strstr(calls, "close\n"), "the process's exit called into the stub");
    free(calls);
    char* text = read_all(log);
    check(text && strstr(text, "[RCPL_Ok] CPL_Close( )"), "the unload wrote no CPL_Close line");
    free(text);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: load_host LIBRARY [STUB]\n");
        return 2;
    }
    char dir[] = "/tmp/tavcpl-load-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 2;
    }
    char registry[512], ini[512], log[512], record[512];
    snprintf(registry, sizeof registry, "%s/registry", dir);
    snprintf(ini, sizeof ini, "%s/TavCpl.ini", dir);
    snprintf(log, sizeof log, "%s/TAVCPL.LOG", dir);
    snprintf(record, sizeof record, "%s/stub-calls", dir);
    write_text(registry, "DEBUG Log=1\n");
    setenv("TAVCPL_REGISTRY", registry, 1);
    setenv("TAVCPL_INI", ini, 1);
    setenv("TAVCPL_LOG_DIR", dir, 1);
    setenv("TAVCPL_STUB_RECORD", record, 1);

    if (argc == 2) {
        run_open_close(argv[1], log);
    } else {
        run_stub(argv[1], argv[2], record, log, 1);
        run_stub(argv[1], argv[2], record, log, 0);
    }
    remove(registry);
    remove(log);
    remove(record);
    rmdir(dir);
    return failures ? 1 : 0;
}
