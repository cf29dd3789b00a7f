// Mapped network drives: drive letters that stand for network shares, kept as the original
// platform keeps its remembered connections, under HKEY_CURRENT_USER\Network\<letter> with
// the string value "RemotePath" (the share, e.g. "//studio-server/catalogue").
//
// A remembered connection may also carry the state of the network behind it, which the
// answers below report (string value "State", absent meaning connected):
//   "unavailable"   ERROR_CONNECTION_UNAVAIL   (remembered, not connected now)
//   "no-network"    ERROR_NO_NETWORK
//   "bad-path"      ERROR_NO_NET_OR_BAD_PATH
//   "bad-device"    ERROR_BAD_DEVICE           (the provider refuses the device name)
//   "unsupported"   ERROR_NOT_SUPPORTED        (a failure without a meaning of its own)
//   "extended"      ERROR_EXTENDED_ERROR, with the provider's error in the string values
//                   "ProviderName" and "ErrorText" and the float value "ErrorCode"; without
//                   "ErrorText" the provider has nothing to report and WNetGetLastError fails.
#pragma once

#include <cstdint>

namespace lumora {

inline constexpr uint32_t NO_ERROR = 0;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_BAD_DEVICE = 1200;
inline constexpr uint32_t ERROR_CONNECTION_UNAVAIL = 1201;
inline constexpr uint32_t ERROR_NO_NET_OR_BAD_PATH = 1203;
inline constexpr uint32_t ERROR_EXTENDED_ERROR = 1208;
inline constexpr uint32_t ERROR_NO_NETWORK = 1222;
inline constexpr uint32_t ERROR_NOT_CONNECTED = 2250;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;

// The remote name of a local device "x:" (one letter, any case, and a colon). On success
// the name and its terminating zero fill remoteName; when *length (characters, the zero
// included) is too small the answer is ERROR_MORE_DATA with *length set to what is needed.
// A device that is not a drive letter: ERROR_BAD_DEVICE; a letter without a remembered
// connection: ERROR_NOT_CONNECTED. A registry store that cannot be read answers
// ERROR_NOT_SUPPORTED.
uint32_t WNetGetConnection(const char* localName, char* remoteName, uint32_t* length);

// The provider's error behind the last ERROR_EXTENDED_ERROR answered on this thread: its
// code, its text and the provider's name (each buffer truncated to its size, zero ended).
// Answers NO_ERROR, or ERROR_INVALID_PARAMETER when there is nothing to report.
uint32_t WNetGetLastError(uint32_t* error, char* errorBuf, uint32_t errorBufSize, char* nameBuf,
                          uint32_t nameBufSize);

}  // namespace lumora
