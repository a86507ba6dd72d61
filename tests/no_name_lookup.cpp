// For the statically linked cross builds of the tests: GoogleTest's streaming of results to a
// socket, which no test here uses, is the only caller of getaddrinfo, and glibc warns at every
// static link that calls it. Linked with --wrap=getaddrinfo, the call comes here instead, and
// fails as a lookup of an unknown host would.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char * /*node*/, const char * /*service*/, const addrinfo * /*hints*/,
                                  addrinfo ** /*result*/)
{
    return EAI_FAIL;
}
