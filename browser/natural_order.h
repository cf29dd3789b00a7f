// NaturalOrder: the order a photographer expects of file names. Case and accents do not
// part names ("cafe", "Café" and "café" stand together) and runs of digits compare by their
// value ("IMG_2" before "IMG_10"). ICU's collator of the root locale does the comparing.
#pragma once

#include <string_view>

struct UCollator;

namespace lumora {

class NaturalOrder {
  public:
    NaturalOrder();
    ~NaturalOrder();
    NaturalOrder(const NaturalOrder&) = delete;
    NaturalOrder& operator=(const NaturalOrder&) = delete;

    // <0, 0, >0 for two UTF-8 texts; names that differ only in case compare equal, names that
    // differ only in accents stand next to each other. Without a collator, byte order.
    int Compare(std::string_view a, std::string_view b) const;

  private:
    UCollator* collator_ = nullptr;
};

}  // namespace lumora
