#include "browser/thumbnail_entry.h"

#include <charconv>
#include <vector>

#include "brx/png_text.h"

#ifndef LUMORA_VERSION
#define LUMORA_VERSION "0"
#endif

namespace lumora {

namespace {

// Entries are stored without compression: reading one back is then a copy, about four times
// faster than inflating (a second visit of a folder costs a twentieth of the first instead of
// a seventh), and writing one costs no deflate on the loaders. The price is disk: 131 KB for a
// 256 x 171 entry instead of 59 KB at zlib level 1.
constexpr int kEntryCompression = 0;

// Text chunks of an entry are a URI and a few numbers: a longer one is not ours to inflate.
constexpr size_t kMaxTextBytes = 64 * 1024;

template <class T>
bool ParseDecimal(std::string_view text, T& out) {
    if (text.empty() || text.front() == '+')
        return false;
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    out = v;
    return true;
}

// An optional positive side; false when present and not one.
bool OptionalSide(const brx::PngTextReader& png, std::string_view key, uint32_t& out) {
    out = 0;
    const std::string* text = png.Text(key);
    if (!text)
        return true;
    uint64_t v = 0;
    if (!ParseEntryUint(*text, v) || v == 0 || v > (1u << 30))
        return false;
    out = uint32_t(v);
    return true;
}

}  // namespace

bool ParseEntryInt(std::string_view text, int64_t& out) {
    return ParseDecimal(text, out);
}

bool ParseEntryUint(std::string_view text, uint64_t& out) {
    return !text.empty() && text.front() != '-' && ParseDecimal(text, out);
}

EntryRead ReadThumbnailEntry(const void* data, size_t size, const EntryExpectation& expect,
                             bool wantPixels) {
    EntryRead r;
    if (!data || size > kMaxEntryBytes)
        return r;
    brx::PngTextReader png(data, size, kMaxEntrySide, kMaxTextBytes);
    if (!png.ReadHeader())
        return r;
    const std::string* uri = png.Text("Thumb::URI");
    const std::string* mtimeText = png.Text("Thumb::MTime");
    int64_t mtime = 0;
    uint64_t fileSize = 0;
    const std::string* sizeText = png.Text("Thumb::Size");
    if (!mtimeText || !ParseEntryInt(*mtimeText, mtime) ||
        (sizeText && !ParseEntryUint(*sizeText, fileSize)) ||
        !OptionalSide(png, "Thumb::Image::Width", r.fullWidth) ||
        !OptionalSide(png, "Thumb::Image::Height", r.fullHeight))
        return r;
    if (!uri || *uri != expect.uri) {
        r.verdict = EntryVerdict::Foreign;
        return r;
    }
    if (mtime != expect.mtime || (sizeText && fileSize != expect.size)) {
        r.verdict = EntryVerdict::Stale;
        return r;
    }
    // The picture's size must be one the entry can show: never smaller than the entry, and of
    // its proportions within a pixel's rounding. A size that does not fit would make the
    // thumbnail drawn from the entry another shape (or absurdly wide).
    if (r.fullWidth || r.fullHeight) {
        const uint64_t w = png.width(), h = png.height(), W = r.fullWidth, H = r.fullHeight;
        const uint64_t cross = w * H > h * W ? w * H - h * W : h * W - w * H;
        if (!W || !H || w > W || h > H || cross > W + H)
            return r;  // Damaged
    }
    // Fewer rows than wanted serve only when they are all the picture has.
    const bool whole = r.fullWidth == png.width() && r.fullHeight == png.height();
    if (png.height() < expect.minHeight && !whole) {
        r.verdict = EntryVerdict::TooSmall;
        return r;
    }
    if (wantPixels) {
        r.image = png.ReadPixels();
        if (!r.image)
            return r;  // Damaged
    }
    r.verdict = EntryVerdict::Valid;
    return r;
}

std::string EncodeThumbnailEntry(const brx::Snap& rgb, const EntryFacts& facts) {
    std::vector<brx::PngText> texts = {
        {"Thumb::URI", facts.uri},
        {"Thumb::MTime", std::to_string(facts.mtime)},
        {"Thumb::Size", std::to_string(facts.size)},
    };
    if (facts.fullWidth > 0 && facts.fullHeight > 0) {
        texts.push_back({"Thumb::Image::Width", std::to_string(facts.fullWidth)});
        texts.push_back({"Thumb::Image::Height", std::to_string(facts.fullHeight)});
    }
    texts.push_back({"Software", "Lumora " LUMORA_VERSION});
    return brx::EncodePngWithText(rgb, texts, kEntryCompression);
}

}  // namespace lumora
