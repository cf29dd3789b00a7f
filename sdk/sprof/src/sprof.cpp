// The colour-management stand-in over LittleCMS 2 (see sprof/api.h).
#include "sprof/api.h"

#include <dlfcn.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "brx/regular_file.h"
#include "sdk/kept_state.h"
#include "sim_faults.h"

namespace {

namespace fs = std::filesystem;

// Has no content: the address of a live instance is the caller id, which makes ids distinct for as
// long as they are registered.
struct Caller {};

// One profile used in one direction. The bytes are shared with the profile record, so a transform
// keeps working after SpProfileFree of the profile it came from.
struct Part {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    cmsProfileClassSignature kind;
    int32_t selector;
};

// What the library keeps: kept through the process's exit (a caller may still be shutting down),
// destroyed on dlclose.
struct State {
    std::mutex lock;  // guards the rest
    // Addresses of the profiles, transforms and callers handed out and not yet freed. Entry points
    // look a profile or transform handle up here before they read through it.
    std::set<const void*> live;
    // Kept apart from live, so that the address of a profile or transform does not pass for a
    // caller id.
    std::set<SpCallerId> callers;
    // SpInitThread depths by thread and caller; a thread's entries go as its depths reach 0.
    std::map<std::pair<uint64_t, SpCallerId>, int> depths;
};
constinit sim::KeptState<State> theState;

__attribute__((destructor)) void UnloadState() {
    theState.Unload();
}

// Threads are told apart by a number of their own, never reused (a thread's own state would be
// destroyed at its exit, before a caller's last calls from its exit handlers).
constinit std::atomic<uint64_t> gThreadsNumbered{0};
constinit thread_local uint64_t tThread = 0;

// Numbers start at 1, because 0 in tThread means that the thread has none yet.
uint64_t ThisThread() {
    if (tThread == 0)
        tThread = ++gThreadsNumbered;
    return tThread;
}

void Track(const void* p) {
    State& s = theState.Get();
    std::lock_guard<std::mutex> hold(s.lock);
    s.live.insert(p);
}
// The test and the removal happen under one lock: when two threads free the same handle, one gets
// true and deletes, the other gets false.
bool Untrack(const void* p) {
    State& s = theState.Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.live.erase(p) == 1;
}
// True for the moment of the call only, as the lock is released on return. A handle must not be
// freed on one thread while another is still using it.
bool Live(const void* p) {
    State& s = theState.Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.live.count(p) == 1;
}

// The calling thread's SpInitThread depth for callerId.
int InitDepth(SpCallerId callerId) {
    State& s = theState.Get();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.depths.find({ThisThread(), callerId});
    return it == s.depths.end() ? 0 : it->second;
}

}  // namespace

// Holds the file's bytes rather than an open LittleCMS handle; TransformFor opens handles of its
// own from them whenever it has to build.
struct SpProfileRec {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    cmsProfileClassSignature kind;
    uint32_t space;
};

using Transform = std::shared_ptr<void>;  // a cmsHTRANSFORM, deleted with its last holder

// The parts stand in the order they are applied: one after SpXformGet, two or more after
// SpCombineXforms. They do not change once the handle is given out, so they are read without a
// lock; cacheLock guards the cache, which is keyed by input and output pixel format.
struct SpXformRec {
    std::vector<Part> parts;
    std::mutex cacheLock;
    std::map<std::pair<cmsUInt32Number, cmsUInt32Number>, Transform> cache;
};

