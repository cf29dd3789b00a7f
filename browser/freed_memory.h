// Memory the browser's threads have freed goes back to the system where much of it is free at
// once: at a scan's end (the loaders' working memory, in one allocator arena per loader thread)
// and after many thumbnails were dropped (their pages stay with the arena of the thread that
// loaded them, while their reloads land in another). glibc keeps freed memory inside each arena
// until it is asked for it; asking changes no setting of the allocator, so the host's choices
// stay as they are.
#pragma once

namespace lumora {

// Gives back the free memory of every arena; takes each arena's lock in turn, for about a
// millisecond at most in a browsing process.
void GiveBackFreedMemory();

}  // namespace lumora
