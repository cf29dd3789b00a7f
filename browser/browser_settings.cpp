#include "browser/browser_settings.h"

#include <sched.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "brx/error.h"
#include "brx/log.h"
#include "brx/registry.h"

namespace lumora {

namespace {

constexpr const char* kSection = "Software\\Lumora\\BrowserModel";

std::string Lower(std::string_view text) {
    std::string s(text);
    // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
    // negative, hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Ignored(std::string_view where, std::string_view value) {
    brx::cstring line("Ignored the browser setting ");
    line << where << " = \"" << value << "\": not a valid value";
    brx::LogLine(line.view());
}

// The cgroup v2 quota ("max 100000" or "150000 100000"), in whole cores rounded up.
std::optional<int> QuotaCores() {
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota, period;
    if (!(in >> quota >> period) || quota == "max")
        return std::nullopt;
    double q = std::atof(quota.c_str()), p = std::atof(period.c_str());
    // atof gives 0 for text that is no number, so this refuses such text as well as a zero period
    // that would be divided by.
    if (q <= 0 || p <= 0)
        return std::nullopt;
    // "150000 100000" is 1.5 and gives 2; "50000 100000" is 0.5 and gives 1.
    return std::max(1, int(std::ceil(q / p)));
}

bool StoreExists() {
    struct stat st;
    return ::stat(brx::GetRegistryPath().c_str(), &st) == 0;
}

// Turns whatever type is stored into text so that one parser serves them all. Empty when the value
// is absent or the parser refuses it.
template <class T>
std::optional<T> FromProfile(const brx::RegKey& key, const char* name,
                             std::optional<T> (*parse)(std::string_view)) {
    switch (key.GetType(name)) {
        case brx::RegType::String: {
            brx::cstring text;
            key.GetString(name, text);
            auto v = parse(text.view());
            if (!v)
                Ignored(name, text.view());
            return v;
        }
        case brx::RegType::Float: {
            double d = 0;
            key.GetFloat(name, d);
            // A whole number is written without decimals because the integer parser must consume
            // the entire text: 4.0 becomes "4" and passes, 2.5 becomes "2.500000" and is refused
            // as a thread count. The finite and size checks come before the cast, which is
            // undefined for values int64_t can't hold.
            std::string text = std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e9
                                   ? std::to_string(int64_t(d))
                                   : std::to_string(d);
            auto v = parse(text);
            if (!v)
                Ignored(name, text);
            return v;
        }
        case brx::RegType::Bool: {
            bool b = false;
            key.GetBool(name, b);
            return parse(b ? "1" : "0");
        }
        case brx::RegType::None:
            break;
    }
    return std::nullopt;
}

template <class T>
std::optional<T> FromEnvironment(const char* name, std::optional<T> (*parse)(std::string_view)) {
    const char* text = std::getenv(name);
    // A variable set to nothing counts as unset and is not logged.
    if (!text || !*text)
        return std::nullopt;
    auto v = parse(text);
    if (!v)
        Ignored(name, text);
    return v;
}

}  // namespace

std::optional<int> ParseLoaderThreads(std::string_view text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses trailing text such as "4x"; a number too large for int sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxLoaderThreads)
        return std::nullopt;
    return n;
}

std::optional<size_t> ParseThumbnailRows(std::string_view text) {
    size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > (size_t(1) << 24))
        return std::nullopt;
    return n;
}

std::optional<bool> ParseSwitch(std::string_view text) {
    const std::string s = Lower(text);
    if (s == "off" || s == "no" || s == "false" || s == "0")
        return false;
    if (s == "on" || s == "yes" || s == "true" || s == "1")
        return true;
    return std::nullopt;
}

int AvailableCores() {
    int cores = 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the call fails the count stays 1, and the quota below can only lower a count, not raise
    // it.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    if (auto quota = QuotaCores())
        cores = std::min(cores, *quota);
    return cores;
}

BrowserSettings ReadBrowserSettings() {
    std::optional<int> threads = FromEnvironment("LUMORA_SCAN_THREADS", ParseLoaderThreads);
    std::optional<bool> cache = FromEnvironment("LUMORA_THUMBNAIL_CACHE", ParseSwitch);
    std::optional<size_t> rows = FromEnvironment("LUMORA_THUMBNAIL_ROWS", ParseThumbnailRows);
    if ((!threads || !cache || !rows) && StoreExists()) {
        try {
            brx::RegKey key;
            if (key.Open(brx::HKEY_CURRENT_USER, kSection, false)) {
                if (!threads)
                    threads = FromProfile(key, "loader_threads", ParseLoaderThreads);
                if (!cache)
                    cache = FromProfile(key, "thumbnail_cache", ParseSwitch);
                if (!rows)
                    rows = FromProfile(key, "thumbnail_rows", ParseThumbnailRows);
            }
        } catch (const brx::ErrorX& e) {
            // A store that cannot be read leaves the defaults; the browser works without it.
            brx::LogLine(brx::cstring("Can't read the browser settings: ") << e.message().view());
        }
    }
    BrowserSettings s;
    s.loaderThreads = threads.value_or(std::min(AvailableCores(), kMaxLoaderThreads));
    s.thumbnailCache = cache.value_or(true);
    s.thumbnailRows = rows.value_or(kDefaultThumbnailRows);
    return s;
}

}  // namespace lumora