namespace {

// Whether the calling thread called SpInitThread for any caller.
bool ThreadReady() {
    State& s = theState.Get();
    const uint64_t thread = ThisThread();
    std::lock_guard<std::mutex> hold(s.lock);
    // Keys sort by thread first and caller second, so the first key at or after (thread, 0) is
    // this thread's if it has one. With keys (1, a) and (3, b), thread 2 lands on (3, b) and the
    // comparison of thread numbers answers false.
    auto it = s.depths.lower_bound({thread, SpCallerId{}});
    return it != s.depths.end() && it->first.first == thread;
}

// The folders searched for a profile named without one.
std::vector<fs::path> ProfileFolders() {
    std::vector<fs::path> folders;
    // A non-empty variable replaces the default folders, it does not add to them. Empty items are
    // skipped: "/a::/b" gives "/a" and "/b".
    if (const char* env = std::getenv("LUMORA_PROFILE_PATH"); env && *env) {
        std::string list = env;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                folders.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    Dl_info info{};
    // The address of one of the library's own functions makes dladdr report the path this library
    // was loaded from, not the path of the host program.
    if (dladdr(reinterpret_cast<void*>(&SpInitialize), &info) && info.dli_fname) {
        // Beside the real file: a library reached through a link keeps its profiles where it
        // was installed.
        std::error_code ec;
        fs::path file = fs::canonical(info.dli_fname, ec);
        // When the path can't be resolved, the folder is taken from the name as the loader
        // reported it.
        fs::path here = (ec ? fs::path(info.dli_fname) : file).parent_path();
        folders.push_back(here / "profiles");
        folders.push_back(here / ".." / "resources" / "profiles");
        folders.push_back(here / ".." / "share" / "lumora" / "profiles");
    }
    return folders;
}

// Last step of both loaders. The profile is opened only to check it and read its header, then
// closed again; what is kept is the bytes. On failure *out is not touched, so the null that the
// loaders put there stays.
SpStatus OpenProfileBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, SpProfile* out) {
    cmsHPROFILE h =
        cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
    if (!h)
        return kSpErrBadProfile;
    // The header's signatures as numbers: a hostile profile holds any value there, and one
    // that no enumerator names must not be handled as the enumeration.
    const uint32_t kind = cmsGetDeviceClass(h);
    const uint32_t space = cmsGetColorSpace(h);
    cmsCloseProfile(h);
    // Device profiles must be RGB, since evaluation runs three-channel rows on both sides. An
    // abstract profile is accepted by its class alone.
    bool usable = kind == cmsSigAbstractClass ||
                  ((kind == cmsSigInputClass || kind == cmsSigDisplayClass ||
                    kind == cmsSigOutputClass || kind == cmsSigColorSpaceClass) &&
                   space == cmsSigRgbData);
    if (!usable)
        return kSpErrBadProfile;
    // The cast to the enumeration comes after the check, when kind is known to equal one of its
    // named values.
    auto* p = new SpProfileRec{std::move(bytes), cmsProfileClassSignature(kind), space};
    Track(p);
    *out = p;
    return kSpOk;
}

// Every depth other than 16 is taken as 8, so LayoutOk must have accepted the layout first, as
// SpEvaluate sees to.
cmsUInt32Number FormatOf(const SpPixelLayout& l) {
    if (l.bitsPerSample == 16)
        return l.bgr ? TYPE_BGR_16 : TYPE_RGB_16;
    return l.bgr ? TYPE_BGR_8 : TYPE_RGB_8;
}

bool LayoutOk(const SpPixelLayout* l) {
    if (!l || !l->data || l->width <= 0 || l->height <= 0)
        return false;
    if (l->bitsPerSample != 8 && l->bitsPerSample != 16)
        return false;
    // A row has to hold its samples and may have padding after them: 100 pixels at 16 bits need
    // 100 * 3 * 2 = 600 bytes. A negative rowBytes fails here too; upside-down rows are expressed
    // with bottomUp.
    return l->rowBytes >= l->width * 3 * (l->bitsPerSample / 8);
}

// Multi-profile transforms by what they combine (each part's profile bytes and selector) and
// their pixel formats. A development combines the same kept profiles anew each time, and
// building the transform (the whole chain sampled on a fine grid) costs more than evaluating a
// thumbnail; the entries hold the bytes they were made from, so a key never names other bytes.
class BuiltTransforms {
  public:
    using Key =
        std::tuple<std::vector<std::pair<const void*, int32_t>>, cmsUInt32Number, cmsUInt32Number>;
    // Identity is the address of the bytes, not their content: one file loaded twice gives two
    // keys, while transforms got again from one loaded profile share a key. The kind is left out
    // because it follows from the bytes.
    static Key KeyOf(const SpXformRec& x, cmsUInt32Number in, cmsUInt32Number out) {
        Key key{{}, in, out};
        for (const Part& part : x.parts)
            std::get<0>(key).emplace_back(part.bytes.get(), part.selector);
        return key;
    }
    Transform Find(const Key& key) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = built_.find(key);
        if (it == built_.end())
            return nullptr;
        // Stamps the entry as the latest used, which is what Add goes by when it picks one to
        // drop.
        it->second.used = ++uses_;
        return it->second.transform;
    }
    // Two threads that both missed the same key may each build and add. The later one replaces the
    // entry, both count in made_, and the earlier transform lives on with whoever holds it.
    void Add(const Key& key, const SpXformRec& x, Transform t) {
        std::lock_guard<std::mutex> hold(lock_);
        ++made_;
        // Room is made before the insertion, so the map never exceeds kMost entries. The one
        // dropped has the lowest stamp, that is, the longest time without use.
        if (built_.size() >= kMost) {
            auto oldest = std::min_element(built_.begin(), built_.end(), [](auto& a, auto& b) {
                return a.second.used < b.second.used;
            });
            built_.erase(oldest);
        }
        Entry& e = built_[key];
        e.transform = std::move(t);
        e.used = ++uses_;
        e.bytes.clear();
        for (const Part& part : x.parts) e.bytes.push_back(part.bytes);
    }

