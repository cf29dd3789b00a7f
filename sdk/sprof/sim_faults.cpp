/*
 * Lets tests steer the library: the sim_sprof_* functions fill tables of faults and error texts,
 * and the library's entry points consult them through Fault and ErrorText. Fault also keeps the
 * call counts that tests read back. One lock guards all the tables, so tests and library calls may
 * run on different threads.
 */
#include "sdk/sprof/sim_faults.h"

#include <map>
#include <mutex>

namespace sim {
namespace {

struct Injected {
    SpStatus status = 0;
    int32_t count = 0;
};

std::mutex gLock;
std::map<std::string, Injected> gFaults;
std::map<std::string, int32_t> gCalls;
std::map<SpStatus, std::string> gTexts;

}  // namespace

SpStatus Fault(const char* entry) {
    std::lock_guard<std::mutex> hold(gLock);
    // Counted before the fault is looked up, so failed calls count too.
    ++gCalls[entry];
    auto it = gFaults.find(entry);
    if (it == gFaults.end() || it->second.count == 0)
        return 0;
    // A count of 2 fails two calls and then rests at 0; a negative count is never lowered and so
    // fails every call.
    if (it->second.count > 0)
        --it->second.count;
    return it->second.status;
}

std::string ErrorText(SpStatus status) {
    std::lock_guard<std::mutex> hold(gLock);
    auto it = gTexts.find(status);
    return it == gTexts.end() ? std::string() : it->second;
}

}  // namespace sim

extern "C" {

void sim_sprof_reset(void) {
    std::lock_guard<std::mutex> hold(sim::gLock);
    sim::gFaults.clear();
    sim::gCalls.clear();
    sim::gTexts.clear();
}

void sim_sprof_fail(const char* entry, SpStatus status, int32_t count) {
    if (!entry)
        return;
    std::lock_guard<std::mutex> hold(sim::gLock);
    sim::gFaults[entry] = {status, count};
}

void sim_sprof_set_error_text(SpStatus status, const char* text) {
    std::lock_guard<std::mutex> hold(sim::gLock);
    if (text)
        sim::gTexts[status] = text;
    else
        sim::gTexts.erase(status);
}

int32_t sim_sprof_calls(const char* entry) {
    std::lock_guard<std::mutex> hold(sim::gLock);
    auto it = sim::gCalls.find(entry ? entry : "");
    return it == sim::gCalls.end() ? 0 : it->second;
}

}  // extern "C"
