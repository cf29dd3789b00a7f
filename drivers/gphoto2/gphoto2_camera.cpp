/*
 * Runs one camera through libgphoto2, from opening it to triggering, downloading and deleting
 * pictures. Open has to succeed first; MakeShut then records the files a trigger adds in capture_
 * and onCard_, SaveRawImageToDisk downloads the last entry of capture_ and empties it, and Purge
 * deletes what onCard_ still lists. Between commands a timer drains pending events, giving way
 * whenever a command is running. Commands share mutex_ and busy_, and once gone_ is set the camera
 * object stays unusable. A stop request bypasses the mutex, because MakeShut holds it for the
 * whole wait.
 */
#include "drivers/gphoto2/gphoto2_camera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "brx/error.h"
#include "drivers/gphoto2/gphoto2_timings.h"
#include "frame/lock_flag.h"
#include "platform/temp_file.h"

namespace lumora::gphoto2 {

namespace {

using Clock = std::chrono::steady_clock;

bool IsJpeg(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".jpg" || ext == ".jpeg";
}

// Gives the extension in lower case with its dot: "IMG_0001.CR3" yields ".cr3", and a name without
// one yields ".jpg".
std::string LowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext.empty() ? ".jpg" : ext;
}

// The value of "Key: value" in a summary, or "".
std::string SummaryField(const std::string& summary, const std::string& key) {
    size_t at = 0;
    while ((at = summary.find(key + ":", at)) != std::string::npos) {
        // The key must start the text or follow a blank or line break, so "Model" is not found
        // inside "SubModel:".
        if (at == 0 || summary[at - 1] == '\n' || summary[at - 1] == ' ' ||
            summary[at - 1] == '\t') {
            size_t begin = summary.find_first_not_of(" \t", at + key.size() + 1);
            size_t end = summary.find('\n', at);
            // With nothing after the colon, the first character that is not a blank is the line
            // break itself, so the next line is not taken for the value.
            if (begin == std::string::npos || (end != std::string::npos && begin >= end))
                return "";
            // For "Model: EOS R5\n", begin is 7 and end is 13, which gives the six characters "EOS
            // R5". Without a line break the rest of the text is the value.
            return summary.substr(begin, end == std::string::npos ? end : end - begin);
        }
        at += key.size();
    }
    return "";
}

// Writes bytes to path through a new temporary file in the same folder and a rename: the path
// shows either nothing or the whole file. Raises brx::ErrorX with the reason.
void WriteWhole(const std::string& path, const char* data, size_t size) {
    std::filesystem::path target(path);
    // The temporary file must share the target's folder, because rename works only within one file
    // system.
    std::string folder = target.parent_path().string();
    if (folder.empty())
        folder = ".";
    brx::cstring temp;
    try {
        temp = MakeTempFile(folder, "." + target.filename().string() + ".");
    } catch (const brx::ErrorX& e) {
        brx::ThrowError("Can't write the picture to " + path + ": " + e.what());
    }
    // There is no O_CREAT: the file must already exist from MakeTempFile. O_NOFOLLOW makes the
    // open fail if a symbolic link has taken its place.
    int fd = open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string failure;
    if (fd < 0) {
        failure = std::strerror(errno);
    } else {
        // write may take only part of the data, so the loop resumes at done and retries after a
        // signal. A return of 0 is reported as a full disk, which keeps the loop from spinning.
        // With size 0 nothing is written and an empty file is renamed into place.
        for (size_t done = 0; done < size && failure.empty();) {
            ssize_t n = write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failure = std::strerror(n < 0 ? errno : ENOSPC);
            else
                done += size_t(n);
        }
        // The data is flushed before the rename; otherwise a crash could leave the final name on
        // an incomplete file.
        if (failure.empty() && fsync(fd) != 0)
            failure = std::strerror(errno);
        // close can report a late write error, so it counts as well, but an earlier failure keeps
        // its own message.
        if (close(fd) != 0 && failure.empty())
            failure = std::strerror(errno);
        if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0)
            failure = std::strerror(errno);
    }
    if (!failure.empty()) {
        unlink(temp.c_str());
        brx::ThrowError("Can't write the picture to " + path + ": " + failure);
    }
}

}  // namespace