  private:
    static constexpr size_t kMost = 16;
    struct Entry {
        std::vector<std::shared_ptr<const std::vector<uint8_t>>> bytes;
        Transform transform;
        uint64_t used = 0;
    };
    std::mutex lock_;
    std::map<Key, Entry> built_;
    // A counter used as a clock: it grows with each hit and each addition, so no two entries carry
    // the same stamp.
    uint64_t uses_ = 0;
    // Counts builds, not entries, so it does not fall when an entry is dropped.
    int32_t made_ = 0;

  public:
    int32_t made() {
        std::lock_guard<std::mutex> hold(lock_);
        return made_;
    }
};
constinit sim::KeptState<BuiltTransforms> theBuilt;

__attribute__((destructor)) void UnloadBuilt() {
    theBuilt.Unload();
}

// Looks in the handle's own cache, then in the shared one, and builds only when both miss.
// cacheLock is held throughout, so simultaneous evaluations of one handle build once and the
// others wait. Lock order is cacheLock, then the lock inside BuiltTransforms, which never takes a
// cacheLock. A failed build returns null and is not remembered, so the next call tries again.
Transform TransformFor(SpXformRec* x, cmsUInt32Number in, cmsUInt32Number out) {
    std::lock_guard<std::mutex> hold(x->cacheLock);
    auto formats = std::make_pair(in, out);
    if (auto it = x->cache.find(formats); it != x->cache.end())
        return it->second;
    BuiltTransforms& built = theBuilt.Get();
    const BuiltTransforms::Key key = BuiltTransforms::KeyOf(*x, in, out);
    if (Transform t = built.Find(key))
        return x->cache[formats] = t;
    std::vector<cmsHPROFILE> handles;
    // A profile that fails to open is stored as null, which keeps the order of the chain and lets
    // one search afterwards detect any failure.
    for (const Part& part : x->parts)
        handles.push_back(cmsOpenProfileFromMem(part.bytes->data(),
                                                static_cast<cmsUInt32Number>(part.bytes->size())));
    cmsHTRANSFORM made = nullptr;
    bool opened = std::find(handles.begin(), handles.end(), nullptr) == handles.end();
    // The finer grid: on the default one, dark channels of saturated colours come out several
    // levels off once the camera's colour differs from the output's.
    if (opened)
        made = cmsCreateMultiprofileTransform(
            handles.data(), static_cast<cmsUInt32Number>(handles.size()), in, out,
            INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
    // The handles are closed whether or not the build succeeded. A finished LittleCMS transform no
    // longer needs the profiles it was made from.
    for (cmsHPROFILE h : handles)
        if (h)
            cmsCloseProfile(h);
    if (!made)
        return nullptr;
    // The deleter runs when the last holder lets go: a handle's cache, the shared cache or an
    // evaluation still in progress.
    Transform t(made, [](void* p) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p)); });
    built.Add(key, *x, t);
    return x->cache[formats] = t;
}

