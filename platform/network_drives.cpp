/*
 * Answers which share a drive letter stands for by reading the registry afresh on each call.
 * Connection turns the stored state into an error code or a remote name, and WNetGetConnection
 * fits that name into the caller's buffer. The "extended" state also leaves the provider's details
 * in a per-thread record for WNetGetLastError, which must therefore be called on the same thread.
 */
#include "platform/network_drives.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "brx/error.h"
#include "brx/registry.h"

namespace lumora {

namespace {

struct ExtendedError {
    bool pending = false;
    uint32_t code = 0;
    std::string text;
    std::string provider;
};
thread_local ExtendedError lastExtended;

// A null buffer or size 0 is left alone; otherwise one place is kept for the zero: with size 4,
// "share" becomes "sha".
void CopyTruncated(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

uint32_t Connection(const char* localName, std::string& remote) {
    if (!localName || std::strlen(localName) != 2 || localName[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(localName[0])))
        return ERROR_BAD_DEVICE;
    // Both "x:" and "X:" lead to the key Network\X.
    const char letter[2] = {char(std::toupper(static_cast<unsigned char>(localName[0]))), 0};
    std::string path = std::string("Network\\") + letter;
    brx::RegKey key;
    if (!key.Open(brx::HKEY_CURRENT_USER, path, false))
        return ERROR_NOT_CONNECTED;

    brx::cstring state;
    key.GetString("State", state);
    if (state == "unavailable")
        return ERROR_CONNECTION_UNAVAIL;
    if (state == "no-network")
        return ERROR_NO_NETWORK;
    if (state == "bad-path")
        return ERROR_NO_NET_OR_BAD_PATH;
    if (state == "bad-device")
        return ERROR_BAD_DEVICE;
    if (state == "unsupported")
        return ERROR_NOT_SUPPORTED;
    if (state == "extended") {
        brx::cstring text, provider;
        double code = 0;
        // Cleared first, so that an extended error without ErrorText doesn't leave an earlier one
        // to be reported.
        lastExtended = {};
        if (key.GetString("ErrorText", text)) {
            key.GetString("ProviderName", provider);
            key.GetFloat("ErrorCode", code);
            lastExtended = {true, code > 0 ? uint32_t(code) : 0, text.str(), provider.str()};
        }
        return ERROR_EXTENDED_ERROR;
    }
    brx::cstring value;
    if (!key.GetString("RemotePath", value) || value.empty())
        return ERROR_CONNECTION_UNAVAIL;
    remote = value.str();
    return NO_ERROR;
}

}  // namespace

uint32_t WNetGetConnection(const char* localName, char* remoteName, uint32_t* length) {
    if (!length)
        return ERROR_INVALID_PARAMETER;
    std::string remote;
    uint32_t result;
    try {
        result = Connection(localName, remote);
    } catch (const brx::ErrorX&) {
        return ERROR_NOT_SUPPORTED;
    }
    if (result != NO_ERROR)
        return result;
    // The zero counts: "//srv/a" has 7 characters and needs 8. A null remoteName asks for the size
    // alone, whatever *length holds.
    const uint32_t needed = uint32_t(remote.size() + 1);
    if (!remoteName || *length < needed) {
        *length = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(remoteName, remote.c_str(), needed);
    return NO_ERROR;
}

uint32_t WNetGetLastError(uint32_t* error, char* errorBuf, uint32_t errorBufSize, char* nameBuf,
                          uint32_t nameBufSize) {
    // Reading doesn't clear the record, so asking again gives the same answer until this thread
    // meets another extended state.
    if (!error || !lastExtended.pending)
        return ERROR_INVALID_PARAMETER;
    *error = lastExtended.code;
    CopyTruncated(lastExtended.text, errorBuf, errorBufSize);
    CopyTruncated(lastExtended.provider, nameBuf, nameBufSize);
    return NO_ERROR;
}

}  // namespace lumora