Gphoto2Camera::Gphoto2Camera(std::shared_ptr<Gphoto2Sdk> sdk, CameraAddress address,
                             bool keepOnCard)
    : sdk_(std::move(sdk)), address_(std::move(address)), keepOnCard_(keepOnCard) {}

Gphoto2Camera::~Gphoto2Camera() {
    // The keep-alive is cancelled while the handles it uses still exist; Close then releases them
    // under the mutex.
    Cancel();
    std::lock_guard lock(mutex_);
    Close();
}

void* Gphoto2Camera::FindInterface(const GUID& iid) {
    return iid == ICamera::IID ? static_cast<ICamera*>(this) : nullptr;
}

// Collects the messages libgphoto2 reports during a call, joined by "; ", until Reason puts them
// into an error text or the caller clears them.
void Gphoto2Camera::OnContextError(GPContext*, const char* text, void* self) {
    auto* camera = static_cast<Gphoto2Camera*>(self);
    if (!text)
        return;
    if (!camera->contextErrors_.empty())
        camera->contextErrors_ += "; ";
    camera->contextErrors_ += text;
}

// Words a failed result, adding collected context messages as "context text (result text)". It
// empties the collection, so call it once per failure: a second call would have lost the details.
std::string Gphoto2Camera::Reason(int result) {
    std::string reason = sdk_->gp_result_as_string(result);
    if (!contextErrors_.empty() && contextErrors_.find(reason) == std::string::npos)
        reason = contextErrors_ + " (" + reason + ")";
    contextErrors_.clear();
    return reason;
}

void Gphoto2Camera::AddError(std::string_view message) {
    brx::LogLine(Log(), message);
    // A lock of its own lets ErrorText be read while a command holds mutex_ through a long wait.
    std::lock_guard lock(errorMutex_);
    errorText_.Add(message);
    errorText_ << "\n";
}

brx::cstring Gphoto2Camera::ErrorText() {
    std::lock_guard lock(errorMutex_);
    return errorText_;
}

std::vector<CardFile> Gphoto2Camera::LastCapture() {
    std::lock_guard lock(mutex_);
    return capture_;
}

// Only results that mean a lost connection set gone_; others, such as a missing file, leave the
// camera usable. Nothing here sets gone_ back, so a camera that returns needs a new object.
void Gphoto2Camera::NoteResult(int result) {
    if (result == GP_ERROR_IO || result == GP_ERROR_IO_READ || result == GP_ERROR_IO_WRITE ||
        result == GP_ERROR_TIMEOUT || result == GP_ERROR_IO_USB_FIND ||
        result == GP_ERROR_MODEL_NOT_FOUND)
        gone_ = true;
}

