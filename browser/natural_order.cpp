/*
 * Orders UTF-8 names through one ICU collator, opened in the constructor and closed in the
 * destructor, and falls back to byte order when ICU cannot answer.
 */
#include "browser/natural_order.h"

#include <unicode/ucol.h>

namespace lumora {

NaturalOrder::NaturalOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);
    if (U_FAILURE(status)) {
        collator_ = nullptr;
        return;
    }
    // Secondary strength: letters and accents count, case does not.
    ucol_setStrength(collator_, UCOL_SECONDARY);
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
}

NaturalOrder::~NaturalOrder() {
    if (collator_)
        ucol_close(collator_);
}

int NaturalOrder::Compare(std::string_view a, std::string_view b) const {
    // Byte order does tell case apart: "B" comes before "a" here, but after it with the collator.
    if (!collator_)
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    UErrorCode status = U_ZERO_ERROR;
    // The lengths are passed because a string_view need not end in a zero byte.
    const UCollationResult r = ucol_strcollUTF8(collator_, a.data(), int32_t(a.size()), b.data(),
                                                int32_t(b.size()), &status);
    if (U_FAILURE(status))
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace lumora
