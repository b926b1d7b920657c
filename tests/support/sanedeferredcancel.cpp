// The scanner library's test backend stops its reader thread with asynchronous cancellation.
// A device error ends a scan microseconds after the reader starts, so the cancel lands while
// the reader is still allocating, and the allocator's lock stays held for ever: the next
// allocation anywhere in the process waits without end. The test programs that drive that
// backend turn its cancellation into deferred cancellation, which stops the reader at its next
// write or sleep instead.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int* oldType) {
    using Fn = int (*)(int, int*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}