// Sets up context, abilities and port before gp_camera_init, which needs them to find and talk to
// the camera. If a step throws, the handles made so far stay in the members and the destructor
// releases them.
void Gphoto2Camera::Open() {
    std::lock_guard lock(mutex_);
    CallScope call;
    Gphoto2Sdk& gp = *sdk_;
    context_ = gp.gp_context_new();
    gp.gp_context_set_error_func(context_, &Gphoto2Camera::OnContextError, this);
    gp.gp_camera_new(&camera_);
    {
        // The lists belong to the shared Gphoto2Sdk, so their lock covers the lookups and is
        // released before the camera is initialised.
        std::lock_guard lists(gp.listsMutex);
        if (std::string why; !gp.LoadLists(&why))
            brx::ThrowError(why);
        int model = gp.gp_abilities_list_lookup_model(gp.abilities, address_.model.c_str());
        if (model < GP_OK)
            brx::ThrowError("libgphoto2 knows no camera model \"" + address_.model + "\"");
        CameraAbilities abilities;
        gp.gp_abilities_list_get_abilities(gp.abilities, model, &abilities);
        gp.gp_camera_set_abilities(camera_, abilities);
        int port = gp.gp_port_info_list_lookup_path(gp.ports, address_.port.c_str());
        if (port < GP_OK)
            brx::ThrowError("libgphoto2 knows no port \"" + address_.port + "\"");
        GPPortInfo info;
        gp.gp_port_info_list_get_info(gp.ports, port, &info);
        gp.gp_camera_set_port_info(camera_, info);
    }
    int r = gp.gp_camera_init(camera_, context_);
    if (r < GP_OK)
        brx::ThrowError("The camera " + address_.model + " on " + address_.port +
                        " can't be opened: " + Reason(r));
    CameraText summary;
    std::string text;
    // strnlen bounds the copy in case the text fills its buffer without a terminator. A failed
    // summary is tolerated: the name then comes from the address.
    if (gp.gp_camera_get_summary(camera_, &summary, context_) >= GP_OK)
        text.assign(summary.text, strnlen(summary.text, sizeof summary.text));
    // Drops messages from the summary call so that they don't turn up in the reason for a later
    // failure.
    contextErrors_.clear();
    std::string model = SummaryField(text, "Model");
    name_ = model.empty() ? address_.model : model;
    std::string serial = SummaryField(text, "Serial Number");
    // Must come before the serial number fallback, which looks for "serialnumber" among these
    // names.
    ReadSettingNames();
    if (serial.empty() &&
        std::find(settings_.begin(), settings_.end(), "serialnumber") != settings_.end()) {
        try {
            serial = ReadSetting("serialnumber").text;
        } catch (const brx::ErrorX&) {
        }
    }
    serial_ = serial.empty() ? "???" : serial;
}

// The camera goes before the context that its exit call uses. Nulling both pointers makes a second
// call harmless.
void Gphoto2Camera::Close() {
    if (camera_) {
        CallScope call;
        sdk_->gp_camera_exit(camera_, context_);
        sdk_->gp_camera_unref(camera_);
        camera_ = nullptr;
    }
    if (context_) {
        sdk_->gp_context_unref(context_);
        context_ = nullptr;
    }
}

void Gphoto2Camera::StartKeepAlive() {
    Schedule(brx::GetGlobalDelayServer(), Timings().keepAliveSeconds, true);
}

void Gphoto2Camera::DelayElapsed() {
    if (!KeepAlive())
        Cancel();
}

bool Gphoto2Camera::KeepAlive() {
    if (busy_)
        return true;
    // A command holding the camera is as good as a keep-alive.
    std::unique_lock lock(mutex_, std::try_to_lock);
    // The mutex is recursive, so a try-lock on the command's own thread would succeed; the second
    // look at busy_ keeps the keep-alive from swallowing events that command waits for.
    if (!lock.owns_lock() || busy_)
        return true;
    if (gone_ || !camera_)
        return false;
    return DrainEvents();
}

// Reads and discards pending events; the caller must hold mutex_. Discarded file events do not
// enter onCard_, so Purge leaves pictures taken on the body alone.
bool Gphoto2Camera::DrainEvents() {
    CallScope call;
    // A bounded number: a camera that sends events without end does not hold the thread.
    for (int i = 0; i < 64; ++i) {
        CameraEventType type;
        void* data = nullptr;
        int r = sdk_->gp_camera_wait_for_event(camera_, 0, &type, &data, context_);
        // The event's data is allocated by libgphoto2 and owned by the caller; freeing null is
        // harmless.
        free(data);
        if (r < GP_OK) {
            NoteResult(r);
            AddError("The camera does not answer: " + Reason(r));
            return false;
        }
        if (type == GP_EVENT_TIMEOUT)
            break;
    }
    return true;
}

// The pointer leads into name_, which Open sets, so it stays valid no longer than the camera
// object.
HRESULT Gphoto2Camera::GetName(const char** out) {
    if (!out)
        return E_POINTER;
    *out = name_.c_str();
    return S_OK;
}

HRESULT Gphoto2Camera::GetSerialNumber(const char** out) {
    if (!out)
        return E_POINTER;
    *out = serial_.c_str();
    return S_OK;
}

