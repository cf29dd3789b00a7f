// Export marker for libbrxcore.so: the host and every plug-in link the one copy.
#pragma once

#define BRX_API __attribute__((visibility("default")))
