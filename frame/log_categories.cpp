/*
 * Hands out log categories held as function-local statics, so each is built on the first call to
 * its accessor, whatever the load order.
 */
#include "frame/log_categories.h"

namespace lumora {

brx::LogCategory& BrowserUpdatesLog() {
    static brx::LogCategory category("BrowserUpdates");
    return category;
}

brx::LogCategory& BrowserThreadsLog() {
    static brx::LogCategory category("BrowserThreads");
    return category;
}

brx::LogCategory& NotifyThreadsLog() {
    static brx::LogCategory category("NotifyThreads");
    return category;
}

brx::LogCategory& AcquireLog() {
    static brx::LogCategory category("AcquireLog");
    return category;
}

void InitLogCategories() {
    for (brx::LogCategory* c :
         {&BrowserUpdatesLog(), &BrowserThreadsLog(), &NotifyThreadsLog(), &AcquireLog()}) {
        // Disabled first, so that what the configuration enables afterwards stays on.
        c->Disable();
        c->ApplyConfiguration();
    }
}

}  // namespace lumora
