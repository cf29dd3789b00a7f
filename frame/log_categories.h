// The log categories of the library. They are created when the library loads and are
// disabled at once, so that they log only when LUMORA_LOG_CATEGORIES names them.
//
//   if (brx::LogEnabledQ(lumora::BrowserThreadsLog())) ...
#pragma once

#include "brx/log.h"

namespace lumora {

brx::LogCategory& BrowserUpdatesLog();  // "BrowserUpdates": thumbnail repaint and drawing
brx::LogCategory& BrowserThreadsLog();  // "BrowserThreads": scan workers and their progress
brx::LogCategory& NotifyThreadsLog();   // "NotifyThreads": directory-change notifiers
brx::LogCategory& AcquireLog();         // "AcquireLog": building picture lists

// Creates the four categories, disables them and re-enables those the configuration names.
void InitLogCategories();

}  // namespace lumora
