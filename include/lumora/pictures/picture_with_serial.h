// A picture whose camera serial number the host gives, for photos that carry none (many
// cameras keep theirs nowhere a reader finds): hand it to the calibration manager in place
// of the picture. It lives on the caller's stack, as StringSink does, and must not outlive
// the picture; every other answer is the picture's own.
#pragma once

#include <cstring>
#include <string>

#include <lumora/frame/com.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

class PictureWithSerial final : public IPictureFile {
  public:
    // `serial` answers only where the picture has no serial number of its own, unless
    // `replace` is set.
    PictureWithSerial(IUnknown* picture, std::string serial, bool replace = false)
        : picture_(picture), serial_(std::move(serial)), replace_(replace) {
        void* p = nullptr;
        if (picture_ && picture_->QueryInterface(IPictureFile::IID, &p) == S_OK)
            file_ = static_cast<IPictureFile*>(p);
    }
    ~PictureWithSerial() {
        if (file_)
            file_->Release();
    }
    PictureWithSerial(const PictureWithSerial&) = delete;
    PictureWithSerial& operator=(const PictureWithSerial&) = delete;

    // The file part is this object; anything else (exposure data, settings) the picture's.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::IID || iid == IPictureFile::IID) {
            *out = static_cast<IPictureFile*>(this);
            return S_OK;
        }
        if (!picture_) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return picture_->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    HRESULT IsFlag3() override { return file_ ? file_->IsFlag3() : E_UNEXPECTED; }
    HRESULT SetFlag3(bool on) override { return file_ ? file_->SetFlag3(on) : E_UNEXPECTED; }
    HRESULT IsFlag2() override { return file_ ? file_->IsFlag2() : E_UNEXPECTED; }
    HRESULT SetFlag2(bool on) override { return file_ ? file_->SetFlag2(on) : E_UNEXPECTED; }
    HRESULT IsFlag1() override { return file_ ? file_->IsFlag1() : E_UNEXPECTED; }
    HRESULT SetFlag1(bool on) override { return file_ ? file_->SetFlag1(on) : E_UNEXPECTED; }
    HRESULT GetPath(IStringSink* sink) override {
        return file_ ? file_->GetPath(sink) : E_UNEXPECTED;
    }
    HRESULT GetName(IStringSink* sink) override {
        return file_ ? file_->GetName(sink) : E_UNEXPECTED;
    }
    HRESULT GetSerialNumber(IStringSink* sink) override {
        if (!sink)
            return E_POINTER;
        if (!replace_ && file_) {
            const HRESULT hr = file_->GetSerialNumber(sink);
            if (hr != S_OK || sink->GetLength() > 0)
                return hr;
        }
        return sink->SetN(serial_.data(), int32_t(serial_.size()));
    }
    HRESULT GetModel(IStringSink* sink) override {
        return file_ ? file_->GetModel(sink) : E_UNEXPECTED;
    }
    HRESULT GetDate(uint32_t* out) override { return file_ ? file_->GetDate(out) : E_UNEXPECTED; }
    HRESULT GetFileBytes(IByteBuffer** out) override {
        return file_ ? file_->GetFileBytes(out) : E_UNEXPECTED;
    }

  private:
    IUnknown* picture_;
    IPictureFile* file_ = nullptr;
    std::string serial_;
    bool replace_;
};

}  // namespace lumora
