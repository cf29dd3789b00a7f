// A picture object that reports a camera (model, serial number) and, when given, the focal
// length the camera recorded, as DCS315 raw pictures do through IExposureInfo. Without a
// focal length it answers like a JPEG picture: no IExposureInfo at all.
#pragma once

#include <optional>
#include <string>

#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "frame/object.h"

namespace lumora::test {

class CameraPicture final : public Object<CameraPicture, IPicture, IPictureFile, IExposureInfo> {
  public:
    CameraPicture(std::string model, std::string serial, std::optional<float> focal)
        : model_(std::move(model)), serial_(std::move(serial)), focal_(focal) {}

    // IPicture: no pixels.
    HRESULT GetGeometry(uint32_t* out) override {
        if (!out)
            return E_POINTER;
        out[0] = out[1] = out[2] = 0;
        return S_OK;
    }
    HRESULT GetImage(ImageDesc*, IImageSink*) override { return E_NOTIMPL; }
    HRESULT GetImage16(ImageDesc*, IImageSink*, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetThumbnail(ImageDesc*, IImageSink*) override { return S_FALSE; }
    HRESULT FreeThumbnail() override { return S_OK; }

    // IPictureFile.
    HRESULT IsFlag3() override { return S_OK; }
    HRESULT SetFlag3(bool) override { return S_OK; }
    HRESULT IsFlag2() override { return S_FALSE; }
    HRESULT SetFlag2(bool) override { return S_FALSE; }
    HRESULT IsFlag1() override { return S_FALSE; }
    HRESULT SetFlag1(bool) override { return S_FALSE; }
    HRESULT GetPath(IStringSink* sink) override { return SetString(sink, "/pictures/test.tif"); }
    HRESULT GetName(IStringSink* sink) override { return SetString(sink, "test.tif"); }
    HRESULT GetSerialNumber(IStringSink* sink) override { return SetString(sink, serial_); }
    HRESULT GetModel(IStringSink* sink) override { return SetString(sink, model_); }
    HRESULT GetDate(uint32_t* out) override {
        if (!out)
            return E_POINTER;
        *out = 0;
        return S_OK;
    }
    HRESULT GetFileBytes(IByteBuffer** out) override {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }

    // IExposureInfo: only the focal length is recorded.
    HRESULT GetExtension4(float*) override { return E_FAIL; }
    HRESULT GetExtension5(float*) override { return E_FAIL; }
    HRESULT GetExtension6(uint32_t*, uint32_t*) override { return E_FAIL; }
    HRESULT GetFocalLength(float* out) override {
        if (!out || !focal_)
            return E_FAIL;
        *out = *focal_;
        return S_OK;
    }
    HRESULT GetExtension14(float*) override { return E_FAIL; }

  protected:
    void* FindInterface(const GUID& iid) override {
        if (iid == IExposureInfo::IID && !focal_)
            return nullptr;
        return Object::FindInterface(iid);
    }

  private:
    std::string model_;
    std::string serial_;
    std::optional<float> focal_;
};

}  // namespace lumora::test
