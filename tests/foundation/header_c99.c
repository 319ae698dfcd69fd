/* Compiled as C99 with -pedantic-errors: the public header is C as well. */
#include "tavcpl.h"

typedef ResultCode (CPL_API *OpenFn)(const char*);

ResultCode c99_open_through_pointer(const char* port);
ResultCode c99_open_through_pointer(const char* port) {
    OpenFn open = CPL_Open;
    LinkKind kind = LinkStub;
    return kind == LinkStub ? open(port) : RCPL_Fail;
}
