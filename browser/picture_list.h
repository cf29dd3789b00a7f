// PictureList, the implementation of IPictureList.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/int_array.h>
#include "brx/cstring.h"
#include "frame/interface_array.h"
#include "frame/object.h"

namespace lumora {

// Takes no lock of its own, so callers sharing a list between threads must serialise their calls.
// An index is just a position in items_: after a sort or a removal it may name another picture.
class PictureList final : public Object<PictureList, IPictureList> {
  public:
    HRESULT SetProgressTarget(WindowHandle window, uint32_t message) override;
    HRESULT GetCount(int32_t* out) override;
    HRESULT GetName(int32_t index, IStringSink* sink) override;
    HRESULT GetDate(int32_t index, uint32_t* out) override;
    HRESULT GetSerialNumber(int32_t index, IStringSink* sink) override;
    HRESULT GetModel(int32_t index, IStringSink* sink) override;
    HRESULT GetPath(int32_t index, IStringSink* sink) override;
    HRESULT Clear() override;
    HRESULT Add(IPicture* picture) override;
    HRESULT GetItem(int32_t index, IPicture** out) override;
    HRESULT RemoveItems(const IntArray* indices) override;
    // A non-null stop event is polled during the walk. A null format lets each file's extension
    // choose.
    HRESULT Build(const char* pattern, IPictureFormat* format, bool load, Event* stop,
                  bool noMerge) override;
    HRESULT GetAdded(IntArray* out) override;
    HRESULT GetMissing(IntArray* out) override;
    HRESULT IsSelected(int32_t index) override;
    HRESULT SetSelected(int32_t index, bool on) override;
    HRESULT IsMarked(int32_t index) override;
    HRESULT SetMarked(int32_t index, bool on) override;
    HRESULT SortByName(bool ascending) override;
    HRESULT SortByDate(bool ascending) override;
    HRESULT SortBySerialNumber(bool ascending) override;

    // Files seen by the last counting pass, over all walked folders.
    uint32_t total() const { return total_; }
    uint32_t done() const { return done_; }

  private:
    struct BuildState;
    enum class SortKey { Name, Date, SerialNumber };

    // Calls op on the item's IPictureFile after the common checks.
    template <class Op>
    HRESULT WithFile(int32_t index, Op op);
    // One walk of a folder pattern; false when the stop event ended it.
    bool Walk(const brx::cstring& pattern, BuildState& state);
    // May throw while gathering keys; the order in items_ is written only after that.
    void Sort(SortKey key, bool ascending);

    uint32_t total_ = 0;
    uint32_t done_ = 0;
    // Borrowed; receives progressMessage_ with done_ and total_ as its two parameters.
    WindowHandle progressWindow_ = nullptr;
    uint32_t progressMessage_ = 0;
    // Owns one reference per item.
    InterfaceArray<IPicture> items_;
    // Indices from the last Build, cleared when the next one starts, including a mere counting
    // pass.
    IntArray added_;
    IntArray missing_;
};

// A new, empty list with one reference.
IPictureList* NewPictureList();

}  // namespace lumora
