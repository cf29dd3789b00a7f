// The stand-in's inner model: attributes, simulated cameras with their folders and
// properties, raw images, the references handed out, and the event thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dcspro/api.h"
#include "dcspro/sim.h"
#include "rawkit/rawkit.h"
#include "sdk/entry_guard.h"

namespace dcspro {

// One attribute: its type, its value bytes, and what may be written to it.
struct Attr {
    uint32_t type = kKpdcUnknown;
    std::vector<uint8_t> bytes;
    bool writable = false;
    bool ranged = false;
    int64_t low = 0, high = 0;
};
using Attrs = std::map<uint32_t, Attr>;

uint32_t ElementSize(uint32_t type);
bool Integral(uint32_t type);
Attr StringAttr(const std::string& text, bool writable = false);
Attr IntAttr(uint32_t type, int64_t value, bool writable = false);
Attr Array16Attr(const uint16_t* values, int count, bool writable = false);
int64_t IntOf(const Attr& a);
std::string StringOf(const Attr& a);

KPDCStatus GetInfo(const Attrs& attrs, uint32_t attribute, uint32_t* type, uint32_t* size);
KPDCStatus GetValue(const Attrs& attrs, uint32_t attribute, uint32_t* size, void* buffer);
KPDCStatus SetValue(Attrs& attrs, uint32_t attribute, uint32_t type, uint32_t size,
                    const void* buffer);

struct Node {
    std::string name;
    bool folder = false;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::vector<std::shared_ptr<Node>> children;
    Node* parent = nullptr;
    bool deleted = false;
    bool failRead = false;      // kSimReadFails
    bool deleteOnRead = false;  // kSimDeleteDuringTransfer
};

struct Property {
    Attrs attrs;
};

struct Camera {
    std::string model, serial;
    bool gone = false;
    std::shared_ptr<Node> root;
    std::vector<Property> properties;
    KPDCCameraEventFn callback = nullptr;
    void* context = nullptr;
    int callbacksRunning = 0;    // calls of callback in progress
    int captures = 0;            // numbering of captured files
    std::string captureFile;     // a raw file to deliver instead of the test card
    std::vector<uint8_t> scene;  // what the camera sees instead of the test card (RGB)
    int sceneW = 0, sceneH = 0;
    std::map<int32_t, int32_t> faults;  // fault -> captures left (-1: all)

    Property* FindProperty(const std::string& name);
    std::shared_ptr<Node> Find(const std::string& path);  // "" is the root
    bool TakeFault(int32_t fault);                        // counts one use
};

// A raw file opened for development.
struct Image {
    // The file, read as each answer needs it: its facts at opening, its preview or its picture
    // when a development first wants them, one call at a time under `lock`. A file opened
    // through a descriptor is opened again by the kit, so the image outlives the caller's
    // stream; a camera file's bytes are held here for as long as the kit reads them.
    std::unique_ptr<rawkit::RawFile> file;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    rawkit::RawInfo info;
    Attrs attrs;
    int fullW = 0, fullH = 0, halfW = 0, halfH = 0, thumbW = 0, thumbH = 0, thumbFactor = 1;
    uint16_t asShot[3] = {0, 0, 0};  // the camera's multipliers, scaled as attribute 300
    // Holds the file and the last development, kept for sampling and repeated requests.
    std::mutex lock;
    std::string cacheKey;
    std::shared_ptr<rawkit::Developed> cache;
};

enum class Kind {
    Camera,
    CameraIterator,
    PropertyIterator,
    Property,
    DirIterator,
    DirItem,
    Stream,
    Image
};

}  // namespace dcspro

struct KPDCObjectRec {
    dcspro::Kind kind = dcspro::Kind::Camera;
    std::shared_ptr<dcspro::Camera> camera;
    size_t index = 0;                                    // iterators, property
    std::vector<std::shared_ptr<dcspro::Node>> listing;  // directory iterator
    std::shared_ptr<dcspro::Node> node;                  // folder item; a stream's file
    std::shared_ptr<const std::vector<uint8_t>> data;    // stream
    int fd = -1;                                         // stream from a file
    int64_t position = 0;
    int32_t readFailsAt = -1;  // stream: a fault's failing offset
    bool deleteOnRead = false;
    std::shared_ptr<dcspro::Image> image;
    dcspro::Attrs shown;  // camera, folder item: their attributes as last asked for
};

struct KPDCSessionRec {
    int32_t version = 0;
};

namespace dcspro {

// The one lock of the model; never held while a callback runs.
std::recursive_mutex& Lock();

struct Sim {
    std::vector<std::shared_ptr<Camera>> cameras;
    int32_t captureDelayMs = 300;
    int32_t captureW = 600, captureH = 400;
    KPDCSessionRec sessionRecord;   // the one session of the library's life
    KPDCSession session = nullptr;  // &sessionRecord once initialised
    std::atomic<int32_t> liveRefs{0};
};
Sim& State();  // under Lock()

// Makes a reference (counted in liveRefs).
KPDCRef NewRef(Kind kind, std::shared_ptr<Camera> camera = nullptr);
// The reference when it is alive and of the kind, else null.
KPDCRef Checked(KPDCRef ref, Kind kind);
bool Alive(KPDCRef ref);
void FreeRef(KPDCRef ref);

// Makes a simulated camera with its properties and folders.
std::shared_ptr<Camera> NewCamera(int number);
void ResetSim();

// The event thread: runs work after a delay, in order of due time.
void Post(std::chrono::milliseconds delay, std::function<void()> work);
bool WaitIdle(std::chrono::milliseconds timeout);
// Calls the camera's callback (outside the lock), counting the call so that removal waits.
void Deliver(const std::shared_ptr<Camera>& camera, KPDCRef cameraRef, int32_t event,
             const std::string& text);
// Sets or removes (fn null) the camera's event callback; removal waits for running calls.
void SetCallback(const std::shared_ptr<Camera>& camera, KPDCCameraEventFn fn, void* context);
// Removes a file or folder and its contents, telling the camera's callback of each file.
void DeleteNode(const std::shared_ptr<Camera>& camera, const std::shared_ptr<Node>& node,
                bool notify);

// The capture, called under the lock at the shutter command: the work that makes the raw file
// from the settings now and stores it under MEMORY at due, telling the callback, faults
// permitting.
std::function<void()> Capture(const std::shared_ptr<Camera>& camera,
                              std::chrono::steady_clock::time_point due);
void Store(const std::shared_ptr<Camera>& camera,
           const std::shared_ptr<const std::vector<uint8_t>>& bytes);
std::string PathOf(const Node& node);

// Raw images.
// Reads the file's facts; `bytes` are what a camera file's `file` reads, else null.
KPDCStatus OpenImage(std::unique_ptr<rawkit::RawFile> file,
                     std::shared_ptr<const std::vector<uint8_t>> bytes,
                     std::shared_ptr<Image>* out);

}  // namespace dcspro
