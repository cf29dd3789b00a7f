// The opaque window handle that interfaces take: a null handle means "no window", so nothing
// is shown. Windows themselves and their messages are the platform's (platform/window.h).
#pragma once

// In the global namespace, as the interfaces that take it expect.
struct WindowObject;
using WindowHandle = WindowObject*;
