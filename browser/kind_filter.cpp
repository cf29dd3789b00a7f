#include "browser/kind_filter.h"

#include "pictures/picture_format_table.h"

namespace lumora {

const char* KindFilterName(KindFilter filter) {
    switch (filter) {
        case KindFilter::Jpeg:
            return "JPEG";
        case KindFilter::Raw:
            return "Raw";
        default:
            return "All pictures";
    }
}

bool KindShownQ(KindFilter filter, std::string_view ext) {
    switch (filter) {
        case KindFilter::Jpeg:
            return ext == ".jpg" || ext == ".jpeg";
        case KindFilter::Raw:
            return HasRegisteredFormat(ext);
        default:
            return true;
    }
}

}  // namespace lumora
