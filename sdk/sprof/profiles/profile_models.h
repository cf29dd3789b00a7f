// The camera models and lights that profiles ship for.
#pragma once

namespace lumora::profiles {

inline constexpr const char* kModels[] = {"DCS 720x", "DCS 760", "DCS 760M", "DCS Pro 14n"};

struct Light {
    const char* suffix;
    const char* description;
};
inline constexpr Light kLights[] = {{"DayComp.pf", "daylight compensation"},
                                    {"TungComp.pf", "tungsten compensation"},
                                    {"FluorComp.pf", "fluorescent compensation"},
                                    {"FlashComp.pf", "flash compensation"}};

}  // namespace lumora::profiles
