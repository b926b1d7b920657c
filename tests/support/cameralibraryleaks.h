// For test programs that load the camera library: it keeps what its driver modules allocate when
// they load, for the life of the process, and that is not ours to free. The modules have no frame
// pointers, so only full stacks show where such blocks came from. Include in one source only.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgphoto2\nleak:libltdl\nleak:_dl_init\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
