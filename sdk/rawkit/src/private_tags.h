// The start of our DNGPrivateData block: the maker's name and its terminating zero.
#pragma once

namespace rawkit {

inline constexpr char kPrivateMagic[7] = {'L', 'u', 'm', 'o', 'r', 'a', '\0'};

}  // namespace rawkit
