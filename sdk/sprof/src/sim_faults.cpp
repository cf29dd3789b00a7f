/*
 * Keeps one table, under one lock, of how often each entry point was called, which of them must
 * fail and which texts replace the built-in ones. Tests fill it through the sim_sprof functions.
 * The Sp entry points call Fault before anything else, and SpGetErrorText asks ErrorText before
 * its own list. Entries are matched by name alone, so a fault can be set before the first call.
 */
#include "sim_faults.h"

#include <map>
#include <mutex>

#include "sdk/kept_state.h"

namespace sim {
namespace {

struct Injected {
    SpStatus status = 0;
    // Positive: failures left; zero: off; negative: never runs out.
    int32_t count = 0;
    bool outOfMemory = false;  // sim_sprof_out_of_memory
};

// Kept through the process's exit, as the library's other state is; destroyed on dlclose.
struct Table {
    std::mutex lock;  // guards the rest
    std::map<std::string, Injected> faults;
    std::map<std::string, int32_t> calls;
    std::map<SpStatus, std::string> texts;
};
constinit KeptState<Table> theTable;

__attribute__((destructor)) void UnloadTable() {
    theTable.Unload();
}

}  // namespace

SpStatus Fault(const char* entry) {
    Table& t = theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    ++t.calls[entry];
    auto it = t.faults.find(entry);
    // Comes before the status fault and leaves its count alone. Cleared before the throw, so it
    // strikes once.
    if (it != t.faults.end() && it->second.outOfMemory) {
        it->second.outOfMemory = false;
        throw std::bad_alloc();
    }
    if (it == t.faults.end() || it->second.count == 0)
        return 0;
    // With a count of 2, two calls get the status and the third goes on; -1 is never lowered.
    if (it->second.count > 0)
        --it->second.count;
    return it->second.status;
}

std::string ErrorText(SpStatus status) {
    Table& t = theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.texts.find(status);
    return it == t.texts.end() ? std::string() : it->second;
}

}  // namespace sim

extern "C" {

void sim_sprof_reset(void) try {
    sim::Table& t = sim::theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    t.faults.clear();
    t.calls.clear();
    t.texts.clear();
}
SIM_CATCH_ALL()

void sim_sprof_fail(const char* entry, SpStatus status, int32_t count) try {
    if (!entry)
        return;
    sim::Table& t = sim::theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    // An existing entry keeps its pending outOfMemory.
    sim::Injected& f = t.faults[entry];
    f.status = status;
    f.count = count;
}
SIM_CATCH_ALL()

void sim_sprof_out_of_memory(const char* entry) try {
    if (!entry)
        return;
    sim::Table& t = sim::theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    t.faults[entry].outOfMemory = true;
}
SIM_CATCH_ALL()

void sim_sprof_set_error_text(SpStatus status, const char* text) try {
    sim::Table& t = sim::theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    if (text)
        t.texts[status] = text;
    else
        t.texts.erase(status);
}
SIM_CATCH_ALL()

int32_t sim_sprof_calls(const char* entry) try {
    sim::Table& t = sim::theTable.Get();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.calls.find(entry ? entry : "");
    return it == t.calls.end() ? 0 : it->second;
}
SIM_CATCH_ALL(int32_t{-1})

}  // extern "C"
