/*
 * Loads libgphoto2 once per process, binds its entry points and shields the process from side
 * effects of its calls. LoadGphoto2 publishes the bound table in gSdk only after its steps have
 * worked; LoadLists later adds the model and port lists, which the destructor frees. A CallScope
 * around the calls blocks SIGPIPE, discards one raised inside, restores the signal mask and
 * refills descriptor 0.
 */
#include "drivers/gphoto2/gphoto2_sdk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "brx/vendor_library.h"
#include "drivers/gphoto2/gphoto2_timings.h"

namespace lumora::gphoto2 {

Gphoto2Timings& Timings() {
    static Gphoto2Timings timings;
    return timings;
}

brx::LogCategory& Log() {
    static brx::LogCategory category("gPhoto2");
    return category;
}

void KeepDescriptorZeroTaken() {
    if (fcntl(0, F_GETFD) != -1 || errno != EBADF)
        return;
    // open returns the lowest free descriptor, normally 0 itself, which then simply stays open.
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd > 0) {
        dup3(fd, 0, O_CLOEXEC);
        close(fd);
    }
}

CallScope::CallScope() {
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the scope is not ours, so the destructor must leave it pending.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

CallScope::~CallScope() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
        }
    }
    // The mask is restored only now: unblocking with our signal still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    KeepDescriptorZeroTaken();
}

// A table whose Bind failed has no lists, so no unbound entry point is called here.
Gphoto2Sdk::~Gphoto2Sdk() {
    if (abilities)
        gp_abilities_list_free(abilities);
    if (ports)
        gp_port_info_list_free(ports);
}

namespace {

std::mutex gLoadMutex;
std::shared_ptr<Gphoto2Sdk> gSdk;

// Every entry point of the table, bound whole or not at all.
bool Bind(Gphoto2Sdk& sdk, brx::VendorLibrary& lib) {
#define LUMORA_GP_ENTRY(name) {#name, sdk.name},
    const brx::VendorLibrary::Entry table[] = {LUMORA_GP_ENTRIES(LUMORA_GP_ENTRY)};
#undef LUMORA_GP_ENTRY
    return lib.Bind(table);
}

}  // namespace

std::shared_ptr<Gphoto2Sdk> LoadGphoto2(std::string* why) {
    std::lock_guard lock(gLoadMutex);
    // This early return leaves *why as it was; success shows in the pointer.
    if (gSdk)
        return gSdk;
    brx::VendorLibrary lib(kGphoto2Library, reinterpret_cast<const void*>(&Timings));
    auto sdk = std::make_shared<Gphoto2Sdk>();
    if (!lib.LoadedQ() || !Bind(*sdk, lib)) {
        *why = lib.error().str();
        return nullptr;
    }
    // Pinned (see the header): a handle of its own, never closed, with RTLD_NODELETE, so that
    // the bound entry points outlive the loader object.
    if (!dlopen(lib.lib().GetDllFileName().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
        *why = std::string(kGphoto2Library) + " cannot be kept loaded: " + dlerror();
        return nullptr;
    }
    why->clear();
    gSdk = sdk;
    return gSdk;
}

bool Gphoto2Sdk::LoadLists(std::string* why) {
    if (abilities && ports)
        return true;
    CameraAbilitiesList* models = nullptr;
    GPPortInfoList* paths = nullptr;
    GPContext* context = gp_context_new();
    int r = gp_abilities_list_new(&models);
    // Each step runs only if the one before worked, so r keeps the first failure.
    if (r >= GP_OK)
        r = gp_abilities_list_load(models, context);
    if (r >= GP_OK)
        r = gp_port_info_list_new(&paths);
    if (r >= GP_OK)
        r = gp_port_info_list_load(paths);
    gp_context_unref(context);
    if (r < GP_OK) {
        if (models)
            gp_abilities_list_free(models);
        if (paths)
            gp_port_info_list_free(paths);
        *why =
            std::string("libgphoto2 cannot list its cameras and ports: ") + gp_result_as_string(r);
        return false;
    }
    // The members are set only once both lists are loaded, so a failure leaves them null and the
    // next call starts over.
    abilities = models;
    ports = paths;
    return true;
}

}  // namespace lumora::gphoto2
