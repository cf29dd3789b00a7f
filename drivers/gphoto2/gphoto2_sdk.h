// Gphoto2Sdk: libgphoto2 loaded at run time (brx::VendorLibrary) with the entry points the driver
// uses bound by name. The library is loaded once per process and stays mapped after our own
// library unloads (it is pinned): it loads its camera drivers through libltdl, and what they
// allocate as they start does not go away with them.
#pragma once

#include <gphoto2/gphoto2.h>
#include <signal.h>

#include <memory>
#include <mutex>
#include <string>

#include "brx/autolib.h"
#include "brx/log.h"

namespace lumora::gphoto2 {

// The driver's log category ("gPhoto2").
brx::LogCategory& Log();

struct Gphoto2Sdk {
    Gphoto2Sdk() = default;
    Gphoto2Sdk(const Gphoto2Sdk&) = delete;
    Gphoto2Sdk& operator=(const Gphoto2Sdk&) = delete;
    // Frees the lists.
    ~Gphoto2Sdk();

// clang-format off
#define LUMORA_GP_ENTRIES(X) \
    X(gp_context_new) \
    X(gp_context_unref) \
    X(gp_context_set_error_func) \
    X(gp_abilities_list_new) \
    X(gp_abilities_list_load) \
    X(gp_abilities_list_lookup_model) \
    X(gp_abilities_list_get_abilities) \
    X(gp_port_info_list_new) \
    X(gp_port_info_list_load) \
    X(gp_port_info_list_lookup_path) \
    X(gp_port_info_list_get_info) \
    X(gp_list_new) \
    X(gp_list_free) \
    X(gp_list_count) \
    X(gp_list_get_name) \
    X(gp_list_get_value) \
    X(gp_camera_autodetect) \
    X(gp_camera_new) \
    X(gp_camera_set_abilities) \
    X(gp_camera_set_port_info) \
    X(gp_camera_init) \
    X(gp_camera_exit) \
    X(gp_camera_unref) \
    X(gp_camera_get_summary) \
    X(gp_camera_get_config) \
    X(gp_camera_set_single_config) \
    X(gp_camera_trigger_capture) \
    X(gp_camera_wait_for_event) \
    X(gp_camera_file_get) \
    X(gp_camera_file_delete) \
    X(gp_file_new) \
    X(gp_file_unref) \
    X(gp_file_get_data_and_size) \
    X(gp_widget_get_child_by_name) \
    X(gp_widget_count_children) \
    X(gp_widget_get_child) \
    X(gp_widget_get_name) \
    X(gp_widget_get_label) \
    X(gp_widget_get_type) \
    X(gp_widget_get_value) \
    X(gp_widget_set_value) \
    X(gp_widget_count_choices) \
    X(gp_widget_get_choice) \
    X(gp_widget_get_readonly) \
    X(gp_widget_get_range) \
    X(gp_widget_unref) \
    X(gp_result_as_string) \
    X(gp_camera_get_single_config) \
    X(gp_abilities_list_free) \
    X(gp_port_info_list_free)
    // clang-format on

#define LUMORA_GP_MEMBER(name) decltype(&::name) name = nullptr;
    LUMORA_GP_ENTRIES(LUMORA_GP_MEMBER)
#undef LUMORA_GP_MEMBER

    // The camera models and ports libgphoto2 knows, loaded by LoadLists when a camera is
    // first opened: making them reads every camera driver libgphoto2 has (tens of
    // milliseconds, and libraries such as libgd and libheif), which a process that only
    // opens picture files should not pay for when the drivers start.
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;

    // libgphoto2 keeps lists shared by every camera; the driver takes this around the calls
    // that read them.
    std::mutex listsMutex;

    // Loads both lists once; false, with the reason in *why, when libgphoto2 cannot make
    // them (a later call tries again). Called with listsMutex held.
    bool LoadLists(std::string* why);
};

// The process's libgphoto2, loaded by the first call: null with the reason in *why when it
// cannot be loaded or lacks an entry point (a later call tries again).
std::shared_ptr<Gphoto2Sdk> LoadGphoto2(std::string* why);

// The library file tried first.
inline constexpr const char* kGphoto2Library = "libgphoto2.so.6";

// libgphoto2's PTP/IP code closes descriptor 0 of the process each time a camera disconnects.
// When 0 is free, it is given /dev/null, so that the next file the process opens is not the
// one closed under it.
void KeepDescriptorZeroTaken();

// Every libgphoto2 call of an operation runs inside one. libgphoto2 writes to the sockets of
// network cameras without asking the system to spare the process: a camera that drops the
// connection raises SIGPIPE, which kills a host that keeps the default. The scope holds
// SIGPIPE blocked on its thread and takes back one that its calls raised, so the call fails
// with the connection's error instead; and whatever disconnect happened, descriptor 0 is taken
// again afterwards.
class CallScope {
  public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    sigset_t previous_;
    bool wasPending_ = false;
};

}  // namespace lumora::gphoto2
