// Small helpers the picture suites share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"

namespace lumora::test {

// The caller gets a reference of its own. A failed query is recorded without ending the test.
inline ComPtr<IPictureFile> FileOf(IPicture* picture) {
    ComPtr<IPictureFile> file;
    EXPECT_EQ(picture->QueryInterface(IPictureFile::IID, reinterpret_cast<void**>(file.Out())),
              S_OK);
    return file;
}

// The member pointer lets one helper read any text getter of this shape, such as GetModel or
// GetSerialNumber; each call must answer S_OK, even for an empty text.
inline std::string Text(IPicture* picture, HRESULT (IPictureFile::*get)(IStringSink*)) {
    ComPtr<IPictureFile> file = FileOf(picture);
    brx::cstring s;
    EXPECT_EQ((file.get()->*get)(StringSink(s)), S_OK);
    return s.str();
}

}  // namespace lumora::test
