// Small helpers the picture suites share: a held picture reference and format opening.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"

namespace lumora::test {

// Holds one reference; releases it at the end of the scope.
template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    explicit Ref(I* q) : p(q) {}
    ~Ref() {
        if (p)
            p->Release();
    }
    Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    I* operator->() const { return p; }
    I** out() { return &p; }
    explicit operator bool() const { return p != nullptr; }
};

inline Ref<IPictureFile> FileOf(IPicture* picture) {
    Ref<IPictureFile> file;
    EXPECT_EQ(picture->QueryInterface(IPictureFile::IID, reinterpret_cast<void**>(file.out())),
              S_OK);
    return file;
}

inline std::string Text(IPicture* picture, HRESULT (IPictureFile::*get)(IStringSink*)) {
    Ref<IPictureFile> file = FileOf(picture);
    brx::cstring s;
    EXPECT_EQ((file.p->*get)(StringSink(s)), S_OK);
    return s.str();
}

}  // namespace lumora::test