struct BuiltinText {
    SpStatus status;
    const char* text;
};
// A status without a row here, such as kSpOk, makes SpGetErrorText answer kSpErrUnknownStatus
// unless a test has given it a text.
constexpr BuiltinText kBuiltinTexts[] = {
    {kSpErrNotInitialized, "The caller is not registered with the colour library"},
    {kSpErrBadArgument, "A required argument is missing or out of range"},
    {kSpErrProfileNotFound, "Profile file not found"},
    {kSpErrBadProfile, "The file is not an RGB or abstract ICC profile"},
    {kSpErrBadSelector, "The profile has no transform for this selector"},
    {kSpErrBadSequence, "The transforms do not combine: an input, abstract ones, an output"},
    {kSpErrBadLayout, "Unsupported pixel layout"},
    {kSpErrThread, "The calling thread did not call SpInitThread"},
    {kSpErrBufferTooSmall, "The buffer is too small for the text"},
    {kSpErrNoMemory, "Out of memory"},
    {kSpErrEvaluate, "The transform could not be evaluated"},
    {kSpErrNotRegularFile, "The profile is not a regular file"},
    {kSpErrProfileTooLarge, "The profile is larger than 8 MiB"},
    {kSpErrInternal, "The colour library failed inside itself"},
};

}  // namespace

