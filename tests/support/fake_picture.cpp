/*
 * Two pictures without pixels for code that needs only a picture's description. One also offers
 * the file interface, answering from its own copy of the given data and from flags that can be
 * switched; the other implements the picture interface alone, for the case where there is no file
 * behind it.
 */
#include "support/fake_picture.h"

#include <lumora/frame/string_sink.h>
#include "frame/object.h"

namespace lumora::test {
namespace {

class FakePicture final : public Object<FakePicture, IPicture, IPictureFile> {
  public:
    // Only an empty path is filled in: the name "a.jpg" gives "/fake/a.jpg".
    explicit FakePicture(const FakePictureData& d) : d_(d) {
        if (d_.path.empty())
            d_.path = "/fake/" + d_.name;
    }
    HRESULT GetGeometry(uint32_t* out) override {
        if (!out)
            return E_POINTER;
        // The caller's array must have room for three values.
        out[0] = out[1] = out[2] = 0;
        return S_OK;
    }
    HRESULT GetImage(ImageDesc*, IImageSink*) override { return E_NOTIMPL; }
    HRESULT GetImage16(ImageDesc*, IImageSink*, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    // S_FALSE is a success code, so a missing thumbnail reads as "none" and not as an error,
    // unlike the image calls above.
    HRESULT GetThumbnail(ImageDesc*, IImageSink*) override { return S_FALSE; }
    HRESULT FreeThumbnail() override { return S_OK; }

    // Both answers pass SUCCEEDED, so a caller has to compare with S_OK to learn the state of a
    // flag.
    HRESULT IsFlag3() override { return flags_[3] ? S_OK : S_FALSE; }
    HRESULT SetFlag3(bool on) override { return Set(3, on); }
    HRESULT IsFlag2() override { return flags_[2] ? S_OK : S_FALSE; }
    HRESULT SetFlag2(bool on) override { return Set(2, on); }
    HRESULT IsFlag1() override { return flags_[1] ? S_OK : S_FALSE; }
    HRESULT SetFlag1(bool on) override { return Set(1, on); }
    HRESULT GetPath(IStringSink* s) override { return SetString(s, d_.path); }
    HRESULT GetName(IStringSink* s) override { return SetString(s, d_.name); }
    HRESULT GetSerialNumber(IStringSink* s) override { return SetString(s, d_.serial); }
    HRESULT GetModel(IStringSink* s) override { return SetString(s, d_.model); }
    HRESULT GetDate(uint32_t* out) override {
        if (!out)
            return E_POINTER;
        *out = d_.date;
        return S_OK;
    }
    // Reports no bytes with S_FALSE and a null buffer; a null `out` is accepted here, whereas
    // GetDate answers E_POINTER.
    HRESULT GetFileBytes(IByteBuffer** out) override {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }

  private:
    // Returns the new state as the Is methods would: switching a flag off gives S_FALSE, which
    // does not mean that the call failed.
    HRESULT Set(int i, bool on) {
        flags_[i] = on;
        return on ? S_OK : S_FALSE;
    }
    FakePictureData d_;
    // Indexed by the number in the method names; flag 3 starts set, the others clear.
    bool flags_[4] = {false, false, false, true};
};

class BarePicture final : public Object<BarePicture, IPicture> {
  public:
    HRESULT GetGeometry(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetImage(ImageDesc*, IImageSink*) override { return E_NOTIMPL; }
    HRESULT GetImage16(ImageDesc*, IImageSink*, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetThumbnail(ImageDesc*, IImageSink*) override { return S_FALSE; }
    HRESULT FreeThumbnail() override { return S_OK; }
};

}  // namespace

IPicture* NewFakePicture(const FakePictureData& data) {
    return MakeObject<FakePicture>(data);
}
IPicture* NewPictureWithoutFile() {
    return MakeObject<BarePicture>();
}

}  // namespace lumora::test
