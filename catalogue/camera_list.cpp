/*
 * Keeps camera models, their cameras and the lens table in memory and moves them to and from the
 * registry. Loading opens the keys, merges models and then lenses into what is already held, and
 * validates the result; saving writes all of it in one transaction and is refused until a load has
 * happened. Lookups go through folded name keys, so spellings that differ only in case reach the
 * same record. A camera without a lens of its own takes that of its model's default entry, and the
 * effective focal length is chosen between the camera's own value and that lens's.
 */
#include "catalogue/camera_list.h"

#include <cmath>
#include <vector>

#include "brx/error.h"
#include "brx/log.h"
#include "catalogue/names.h"
#include "frame/format.h"

namespace lumora {

namespace {

constexpr const char* kModelsKey = "Camera_models";
constexpr const char* kLensesKey = "Lenses";

struct BuiltIn {
    std::string_view name;
    // In micrometres, like the stored sizes.
    double pixelSize;
};
constexpr BuiltIn kBuiltInPixelSizes[] = {
    {"DCS315C", 9.0},
    {"DCS330C", 9.0},
    {"D1X", 8.0},
    {"Dimage EX", 4.65},
    {"KODAK DIGITAL SCIENCE DC260", 4.65},
};

// A name stored as one registry key. Names come from shared master files too: one holding a
// backslash would open a key below another record's and write over it.
bool IsKeyName(std::string_view name) {
    // An empty name is refused as well. The record stays in memory; only its saving is skipped,
    // with a line in the log.
    if (!name.empty() && name.find('\\') == std::string_view::npos)
        return true;
    brx::cstring line("Catalogue: not saved under a registry key of its own: '");
    line << name << "'";
    brx::LogLine(line.view());
    return false;
}

double KnownOrUnknown(double v) {
    return IsKnownValue(v) ? v : -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

double BuiltInPixelSize(std::string_view modelName) {
    for (const BuiltIn& b : kBuiltInPixelSizes)
        if (b.name == modelName)
            return b.pixelSize;
    return -1;
}

CameraList::CameraList(brx::cstring root, brx::cstring master)
    : registryRoot(std::move(root)), masterDirectory(std::move(master)) {}

void CameraList::OpenKeys() {
    // The root comes first because the other two are opened beneath it. Load and save both pass
    // through here, so a changed registryRoot takes effect at the next of them.
    rootKey.Open(brx::HKEY_LOCAL_MACHINE, registryRoot.view(), true);
    modelsKey.Open(rootKey, kModelsKey, true);
    lensesKey.Open(rootKey, kLensesKey, true);
}

void CameraList::LoadFromRegistry() {
    OpenKeys();
    brx::cstring master;
    // A missing or empty value keeps the directory already in force, such as the default given to
    // the constructor.
    if (rootKey.GetString("RemoteLogDir", master) && !master.empty())
        masterDirectory = master;
    bool log = false;
    if (rootKey.GetBool("EnableLog", log))
        enableLog = log;
    LoadModels();
    LoadLenses();
    loaded = true;
    // Has to follow both loads: it compares the lens names of the cameras with the lens table.
    Validate();
}

void CameraList::LoadModels() {
    for (brx::RegIter it(modelsKey); !it.Done(); it.Next()) {
        brx::RegKey modelKey;
        // False opens without creating, so a key that has vanished or cannot be opened since it
        // was listed is skipped.
        if (!modelKey.Open(modelsKey, it.Name().view(), false))
            continue;
        CameraModel& model = *FindOrAddModel(it.Name().view()).first;

        double pixel = 0;
        // A missing or unknown stored size falls back to the built-in one: "D1X" without a usable
        // value gets 8.0, a name outside the table gets -1.
        if (!modelKey.GetFloat(kPixelSizeMCM, pixel) || !IsKnownValue(pixel))
            pixel = BuiltInPixelSize(model.name.view());
        model.properties.setfloat(kPixelSizeMCM, pixel);

        for (brx::RegIter cam(modelKey); !cam.Done(); cam.Next()) {
            brx::RegKey cameraKey;
            if (!cameraKey.Open(modelKey, cam.Name().view(), false))
                continue;
            brx::SymTab& props = FindOrAddCamera(model, cam.Name().view()).first->properties;
            brx::cstring text;
            // Here and below, a value that is absent, empty or unknown leaves the property in
            // memory as it is; this is what makes the load a merge.
            if (cameraKey.GetString(kLens, text) && !text.empty())
                props.setstr(kLens, text.view());
            if (cameraKey.GetString(kName, text) && !text.empty())
                props.setstr(kName, text.view());
            double focal = 0;
            if (cameraKey.GetFloat(kFocalLenMM, focal) && IsKnownValue(focal))
                props.setfloat(kFocalLenMM, focal);
            bool flag = false;
            if (cameraKey.GetBool(kUseLens, flag))
                props.setbool(kUseLens, flag);
            if (cameraKey.GetBool(kModFirst, flag))
                props.setbool(kModFirst, flag);
        }

        // Older versions kept the flag on the model key itself.
        bool first = false;
        // Comes after the camera loop, so a flag found on the model key overrides the one just
        // read from the default entry's subkey. It is deleted here, and from then on lives with
        // the default entry.
        if (modelKey.GetBool(kModFirst, first)) {
            modelKey.DeleteValue(kModFirst);
            model.defaultEntry->properties.setbool(kModFirst, first);
        }
    }
}

void CameraList::LoadLenses() {
    for (brx::RegIter it(lensesKey); !it.Done(); it.Next()) {
        brx::RegKey lensKey;
        if (!lensKey.Open(lensesKey, it.Name().view(), false))
            continue;
        knownRegistryLenses_.Insert(it.Name().view());
        double focal = 0;
        if (!lensKey.GetFloat(kFocalLenMM, focal))
            continue;
        // A known length overwrites; an unknown one only adds a missing name. With 50 in the
        // table, a stored 35 gives 35, while a stored -1 leaves 50. NaN and infinity enter the
        // table as -1.
        if (IsKnownValue(focal) || !FindNamed(lenses, it.Name().view()))
            SetNamedFloat(lenses, it.Name().view(), std::isfinite(focal) ? focal : -1);
    }
}

bool CameraList::SaveToRegistry() {
    if (!loaded)
        brx::ThrowError("Cameral list was not loaded");
    // All or nothing: a write that fails (a read-only store, a full disk) fails the save and
    // rolls back every write before it, rather than reporting a save that did not happen.
    brx::RegTransaction transaction;
    OpenKeys();
    rootKey.SetString("RemoteLogDir", masterDirectory.view());
    rootKey.SetBool("EnableLog", enableLog);
    ForEachModel([&](const CameraModel& model) { SaveModel(model); });
    SaveLenses();
    transaction.Commit();
    return true;
}

// Each entry's type picks the registry call; an entry of a type other than these three is passed
// over.
void WriteProperties(brx::RegKey& key, const brx::ISymTab& properties) {
    for (size_t i = 0; i < properties.count(); ++i) {
        const brx::SymEntry& e = properties.entry(i);
        switch (e.type) {
            case brx::SymType::Bool:
                key.SetBool(e.name.view(), e.b);
                break;
            case brx::SymType::Float:
                key.SetFloat(e.name.view(), StorableFloat(e.f));
                break;
            case brx::SymType::String:
                key.SetString(e.name.view(), e.s.view());
                break;
        }
    }
}

void CameraList::SaveModel(const CameraModel& model) {
    // A model whose name cannot be a key is left out together with its cameras, whereas an
    // unusable serial number below costs only that one camera.
    if (!IsKeyName(model.name.view()))
        return;
    brx::RegKey modelKey(modelsKey, model.name.view(), true);
    WriteProperties(modelKey, model.properties);
    for (const auto& node : model.cameras) {
        const CameraEntry& entry = node.value;
        if (!IsKeyName(entry.key.view()))
            continue;
        brx::RegKey cameraKey(modelKey, entry.key.view(), true);
        WriteProperties(cameraKey, entry.properties);
    }
    for (const auto& node : model.pendingDeletion)
        if (IsKeyName(node.key.view()))
            modelKey.DeleteKey(node.key.view());
}

void CameraList::SaveLenses() {
    // Registry key names ignore case: a table name keeps the key of any spelling.
    StringSet inTable;
    for (const brx::SymEntry& e : lenses) {
        // Entered before the name test, so the set holds the whole table, including names that get
        // no key.
        inTable.Insert(e.name.view());
        if (!IsKeyName(e.name.view()))
            continue;
        brx::RegKey lensKey(lensesKey, e.name.view(), true);
        // An entry that is not a number is stored as -1, a lens known by name only.
        lensKey.SetFloat(kFocalLenMM, e.type == brx::SymType::Float ? StorableFloat(e.f) : -1.0);
        knownRegistryLenses_.Insert(e.name.view());
    }
    for (brx::RegIter it(lensesKey); !it.Done(); it.Next()) {
        if (inTable.Contains(it.Name().view()))
            continue;
        // A key that is not in the table goes only if this catalogue has seen it before; any other
        // is taken for somebody else's addition.
        if (knownRegistryLenses_.Contains(it.Name().view()))
            lensesKey.DeleteKey(it.Name().view());
    }
}

// Destroys the models, so pointers from FindModel or FindCamera must not be used afterwards. The
// set of seen lenses goes too: it belongs to the old root, and if kept could let a save delete a
// lens of the same name under the next one.
void CameraList::Clear() {
    models.Clear();
    lenses.clear();
    knownRegistryLenses_.Clear();
    // Blocks SaveToRegistry until the next load, so an emptied catalogue cannot be written out.
    loaded = false;
}

void CameraList::Validate() {
    for (auto& node : models) ValidateModel(*node.value);
}

// Leaves two things true: a lens named by a camera of the model has an entry in the lens table,
// and a camera does not repeat the default entry's lens.
void CameraList::ValidateModel(CameraModel& model) {
    const brx::cstring defaultLens = model.defaultEntry->properties.xgetstr(kLens, "");
    for (auto& node : model.cameras) {
        brx::cstring lens;
        if (node.value.properties.getstr(kLens, lens) && !lens.empty() &&
            !FindNamed(lenses, lens.view()))
            lenses.setfloat(lens.view(), -1);
    }
    if (defaultLens.empty())
        return;
    for (auto& node : model.cameras) {
        // The default entry is itself among the cameras; without this test it would match its own
        // lens and lose it.
        if (&node.value == model.defaultEntry)
            continue;
        brx::cstring lens;
        // Without a lens of its own the camera inherits the same one through EffectiveLens, and
        // follows when the default lens is changed later.
        if (node.value.properties.getstr(kLens, lens) && SameName(lens, defaultLens))
            node.value.properties.remove(kLens);
    }
}

// The catalogue keeps ownership. The model can be modified through the pointer although the method
// is const.
CameraModel* CameraList::FindModel(std::string_view name) const {
    auto* found = models.Find(NameKey(name).view());
    return found ? found->get() : nullptr;
}

std::pair<CameraModel*, bool> CameraList::FindOrAddModel(std::string_view name) {
    if (CameraModel* m = FindModel(name))
        return {m, false};
    auto model = std::make_unique<CameraModel>();
    model->name = brx::cstring(name);
    model->defaultEntry = FindOrAddCamera(*model, kDefaultEntryKey).first;
    model->defaultEntry->properties.setbool(kModFirst, true);
    // The built-in table is matched by exact spelling, unlike the map: a model first added as
    // "d1x" starts at -1, yet is later found as "D1X".
    model->properties.setfloat(kPixelSizeMCM, BuiltInPixelSize(name));
    // Taken before the move empties the pointer. The model itself stays where it is on the heap,
    // so raw remains valid once the map owns it.
    CameraModel* raw = model.get();
    bool isNew = false;
    if (!models.Insert(NameKey(name).view(), &isNew, std::move(model)))
        brx::ThrowError("Out of memory");
    return {raw, true};
}

CameraEntry* CameraList::FindCamera(const CameraModel& model, std::string_view serial) {
    // The const_cast lets one lookup serve readers and writers; a caller that holds a const model
    // should treat the entry as read-only.
    return const_cast<CameraEntry*>(model.cameras.Find(NameKey(serial).view()));
}

std::pair<CameraEntry*, bool> CameraList::FindOrAddCamera(CameraModel& model,
                                                          std::string_view serial) {
    if (CameraEntry* e = FindCamera(model, serial))
        return {e, false};
    bool isNew = false;
    auto* node = model.cameras.Insert(NameKey(serial).view(), &isNew);
    if (!node)
        brx::ThrowError("Out of memory");
    // The map's key is folded, so the serial number as spelled is kept here; SaveModel names the
    // subkey after it.
    node->value.key = brx::cstring(serial);
    return {&node->value, true};
}

std::pair<brx::cstring, bool> CameraList::EffectiveLens(const CameraModel& model,
                                                        const CameraEntry& entry) {
    brx::cstring lens = entry.properties.xgetstr(kLens, "");
    if (!lens.empty())
        return {lens, false};
    // The flag is true even when the default entry has no lens either; the name is then "".
    return {model.defaultEntry->properties.xgetstr(kLens, ""), true};
}

double CameraList::LensFocal(std::string_view name) const {
    const brx::SymEntry* lens = name.empty() ? nullptr : FindNamed(lenses, name);
    // Finite values pass as they are, zero and negative ones included, so callers test for > 0.
    if (!lens || lens->type != brx::SymType::Float || !std::isfinite(lens->f))
        return -1;
    return lens->f;
}

// The lens may be the inherited one. The UseLens flag matters only when both lengths are known:
// camera 50 and lens 35 give 35 with the flag and 50 without it. If just one is known it is taken
// whatever the flag says, and the second result tells whether it came from the lens.
std::pair<double, bool> CameraList::EffectiveFocalLength(const CameraModel& model,
                                                         const CameraEntry& entry) const {
    const double camF = KnownOrUnknown(entry.properties.xgetfloat(kFocalLenMM, -1));
    const double lensF = LensFocal(EffectiveLens(model, entry).first.view());
    const bool useLens = entry.properties.xgetbool(kUseLens, false);
    if (camF > 0 && lensF > 0)
        return {useLens ? lensF : camF, useLens};
    if (camF > 0)
        return {camF, false};
    if (lensF > 0)
        return {lensF, true};
    return {-1, false};
}

double CameraList::PixelSize(const CameraModel& model) {
    const double pixel = model.properties.xgetfloat(kPixelSizeMCM, -1);
    return std::isfinite(pixel) ? pixel : -1;
}

bool NameRule(brx::cstring& value, std::string_view label, const brx::ISymTab* taken,
              brx::cstring& error) {
    // A view into value, so the trimmed text has to be copied out before value is overwritten
    // below.
    std::string_view text = value.view();
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    brx::cstring accepted(text);
    // Trimming has already dropped tabs at the ends, so only inner ones become blanks: " ab\tc "
    // ends as "ab c", 4 characters.
    accepted.Replace("\t", " ");
    // Assigned before the tests, so the caller gets the tidied text back even when the name is
    // refused.
    value = accepted;
    if (CharacterCount(accepted.view()) < 3) {
        error = Format("%1 must be at least %2 letters", label, 3);
        return false;
    }
    // With a null table the name is not tested for duplicates.
    if (taken && FindNamed(*taken, accepted.view())) {
        error = Format("Name '%1' already used", accepted);
        return false;
    }
    return true;
}

}  // namespace lumora
