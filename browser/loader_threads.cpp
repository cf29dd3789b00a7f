#include "browser/loader_threads.h"

#include <dlfcn.h>

#include <atomic>

namespace lumora {
namespace {

using SetNumThreads = void (*)(int);

// LibRaw brings the GNU OpenMP runtime with it; the browser only asks it, where it is loaded,
// and so neither builds with OpenMP nor ties itself to one compiler's runtime.
SetNumThreads OpenMpSetNumThreads() {
    static std::atomic<SetNumThreads> found{nullptr};
    SetNumThreads f = found.load();
    if (!f) {
        // Kept open: the runtime then stays as long as the process.
        if (void* gomp = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
            f = reinterpret_cast<SetNumThreads>(::dlsym(gomp, "omp_set_num_threads"));
            found.store(f);
        }
    }
    return f;
}

}  // namespace

void UseOneLibraryThreadHere() {
    // OpenMP keeps this setting per thread: other threads' calls keep every core.
    if (SetNumThreads f = OpenMpSetNumThreads())
        f(1);
}

}  // namespace lumora
