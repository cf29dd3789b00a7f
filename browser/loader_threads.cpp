#include "browser/loader_threads.h"

#include <omp.h>

namespace lumora {

void UseOneLibraryThreadHere() {
    // OpenMP keeps this setting per thread: other threads' calls keep every core.
    omp_set_num_threads(1);
}

}  // namespace lumora
