/*
 * Loads the colour-management library at run time, looks up its entry points and opens one session
 * with it, which the destructor ends. status_ carries the outcome: it stays kNotLoaded when
 * binding throws, and otherwise holds the result of SpInitialize and later of SpInitThread.
 * BeginCall goes on only while it is 0. A load failure is kept as text, which StatusText puts into
 * its message.
 */
#include "color/color_library.h"

#include "brx/error.h"

namespace lumora {
namespace {

class CountedColorLibrary final : public ColorLibrary {
  public:
    uint32_t AddRef() override { return uint32_t(++count_); }
    uint32_t Release() override {
        // Copied to n because count_ no longer exists after delete this.
        int32_t n = --count_;
        if (n == 0)
            delete this;
        return uint32_t(n);
    }

  private:
    int32_t count_ = 0;
};

}  // namespace

ColorLibrary::ColorLibrary() {
    try {
        brx::TempErrorPrefix prefix("Loading 'sprof32.dll' failed: ");
        try {
            Bind();
        } catch (const brx::ErrorX&) {
            throw;
        } catch (...) {
            // Read inside the inner handler because the prefix object is destroyed before the
            // outer one runs.
            loadError_ = brx::GetErrorPrefix();
            loadError_ << "Unknown Error.";
        }
    } catch (const brx::ErrorX& e) {
        loadError_ = e.message();
    }
}

void ColorLibrary::Bind() {
    module_ = std::make_unique<brx::VendorLibrary>("sprof32.dll",
                                                   reinterpret_cast<const void*>(&NewColorLibrary));
    if (!module_->LoadedQ())
        brx::ThrowError(module_->lib().LoadError().view());
    // The lookup order of the original binding; the first missing name stops it.
    if (!module_->Bind({{"SpProfileLoadProfile", SpProfileLoadProfile_},
                        {"SpProfileLoadFromBuffer", SpProfileLoadFromBuffer_},
                        {"SpXformGet", SpXformGet_},
                        {"SpCombineXforms", SpCombineXforms_},
                        {"SpEvaluate", SpEvaluate_},
                        {"SpProfileFree", SpProfileFree_},
                        {"SpXformFree", SpXformFree_},
                        {"SpGetErrorText", SpGetErrorText_},
                        {"SpInitThread", SpInitThread_},
                        {"SpTermThread", SpTermThread_},
                        {"SpInitialize", SpInitialize_},
                        {"SpTerminate", SpTerminate_}}))
        brx::ThrowError(std::string("Function not found: ") + module_->missing().str());
    // Reached only with all names bound, so from here on a nonzero status is the library's own.
    status_ = SpInitialize_(&callerId_, nullptr, nullptr);
}

ColorLibrary::~ColorLibrary() {
    // The session must end before module_ is released, since SpTerminate_ points into that
    // library.
    if (SpTerminate_ && callerId_ != 0)
        SpTerminate_(&callerId_);
    module_.reset();
}

bool ColorLibrary::BeginCall() {
    // A failed SpInitThread stays in status_, so later calls answer false without trying again.
    if (status_ == color_status::kOk)
        status_ = SpInitThread_(callerId_, nullptr, nullptr);
    return status_ == color_status::kOk;
}

brx::cstring ColorLibrary::ErrorText(int32_t status) {
    brx::cstring text;
    bool haveText = false;
    if (SpGetErrorText_) {
        bool cut = true;
        // Sizes double from 10 to 5120. A text that fills its buffer may be cut: 10 characters at
        // size 10 are fetched again at 20, where 10 < 20 proves the text whole. If no size proves
        // enough, the last text gets " ...".
        for (int32_t size = 10; size < 10000; size *= 2) {
            // One byte more than the library is told, so that a text filling the buffer ends.
            std::unique_ptr<char[]> buffer(new char[size + 1]());
            int32_t r = SpGetErrorText_(status, size, buffer.get());
            text = buffer.get();
            haveText = true;
            if (r == kSpErrBufferTooSmall)
                continue;
            if (r != 0) {
                text.Flush();
                haveText = false;
                cut = false;
                break;
            }
            if (int32_t(text.length()) < size) {
                cut = false;
                break;
            }
        }
        if (haveText && cut)
            text << " ...";
    }
    if (!haveText || text.empty()) {
        text = "Error #";
        text << int(status);
    }
    return text;
}

brx::cstring ColorLibrary::StatusText(int32_t status) {
    if (status == color_status::kOk)
        return {};
    brx::cstring text("Color Management: ");
    if (status == color_status::kNotLoaded)
        text << (loadError_.empty() ? brx::cstring("Libarary load failed") : loadError_);
    else
        text << ErrorText(status);
    return text;
}

ColorLibrary* NewColorLibrary() {
    ColorLibrary* lib = new CountedColorLibrary;
    // The count starts at 0, so this makes the caller's reference.
    lib->AddRef();
    return lib;
}

}  // namespace lumora
