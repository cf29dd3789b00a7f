// The master camera list reader: any bytes merge into a catalogue or raise a clear error, and
// the catalogue keeps its invariants either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "brx/error.h"
#include "catalogue/camera_list.h"
#include "catalogue/catalogue_rows.h"
#include "catalogue/master_file.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Names that differ only in case would be saved onto one registry value.
void RequireDistinctNames(const brx::ISymTab& table) {
    for (size_t i = 0; i < table.count(); ++i)
        for (size_t j = i + 1; j < table.count(); ++j)
            Require(!lumora::SameName(table.entry(i).name, table.entry(j).name));
}

void CheckInvariants(const lumora::CameraList& list) {
    list.ForEachModel([&](const lumora::CameraModel& model) {
        Require(model.defaultEntry != nullptr);
        Require(lumora::CameraList::FindCamera(model, lumora::kDefaultEntryKey) ==
                model.defaultEntry);
        const brx::cstring defaultLens = model.defaultEntry->properties.xgetstr(lumora::kLens, "");
        for (const auto& node : model.cameras) {
            brx::cstring lens;
            if (!node.value.properties.getstr(lumora::kLens, lens) || lens.empty())
                continue;
            Require(lumora::FindNamed(list.lenses, lens.view()) != nullptr);
            if (&node.value != model.defaultEntry)
                Require(!lumora::SameName(lens, defaultLens));
        }
        RequireDistinctNames(model.properties);
        for (const auto& node : model.cameras) RequireDistinctNames(node.value.properties);
    });
    RequireDistinctNames(list.lenses);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumora::CameraList list(lumora::kDefaultRegistryRoot, "");
    // Something already known, for the merge rules to meet.
    lumora::CameraModel& known = *list.FindOrAddModel("D1X").first;
    lumora::CameraList::FindOrAddCamera(known, "1").first->properties.setstr(lumora::kLens, "L");
    list.lenses.setfloat("L", 50);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        lumora::MergeMasterRecords(list, in);
    } catch (const brx::ErrorX& e) {
        Require(e.message().length() > 0);
    }
    CheckInvariants(list);
    (void)lumora::CameraRows(list, "", "", false, false);
    return 0;
}
