// The camera's settings as PTP device properties: descriptions, current values and the checks of
// a host's new value. Not locked: the camera's mutex guards them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire.h"

namespace ptpip {

struct Property {
    uint16_t code = 0;
    uint16_t type = 0;  // DataType
    bool writable = true;
    uint8_t form = 0;  // PropForm
    int64_t factory = 0, current = 0;
    std::string factoryText, currentText;  // string properties
    std::vector<int64_t> choices;          // enumeration of numbers
    std::vector<std::string> textChoices;  // enumeration of strings
    int64_t min = 0, max = 0, step = 1;    // range

    bool IsText() const;
    bool Allows(int64_t v) const;
    bool Allows(const std::string& v) const;
};

class Properties {
  public:
    Properties();  // the camera's settings at power-on

    const Property* Find(uint16_t code) const;
    Property* Find(uint16_t code);
    std::vector<uint16_t> Codes() const;

    // The datasets of GetDevicePropDesc and GetDevicePropValue.
    void WriteDesc(const Property& p, Writer& w) const;
    void WriteValue(const Property& p, int64_t value, const std::string& text, Writer& w) const;
    // A host's SetDevicePropValue data: a PTP response code (kOK once stored).
    uint16_t Set(uint16_t code, std::span<const uint8_t> data);

    // What the pictures record of the settings.
    double ExposureSeconds() const;
    double FNumber() const;
    int Iso() const;

  private:
    std::map<uint16_t, Property> props_;
};

}  // namespace ptpip
