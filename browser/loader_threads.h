// The raw libraries the picture kinds call (LibRaw) spread each call over every core with
// OpenMP. A scan with several loaders already keeps every core busy with a picture of its
// own, and a team of threads per call on top of that only waits and switches: each loader
// thread asks for one library thread, its own.
#pragma once

namespace lumora {

// For the calling thread's later library calls; nothing where no OpenMP runtime is loaded.
void UseOneLibraryThreadHere();

}  // namespace lumora
