// lumora-rawgen IN OUT --model M [options]: mosaics an ordinary picture (JPEG, PNG, TIFF, BMP,
// TGA) into a DNG raw file that develops back to it at the given white balance.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brx/error.h"
#include "brx/image.h"
#include "rawkit/rawkit.h"

namespace {

const char kUsage[] =
    "usage: lumora-rawgen IN.png|IN.jpg OUT.dcr|OUT.tif --model M [options]\n"
    "  --make TEXT          maker (default Kodak)\n"
    "  --model TEXT         camera model (required)\n"
    "  --serial TEXT        camera serial number\n"
    "  --wb R,G,B           white balance of the scene: the mosaic is divided by it (default "
    "1,1,1)\n"
    "  --capture-wb N       the camera's own white-balance code at capture\n"
    "  --preset NAME=R,G,B  preset multipliers; NAME daylight, tungsten, fluorescent, flash, auto\n"
    "  --date 'YYYY:MM:DD HH:MM:SS'   capture date\n"
    "  --orientation N      TIFF orientation 1..8 the camera was held at (6: turned right)\n"
    "  --exposure SECONDS  --aperture F  --iso N  --focal MM   capture values\n"
    "  --white N            white level, 256..65535 (default 65535)\n"
    "  --set KEY=VALUE      any other private value\n";

// Takes a whole decimal integer within a million either side of zero. strtol clamps an overflow to
// the limits of long, which the range check refuses, so errno is not needed. On failure *out keeps
// its old value.
bool ToInt(const char* text, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < -1000000 || v > 1000000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Checks the text without handing back the value, since the caller stores the text itself. "1/60"
// is refused because strtod stops at the slash; zero and NaN fail v > 0.
bool IsNumber(const char* text) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end != text && !*end && v > 0;
}

// Returns the exit status for a wrong command line, 2, so that main can return the call directly.
// Failures while reading or writing pictures give 1 instead.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "lumora-rawgen: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out;
    rawkit::DngSpec spec;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("lumora-rawgen 0.1");
            return 0;
        }
        // A lone "-" is not an option and counts as a file name. The options handled in this
        // branch take a value, and the next argument is used as it stands, even if it starts with
        // '-'.
        if (a.size() > 1 && a[0] == '-') {
            if (i + 1 >= argc)
                return UsageError(a + " needs a value");
            const char* v = argv[++i];
            int n = 0;
            if (a == "--make") {
                spec.make = v;
            } else if (a == "--model") {
                spec.model = v;
            } else if (a == "--serial") {
                spec.values["serial"] = v;
            } else if (a == "--wb") {
                auto m = rawkit::ParseMultipliers(v);
                if (!m)
                    return UsageError("--wb wants three numbers above 0, as 2.1,1,1.4");
                spec.balance = *m;
            } else if (a == "--capture-wb") {
                if (!ToInt(v, &n))
                    return UsageError("--capture-wb wants an integer");
                // Going through the integer normalises the text: "+05" is stored as "5".
                spec.values["wb.capture"] = std::to_string(n);
            } else if (a == "--preset") {
                std::string p = v;
                size_t eq = p.find('=');
                // Without an '=' the name is empty and fails the list below, so substr(eq + 1) is
                // reached only with a real position. "flash=2,1,1.5" is stored under "wb.flash".
                std::string name = eq == std::string::npos ? "" : p.substr(0, eq);
                if (name != "daylight" && name != "tungsten" && name != "fluorescent" &&
                    name != "flash" && name != "auto")
                    return UsageError("--preset wants NAME=R,G,B with a preset's name");
                auto m = rawkit::ParseMultipliers(p.substr(eq + 1));
                if (!m)
                    return UsageError("--preset wants three numbers above 0");
                spec.values["wb." + name] = rawkit::FormatMultipliers(*m);
            } else if (a == "--date") {
                int y, mo, d, h, mi, s;
                char tail;
                // Six conversions are the six date fields; a seventh means that text follows the
                // seconds, and the date is refused.
                if (std::sscanf(v, "%d:%d:%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
                    return UsageError("--date wants 'YYYY:MM:DD HH:MM:SS'");
                spec.dateTime = v;
            } else if (a == "--orientation") {
                if (!ToInt(v, &spec.orientation))
                    return UsageError("--orientation wants 1..8");
            } else if (a == "--white") {
                if (!ToInt(v, &spec.whiteLevel))
                    return UsageError("--white wants an integer");
            } else if (a == "--exposure" || a == "--aperture" || a == "--iso" || a == "--focal") {
                if (!IsNumber(v))
                    return UsageError(a + " wants a number above 0");
                // Dropping the two dashes gives the key, so "--iso" is stored under "iso". The
                // value stays as typed, which avoids rounding.
                spec.values[a.substr(2)] = v;
            } else if (a == "--set") {
                std::string kv = v;
                // The split is at the first '=', so "a=b=c" sets a to "b=c". An empty key is
                // refused, an empty value is allowed. Options apply in order, so a later one
                // replaces an earlier value under the same key, including one set by --serial or
                // --iso.
                size_t eq = kv.find('=');
                if (eq == std::string::npos || eq == 0)
                    return UsageError("--set wants KEY=VALUE");
                spec.values[kv.substr(0, eq)] = kv.substr(eq + 1);
            } else {
                return UsageError("unknown option " + a);
            }
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            // The first plain argument is IN and the second OUT; options may stand before, between
            // or after them.
            out = a;
        } else {
            return UsageError("too many files");
        }
    }
    // Checked after the loop because the arguments may come in any order.
    if (in.empty() || out.empty())
        return UsageError("IN and OUT are required");
    if (spec.model.empty())
        return UsageError("--model is required");
    try {
        // A picture that cannot be read is reported through the catch below.
        std::unique_ptr<brx::Snap> picture = brx::ReadImageX(in.c_str());
        // The view points into the picture's own pixels, so the picture has to stay alive until
        // WriteDng returns. The stride goes along because a row may take more bytes than its
        // pixels need.
        rawkit::RgbView view{picture->data(), picture->width(), picture->height(),
                             picture->stride()};
        rawkit::WriteDng(out, view, spec);
    } catch (const brx::ErrorX& e) {
        std::fprintf(stderr, "lumora-rawgen: %s\n", e.what());
        return 1;
    } catch (const rawkit::Error& e) {
        std::fprintf(stderr, "lumora-rawgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