// Estimates the next picture by the size of the last one saved, capped at 4294967295 to fit the
// result.
HRESULT Gphoto2Camera::GetImageSize(uint32_t* out) {
    if (!out)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    // Before the first download: room for a large raw of today's cameras.
    *out = lastSize_ ? uint32_t(std::min<uint64_t>(lastSize_, UINT32_MAX)) : 100000000u;
    return S_OK;
}

// A raw+JPEG pair counts as one picture, since a single download serves the capture. The count
// falls back to 0 once that picture is saved.
HRESULT Gphoto2Camera::GetImageCount(uint32_t* out, uint32_t*) {
    if (!out)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = capture_.empty() ? 0 : 1;
    return S_OK;
}

// Takes no lock, or it would block until MakeShut ends. MakeShut clears the flag as it starts, so
// a request made earlier has no effect on it.
HRESULT Gphoto2Camera::RequestStop() {
    stopRequested_ = true;
    return S_OK;
}

// Stricter than NoteResult: any failure of the summary marks the camera as gone.
HRESULT Gphoto2Camera::CheckConnection() {
    std::lock_guard lock(mutex_);
    if (gone_ || !camera_)
        return E_FAIL;
    CallScope call;
    CameraText summary;
    int r = sdk_->gp_camera_get_summary(camera_, &summary, context_);
    if (r < GP_OK) {
        gone_ = true;
        AddError("The camera no longer answers: " + Reason(r));
        return E_FAIL;
    }
    return S_OK;
}

ICameraProperties* Gphoto2Camera::GetProperties() {
    if (busy_)
        brx::ThrowError("Camera is busy");
    return &properties_;
}

