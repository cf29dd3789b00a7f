// A picture with fixed answers (name, path, date, serial number, model), for list and model
// suites that need pictures without files. WithoutFile() makes one that answers IPicture only.
#pragma once

#include <cstdint>
#include <string>

#include <lumora/pictures/picture_interfaces.h>

namespace lumora::test {

struct FakePictureData {
    std::string name;
    uint32_t date = 0;
    std::string serial;
    std::string model;
    std::string path;  // empty: "/fake/" + name
};

// A new fake with one reference.
IPicture* NewFakePicture(const FakePictureData& data);
// A new picture without an IPictureFile view, with one reference.
IPicture* NewPictureWithoutFile();

}  // namespace lumora::test
