/*
 * Turns catalogue values into display text and builds the camera list's rows from them. CameraRows
 * walks the models, filters their cameras and passes the effective lens and focal length through
 * LensText and ValueText, so a row holds finished text and no pointers into the catalogue.
 */
#include "catalogue/catalogue_rows.h"

namespace lumora {

brx::cstring ValueText(double value) {
    if (!IsKnownValue(value))
        return brx::cstring("?");
    return brx::cstring::FromReal(value);
}

brx::cstring LensText(const CameraList& list, std::string_view lens, bool inherited) {
    brx::cstring text;
    if (!lens.empty() && FindNamed(list.lenses, lens)) {
        text << lens << " (" << ValueText(list.LensFocal(lens)).view() << "mm)";
    } else {
        text = "<Unknown>";
    }
    if (!inherited)
        return text;
    // An inherited lens "A" of 35 mm gives "<A (35mm)>"; an inherited lens that the table lacks
    // gives "<<Unknown>>".
    brx::cstring wrapped("<");
    wrapped << text.view() << ">";
    return wrapped;
}

std::vector<CameraRow> CameraRows(const CameraList& list, std::string_view filterModel,
                                  std::string_view filterSerial, bool onlyModel, bool onlySerial) {
    std::vector<CameraRow> rows;
    list.ForEachModel([&](const CameraModel& model) {
        if (onlyModel && !SameName(model.name, filterModel))
            return;
        for (const auto& node : model.cameras) {
            const CameraEntry& entry = node.value;
            // The default entry sits in the same map as the real cameras, so it is told apart by
            // its address.
            if (&entry == model.defaultEntry)
                continue;
            // The serial number filter has an effect only together with the model filter.
            if (onlyModel && onlySerial && !SameName(entry.key, filterSerial))
                continue;
            auto [lens, inherited] = CameraList::EffectiveLens(model, entry);
            rows.push_back({entry.properties.xgetstr(kName, ""), model.name, entry.key,
                            LensText(list, lens.view(), inherited),
                            ValueText(list.EffectiveFocalLength(model, entry).first)});
        }
    });
    return rows;
}

}  // namespace lumora
