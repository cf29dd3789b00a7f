/*
 * Fills the table of SDK functions by name, expanding the header's entry-point list so that names
 * and fields stay matched.
 */
#include "drivers/dcs315/dcs315_sdk.h"

namespace lumora::dcs315 {

bool BindEntryPoints(brx::VendorLibrary& lib, PdcEntryPoints& e) {
    return lib.Bind({{"DCOpenDriver", e.DCOpenDriver},
                     {"DCCloseDriver", e.DCCloseDriver},
#define LUMORA_PDC_ENTRY(name, params, args) {#name, e.name},
                     LUMORA_PDC_SLOT_ENTRY_POINTS(LUMORA_PDC_ENTRY)
#undef LUMORA_PDC_ENTRY
    });
}

}  // namespace lumora::dcs315
