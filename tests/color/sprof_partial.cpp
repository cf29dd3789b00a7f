// A colour library that lacks SpEvaluate: the binding must name the missing entry point.
#include <cstdint>

// Exports stubs that return 0 and leave their outputs untouched, with C linkage and default
// visibility so that a lookup by plain name finds them, while SpEvaluate must stay undefined or
// the failed lookup under test cannot happen.
#define ENTRY extern "C" __attribute__((visibility("default"))) int32_t
ENTRY SpInitialize(uintptr_t*, void*, void*) {
    return 0;
}
ENTRY SpTerminate(uintptr_t*) {
    return 0;
}
ENTRY SpProfileLoadProfile(uintptr_t, const char*, void*, void**) {
    return 0;
}
ENTRY SpProfileLoadFromBuffer(uintptr_t, const void*, uint32_t, void**) {
    return 0;
}
ENTRY SpXformGet(void*, int32_t, int32_t, void**) {
    return 0;
}
ENTRY SpCombineXforms(int32_t, void**, void**, int32_t*, void*, void*) {
    return 0;
}
ENTRY SpProfileFree(void**) {
    return 0;
}
ENTRY SpXformFree(void**) {
    return 0;
}
ENTRY SpGetErrorText(int32_t, int32_t, char*) {
    return 0;
}
ENTRY SpInitThread(uintptr_t, void*, void*) {
    return 0;
}
ENTRY SpTermThread(uintptr_t) {
    return 0;
}
