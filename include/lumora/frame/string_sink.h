// The caller-side IStringSink: made on the caller's stack around one brx::cstring.
//
//   brx::cstring ext;
//   format->GetExtension(lumora::StringSink(ext));
#pragma once

#include <lumora/frame/com.h>
#include "brx/cstring.h"

namespace lumora {

class StringSink final : public IStringSink {
  public:
    explicit StringSink(brx::cstring& target) : target_(&target) {}

    // Never called: the sink is not reference-counted and serves no interfaces.
    HRESULT QueryInterface(const GUID&, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    // A null text or a length below 1 makes the target empty.
    HRESULT SetN(const char* text, int32_t length) override {
        if (!text || length <= 0)
            target_->Flush();
        else
            target_->Set(text, size_t(length));
        return S_OK;
    }
    HRESULT Set(const char* text) override {
        target_->Set(text);
        return S_OK;
    }
    int32_t GetLength() override { return int32_t(target_->length()); }
    const char* GetBuffer() override { return target_->c_str(); }

    operator IStringSink*() { return this; }

  private:
    brx::cstring* target_;
};

// Hands a string out through a sink; a null sink is refused.
inline HRESULT SetString(IStringSink* sink, std::string_view text) {
    if (!sink)
        return E_POINTER;
    return sink->SetN(text.data(), int32_t(text.size()));
}

}  // namespace lumora
