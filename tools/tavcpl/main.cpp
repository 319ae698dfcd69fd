// tavcpl — talk to a contactless coupler from the command line.
#include <cstdio>
#include <cstring>

#include "tavcpl.h"

int main(int argc, char** argv) {
    char banner[CPL_BANNER_SIZE] = {};
    CPL_VersionDLL(banner);
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: tavcpl [--port NAME] version\n");
        return 0;
    }
    std::printf("library  %s\n", banner);
    if (argc > 3 && std::strcmp(argv[1], "--port") == 0 && std::strcmp(argv[3], "version") == 0) {
        ResultCode rc = CPL_Open(argv[2]);
        char version[CPL_VERSION_SIZE] = {};
        if (rc == RCPL_Ok) rc = CPL_VersionCPL(version);
        CPL_Close();
        if (rc != RCPL_Ok) {
            std::printf("error    %04X\n", rc);
            return 1;
        }
        std::printf("coupler  %s\n", version);
    }
    return 0;
}