extern "C" {

// The Sp entry points share this shape: Fault comes before the argument checks, so even a call
// with bad arguments is counted and can be made to fail. The function-level try also covers the
// bad_alloc that Fault may throw, since no exception may cross the C interface.
SpStatus SpInitialize(SpCallerId* callerId, void*, void*) try {
    if (SpStatus f = sim::Fault("SpInitialize"))
        return f;
    if (!callerId)
        return kSpErrBadArgument;
    auto* c = new Caller;
    State& s = theState.Get();
    // Both sets are filled under one hold of the lock. Track can't be called from here on, as it
    // takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(s.lock);
    s.live.insert(c);
    *callerId = reinterpret_cast<SpCallerId>(c);
    s.callers.insert(*callerId);
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpTerminate(SpCallerId* callerId) try {
    if (SpStatus f = sim::Fault("SpTerminate"))
        return f;
    if (!callerId)
        return kSpErrBadArgument;
    {
        State& s = theState.Get();
        std::lock_guard<std::mutex> hold(s.lock);
        // The erase decides who may delete: a second SpTerminate with a copy of the id finds
        // nothing and returns before the delete. Profiles and transforms are not tied to the
        // caller and stay alive until they are freed themselves.
        if (s.callers.erase(*callerId) == 0)
            return kSpErrNotInitialized;
        s.live.erase(reinterpret_cast<const void*>(*callerId));
    }
    delete reinterpret_cast<Caller*>(*callerId);
    *callerId = 0;
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpInitThread(SpCallerId callerId, void*, void*) try {
    if (SpStatus f = sim::Fault("SpInitThread"))
        return f;
    State& s = theState.Get();
    const uint64_t thread = ThisThread();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.callers.count(callerId) == 0)
        return kSpErrNotInitialized;
    // A new entry starts at 0 and becomes 1. Calls nest: two SpInitThread calls need two
    // SpTermThread calls before the thread counts as finished.
    ++s.depths[{thread, callerId}];
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpTermThread(SpCallerId callerId) try {
    if (SpStatus f = sim::Fault("SpTermThread"))
        return f;
    State& s = theState.Get();
    const uint64_t thread = ThisThread();
    std::lock_guard<std::mutex> hold(s.lock);
    // Goes by the depth alone, not by the registered callers, so a thread can still unwind after
    // SpTerminate.
    auto it = s.depths.find({thread, callerId});
    if (it == s.depths.end())
        return kSpErrThread;
    // The entry has to go at zero, because ThreadReady takes the mere presence of one as a sign
    // that the thread is ready.
    if (--it->second == 0)
        s.depths.erase(it);
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpProfileLoadProfile(SpCallerId callerId, const char* name, void*, SpProfile* out) try {
    if (SpStatus f = sim::Fault("SpProfileLoadProfile"))
        return f;
    if (!out || !name || !*name)
        return kSpErrBadArgument;
    *out = nullptr;
    // Asks for this very caller's depth. The transform functions receive no caller id and settle
    // for ThreadReady, which accepts any caller.
    if (InitDepth(callerId) == 0)
        return kSpErrThread;
    // Profile names come from picture files (the camera model is part of them): they name a
    // file in the profile folders and nothing else.
    std::string n = name;
    // Refused before any folder is searched: "../x.pf" is answered as not found without touching
    // the disk.
    if (n.find('/') != std::string::npos || n == "." || n == "..")
        return kSpErrProfileNotFound;
    for (const fs::path& folder : ProfileFolders()) {
        // Through the regular-file opener: a FIFO there would block every load for good, and
        // a link to a device would be read without end.
        brx::RegularFile file;
        if (!file.Open((folder / n).c_str())) {
            // Something of the right name that is not a regular file ends the search, while other
            // failures to open move on to the next folder. The first file that opens is final as
            // well: if it is too large or not usable, later folders are not tried.
            if (errno == EINVAL)
                return kSpErrNotRegularFile;
            continue;  // not in this folder
        }
        if (!brx::SizeWithin(file, kSpMaxProfileBytes))
            return kSpErrProfileTooLarge;
        auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(file.Size()));
        size_t got = 0;
        if (!brx::ReadUpTo(file, 0, bytes->data(), bytes->size(), got))
            return kSpErrBadProfile;
        // The read may deliver less than the size announced, for instance when the file shrank
        // meanwhile. Without the trim, the zeros left at the end would pass for profile data.
        bytes->resize(got);
        return OpenProfileBytes(std::move(bytes), out);
    }
    return kSpErrProfileNotFound;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpProfileLoadFromBuffer(SpCallerId callerId, const void* bytes, uint32_t size,
                                 SpProfile* out) try {
    if (SpStatus f = sim::Fault("SpProfileLoadFromBuffer"))
        return f;
    if (!out || !bytes || size == 0)
        return kSpErrBadArgument;
    *out = nullptr;
    if (InitDepth(callerId) == 0)
        return kSpErrThread;
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The bytes are copied, so the buffer may be released as soon as the call returns.
    return OpenProfileBytes(std::make_shared<std::vector<uint8_t>>(b, b + size), out);
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpXformGet(SpProfile profile, int32_t, int32_t selector, SpXform* out) try {
    if (SpStatus f = sim::Fault("SpXformGet"))
        return f;
    if (!out || !profile || !Live(profile))
        return kSpErrBadArgument;
    *out = nullptr;
    if (!ThreadReady())
        return kSpErrThread;
    if (selector != kSpSelectorInput && selector != kSpSelectorOutput)
        return kSpErrBadSelector;
    // An abstract profile has a single direction here, reached through the input selector; the
    // sequence check in SpCombineXforms relies on that.
    if (profile->kind == cmsSigAbstractClass && selector != kSpSelectorInput)
        return kSpErrBadSelector;
    auto* x = new SpXformRec;
    x->parts.push_back({profile->bytes, profile->kind, selector});
    Track(x);
    *out = x;
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpCombineXforms(int32_t count, const SpXform* xforms, SpXform* out, int32_t* failedIndex,
                         void*, void*) try {
    if (SpStatus f = sim::Fault("SpCombineXforms"))
        return f;
    if (!out || !xforms || count < 2 || count > 16)
        return kSpErrBadArgument;
    *out = nullptr;
    if (!ThreadReady())
        return kSpErrThread;
    std::vector<Part> parts;
    for (int32_t i = 0; i < count; ++i) {
        // Each handle is checked before its parts are read, and failedIndex names the first bad
        // one.
        if (!xforms[i] || !Live(xforms[i])) {
            if (failedIndex)
                *failedIndex = i;
            return kSpErrBadArgument;
        }
        // Combined transforms are flattened, so one can be combined again where the sequence
        // allows: a camera input plus a transform already made of look and output gives camera,
        // look, output.
        for (const Part& p : xforms[i]->parts) parts.push_back(p);
    }
    // An input direction first, abstract profiles between, an output direction last.
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // There are at least two parts, as count is at least 2 and each transform has one or more,
        // so the first is never also the last. Input, abstract, output passes; input, input,
        // output fails at index 1, because the middle part is a device profile.
        bool ok = i == 0 ? p.selector == kSpSelectorInput
                  : i + 1 == parts.size()
                      ? p.selector == kSpSelectorOutput && p.kind != cmsSigAbstractClass
                      : p.kind == cmsSigAbstractClass;
        if (!ok) {
            if (failedIndex)
                *failedIndex = static_cast<int32_t>(i);
            return kSpErrBadSequence;
        }
    }
    // Only the list of parts is made here. LittleCMS builds the chain at the first evaluation, so
    // profiles it can't connect show up there as kSpErrEvaluate.
    auto* x = new SpXformRec;
    x->parts = std::move(parts);
    Track(x);
    *out = x;
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpEvaluate(SpXform xform, const SpPixelLayout* source, const SpPixelLayout* destination,
                    void*, void*) try {
    if (SpStatus f = sim::Fault("SpEvaluate"))
        return f;
    if (!xform || !Live(xform))
        return kSpErrBadArgument;
    if (!ThreadReady())
        return kSpErrThread;
    // A transform straight from SpXformGet is one direction with the connection space at its other
    // end; it has to be combined before it can run on pixels.
    if (xform->parts.size() < 2)
        return kSpErrBadSequence;
    if (!LayoutOk(source) || !LayoutOk(destination) || source->width != destination->width ||
        source->height != destination->height)
        return kSpErrBadLayout;
    // This reference keeps the transform alive until the workers are joined, even if the shared
    // cache drops its entry meanwhile.
    const Transform kept = TransformFor(xform, FormatOf(*source), FormatOf(*destination));
    if (!kept)
        return kSpErrEvaluate;
    cmsHTRANSFORM t = static_cast<cmsHTRANSFORM>(kept.get());
    // Bands of rows on every core: LittleCMS keeps each call's cache to itself, so one
    // transform serves all threads.
    const int h = source->height;
    // y counts picture rows from the top, and each side turns it into its own row in memory. With
    // h = 4, a bottom-up source and a top-down destination, y = 0 reads memory row 3 and writes
    // row 0.
    auto rows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            int sy = source->bottomUp ? h - 1 - y : y;
            int dy = destination->bottomUp ? h - 1 - y : y;
            // The offset is computed in size_t, as row times rowBytes can exceed 32 bits: 40000
            // rows of 60000 bytes are 2.4 billion.
            const auto* in = static_cast<const uint8_t*>(source->data) +
                             static_cast<size_t>(sy) * source->rowBytes;
            auto* outRow = static_cast<uint8_t*>(destination->data) +
                           static_cast<size_t>(dy) * destination->rowBytes;
            cmsDoTransform(t, in, outRow, static_cast<cmsUInt32Number>(source->width));
        }
    };
    constexpr int64_t kPixelsPerBand = 1 << 18;
    const int64_t pixels = int64_t(source->width) * h;
    // A band is worth a thread from 262144 pixels up. 640 x 480 is 307200 pixels, hence one band
    // and no extra thread; 3000 x 2000 would allow 22, cut to 16 or to the number of cores.
    // hardware_concurrency may answer 0, which counts as 1, and there are never more bands than
    // rows.
    const int bands = static_cast<int>(
        std::min<int64_t>({int64_t(std::max(1u, std::thread::hardware_concurrency())), int64_t(16),
                           int64_t(h), std::max<int64_t>(1, pixels / kPixelsPerBand)}));
    std::vector<std::thread> workers;
    int from = 0;
    for (int b = 1; b < bands; ++b) {
        // Multiplying before dividing spreads the remainder: 10 rows in 4 bands split at 2, 5 and
        // 7, and the calling thread takes the last three.
        const int to = int(int64_t(h) * b / bands);
        try {
            workers.emplace_back(rows, from, to);
        } catch (const std::system_error&) {
            break;  // no more threads: this one does the rest
        }
        // Moves on only once the thread has started, so the rows of a thread that could not be
        // created stay with the calling thread.
        from = to;
    }
    rows(from, h);
    // The workers use this call's local variables by reference, so none may outlive it.
    for (auto& w : workers) w.join();
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpProfileFree(SpProfile* profile) try {
    if (SpStatus f = sim::Fault("SpProfileFree"))
        return f;
    if (!profile || !*profile || !Untrack(*profile))
        return kSpErrBadArgument;
    delete *profile;
    *profile = nullptr;
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpXformFree(SpXform* xform) try {
    if (SpStatus f = sim::Fault("SpXformFree"))
        return f;
    if (!xform || !*xform || !Untrack(*xform))
        return kSpErrBadArgument;
    // The built transform may live on in the shared cache, where a new combination of the same
    // loaded profiles finds it.
    delete *xform;
    *xform = nullptr;
    return kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

SpStatus SpGetErrorText(SpStatus status, int32_t bufferSize, char* buffer) try {
    if (SpStatus f = sim::Fault("SpGetErrorText"))
        return f;
    if (!buffer || bufferSize <= 0)
        return kSpErrBadArgument;
    // Leaves an empty string in the buffer when the status turns out to have no text.
    buffer[0] = 0;
    std::string text = sim::ErrorText(status);
    if (text.empty()) {
        auto it = std::find_if(std::begin(kBuiltinTexts), std::end(kBuiltinTexts),
                               [status](const BuiltinText& t) { return t.status == status; });
        if (it == std::end(kBuiltinTexts))
            return kSpErrUnknownStatus;
        text = it->text;
    }
    // One byte is reserved for the terminator. "Out of memory" has 13 characters: a buffer of 14
    // takes it whole, one of 8 gets the first 7 and the answer kSpErrBufferTooSmall.
    size_t n = std::min(text.size(), static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n < text.size() ? kSpErrBufferTooSmall : kSpOk;
}
SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)

int32_t sim_sprof_live_objects(void) try {
    State& s = theState.Get();
    std::lock_guard<std::mutex> hold(s.lock);
    // Callers count as well as profiles and transforms; entries of the shared transform cache do
    // not.
    return static_cast<int32_t>(s.live.size());
}
SIM_CATCH_ALL(int32_t{-1})

int32_t sim_sprof_transforms_built(void) try { return theBuilt.Get().made(); }
SIM_CATCH_ALL(int32_t{-1})

}  // extern "C"
