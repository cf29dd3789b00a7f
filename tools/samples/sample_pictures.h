// Sample pictures of every kind the picture opener tells apart, for the demo and for
// anyone who wants files to try the library on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::samples {

struct SampleFile {
    std::string name;
    std::string kind;  // what the opener should make of it
};

// Writes the samples into folder (created when missing) and lists them.
std::vector<SampleFile> WriteSamplePictures(const std::filesystem::path& folder);

// Uncompressed 24-bit files of a gradient picture.
std::string SampleBmp(int width, int height);
std::string SampleTga(int width, int height);

}  // namespace lumora::samples
