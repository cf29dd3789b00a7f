// IPictureList: the ordered list of pictures that the browser shows and that a browse hands
// to its caller. The list has no lock of its own; where the browser's threads share one, the
// browser model's critical section guards it.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include <lumora/frame/window_handle.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora {
class IntArray;
class Event;
}  // namespace lumora

struct IPictureList : IUnknown {
    static constexpr GUID IID = MakeGuid("584ba491-b3ea-11d3-b1dc-0060083a6ed9");

    // Build posts `message` with (done, total) to the window while it loads.
    virtual HRESULT SetProgressTarget(WindowHandle window, uint32_t message) = 0;
    virtual HRESULT GetCount(int32_t* out) = 0;
    // Per item, forwarded to the picture's IPictureFile: E_POINTER for a null out or sink,
    // E_FAIL for an index outside 0..count-1, E_UNEXPECTED when the item has no IPictureFile.
    virtual HRESULT GetName(int32_t index, IStringSink* sink) = 0;
    virtual HRESULT GetDate(int32_t index, uint32_t* out) = 0;
    virtual HRESULT GetSerialNumber(int32_t index, IStringSink* sink) = 0;
    virtual HRESULT GetModel(int32_t index, IStringSink* sink) = 0;
    virtual HRESULT GetPath(int32_t index, IStringSink* sink) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Add(IPicture* picture) = 0;  // with a reference of the list's own
    // A new reference; E_INVALIDARG (and null) for a bad index.
    virtual HRESULT GetItem(int32_t index, IPicture** out) = 0;
    virtual HRESULT RemoveItems(const lumora::IntArray* indices) = 0;
    // Walks `pattern` ("folder/*.*") and then the folders of the folder's redirect table.
    // load false: counts the files. load true: opens each file not yet listed (every file
    // with noMerge) with `format`, or by extension when format is null. E_FAIL when `stop`
    // is signalled; what was added stays.
    virtual HRESULT Build(const char* pattern, IPictureFormat* format, bool load,
                          lumora::Event* stop, bool noMerge) = 0;
    // Indices added by the last Build; indices the last loading Build did not find again.
    virtual HRESULT GetAdded(lumora::IntArray* out) = 0;
    virtual HRESULT GetMissing(lumora::IntArray* out) = 0;
    // The selection flag is the picture's caller flag 1, the mark its caller flag 2.
    virtual HRESULT IsSelected(int32_t index) = 0;
    virtual HRESULT SetSelected(int32_t index, bool on) = 0;
    virtual HRESULT IsMarked(int32_t index) = 0;
    virtual HRESULT SetMarked(int32_t index, bool on) = 0;
    // Case-insensitive names and serial numbers, dates as integers; ascending false puts the
    // largest first.
    virtual HRESULT SortByName(bool ascending) = 0;
    virtual HRESULT SortByDate(bool ascending) = 0;
    virtual HRESULT SortBySerialNumber(bool ascending) = 0;

  protected:
    ~IPictureList() = default;
};