HRESULT Gphoto2Camera::MakeShut(uint32_t) {
    std::lock_guard lock(mutex_);
    BusyScope busy(busy_);
    CallScope call;
    stopRequested_ = false;
    if (gone_ || !camera_) {
        AddError("The camera " + name_.str() + " is gone");
        return E_FAIL;
    }
    // Cleared before the trigger, so a failed capture leaves no older picture to be saved in its
    // place.
    capture_.clear();
    // What arrived before the trigger (a picture taken on the body) is not this capture's.
    if (!DrainEvents())
        return E_FAIL;
    Gphoto2Sdk& gp = *sdk_;
    int r = gp.gp_camera_trigger_capture(camera_, context_);
    if (r < GP_OK) {
        NoteResult(r);
        AddError("The camera did not take the picture: " + Reason(r));
        return E_FAIL;
    }
    const Gphoto2Timings& t = Timings();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(t.captureTimeoutMs);
    std::vector<CardFile> files;
    for (;;) {
        if (stopRequested_) {
            AddError("Stopped on request while waiting for the picture.");
            return E_FAIL;
        }
        Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        // Waits for one step or the time left, whichever is shorter. The cast rounds down, so 1 is
        // added: with 0.4 ms left the step is 1 ms instead of 0, which would spin.
        int step = int(std::min<int64_t>(
            t.eventStepMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        CameraEventType type;
        void* data = nullptr;
        r = gp.gp_camera_wait_for_event(camera_, step, &type, &data, context_);
        if (r < GP_OK) {
            free(data);
            NoteResult(r);
            AddError("The camera failed while taking the picture: " + Reason(r));
            return E_FAIL;
        }
        if (type == GP_EVENT_FILE_ADDED && data) {
            auto* path = static_cast<CameraFilePath*>(data);
            files.push_back({path->folder, path->name});
            // Recorded as soon as it is reported, so Purge can delete the file even if this
            // capture is stopped or fails later.
            onCard_.push_back(files.back());
            // The rest of the capture (the JPEG beside a raw) follows at once.
            deadline =
                std::min(deadline, Clock::now() + std::chrono::milliseconds(t.companionWaitMs));
        }
        free(data);
        // A completion that arrives before the first file does not end the wait, because the file
        // may still follow.
        if (type == GP_EVENT_CAPTURE_COMPLETE && !files.empty())
            break;
    }
    if (files.empty()) {
        brx::cstring text;
        text.Format("Timeout has elapsed and no picture arrived within %d ms after capture.",
                    t.captureTimeoutMs);
        AddError(text.view());
        return E_FAIL;
    }
    // The raw of a raw+JPEG capture is the picture: it goes last.
    std::stable_partition(files.begin(), files.end(),
                          [](const CardFile& f) { return IsJpeg(f.name); });
    // Files reported as IMG_1.CR3 and IMG_1.JPG are now ordered JPG, CR3, so back() is the raw and
    // extension_ becomes ".cr3".
    capture_ = files;
    extension_ = LowerExtension(capture_.back().name);
    return S_OK;
}

// Downloads the last file of the capture; the index is ignored. No picture answers S_FALSE, a
// failure E_FAIL. A failed download or write leaves capture_ in place, so the call can be
// repeated.
HRESULT Gphoto2Camera::SaveRawImageToDisk(uint32_t, const char* path) {
    if (!path)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    BusyScope busy(busy_);
    CallScope call;
    if (capture_.empty()) {
        AddError("No picture in the camera");
        return S_FALSE;
    }
    if (gone_ || !camera_) {
        AddError("The camera " + name_.str() + " is gone");
        return E_FAIL;
    }
    Gphoto2Sdk& gp = *sdk_;
    const CardFile picture = capture_.back();
    CameraFile* file = nullptr;
    gp.gp_file_new(&file);
    int r = gp.gp_camera_file_get(camera_, picture.folder.c_str(), picture.name.c_str(),
                                  GP_FILE_TYPE_NORMAL, file, context_);
    // This will point into memory owned by file, so file may be released only after WriteWhole has
    // finished.
    const char* data = nullptr;
    unsigned long size = 0;
    if (r >= GP_OK)
        r = gp.gp_file_get_data_and_size(file, &data, &size);
    if (r < GP_OK) {
        gp.gp_file_unref(file);
        NoteResult(r);
        AddError("The picture " + picture.name + " could not be downloaded: " + Reason(r));
        return E_FAIL;
    }
    try {
        WriteWhole(path, data, size);
    } catch (const brx::ErrorX& e) {
        gp.gp_file_unref(file);
        AddError(e.what());
        return E_FAIL;
    }
    gp.gp_file_unref(file);
    lastSize_ = size;
    if (!keepOnCard_) {
        for (const CardFile& f : capture_) {
            r = gp.gp_camera_file_delete(camera_, f.folder.c_str(), f.name.c_str(), context_);
            if (r < GP_OK) {
                // Saved all the same: a card that keeps it is not a failed download.
                AddError("The camera kept " + f.name + " on its card: " + Reason(r));
                continue;
            }
            // Only files really deleted leave onCard_; Purge tries the others again.
            std::erase_if(onCard_, [&](const CardFile& c) {
                return c.folder == f.folder && c.name == f.name;
            });
        }
    }
    capture_.clear();
    return S_OK;
}

HRESULT Gphoto2Camera::Purge() {
    std::lock_guard lock(mutex_);
    BusyScope busy(busy_);
    CallScope call;
    capture_.clear();
    if (gone_ || !camera_)
        return S_OK;
    // Collects the files that could not be deleted for the next Purge. The result is S_OK even
    // then; the failures show in the error text.
    std::vector<CardFile> kept;
    for (const CardFile& f : onCard_) {
        int r = sdk_->gp_camera_file_delete(camera_, f.folder.c_str(), f.name.c_str(), context_);
        // Gone already (deleted on the body) is as good as deleted.
        if (r < GP_OK && r != GP_ERROR_FILE_NOT_FOUND) {
            NoteResult(r);
            AddError("The camera kept " + f.name + " on its card: " + Reason(r));
            kept.push_back(f);
        }
    }
    onCard_ = kept;
    return S_OK;
}

HRESULT Gphoto2Camera::MakeShutImage(uint32_t, brx::Snap** out, uint32_t, uint32_t) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The pictures of today's cameras are developed by the host from the saved file.
    return E_NOTIMPL;
}

}  // namespace lumora::gphoto2
