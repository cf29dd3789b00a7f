/*
 * Stores the catalogue as a sequence of text records and merges such a file back into a list. The
 * order of records carries meaning: a camera record belongs to the model record before it, and an
 * empty record ends the file. Export and import both start in ReloadWithMaster, which saves the
 * current list to the registry, reads the master file into a new list and loads the registry over
 * it, so that local values win over those in the file. Export then repeats the merge under the
 * file lock before writing, while import saves the merged list to the registry and reloads the
 * current one.
 */
#include "catalogue/master_file.h"

#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>

#include <lumora/frame/interaction.h>
#include "brx/error.h"
#include "brx/path.h"
#include "catalogue/master_io.h"
#include "catalogue/master_lock.h"
#include "catalogue/names.h"
#include "frame/format.h"

namespace lumora {

namespace {

constexpr const char* kItemType = "_ItemType_";
constexpr const char* kItemName = "_ItemName_";
constexpr const char* kLensesKind = "Lenses";
constexpr const char* kModelsKind = "Camera_models";
constexpr const char* kCameraKind = "SerialNumber";

void RemoveReserved(brx::SymTab& record) {
    record.remove(kItemType);
    record.remove(kItemName);
}

// Drops a value that is absent or not known, so that it cannot overwrite a known one; under
// any spelling of its name, as the registry would store each of them over the known value.
void DropUnknown(brx::SymTab& record, const char* name) {
    // After a removal the index stays, since the next entry moves into its place. The name is
    // copied first because e refers into the table being changed. A value of the wrong type goes
    // as well: a pixel size stored as a string counts as unknown.
    for (size_t i = 0; i < record.count();) {
        const brx::SymEntry& e = record.entry(i);
        if (SameName(e.name.view(), name) && !(e.type == brx::SymType::Float && IsKnownValue(e.f)))
            record.remove(brx::cstring(e.name).view());
        else
            ++i;
    }
}

// A NaN or an infinity in a hand-edited file is an unknown value, as -1 is.
void UnknownForNonFinite(brx::SymTab& record) {
    for (size_t i = 0; i < record.count(); ++i) {
        const brx::SymEntry& e = record.entry(i);
        if (e.type == brx::SymType::Float && !std::isfinite(e.f))
            record.setfloat(brx::cstring(e.name).view(), -1);
    }
}

// Applies one record and moves current along. The kind and name are read before RemoveReserved
// takes them out, and they must be out before the merge, or they would become lenses or properties
// of the catalogue.
void ApplyRecord(CameraList& list, brx::SymTab& record, CameraModel*& current) {
    brx::cstring kind;
    record.getstr(kItemType, kind);
    UnknownForNonFinite(record);
    if (kind == kLensesKind) {
        RemoveReserved(record);
        MergeNamed(list.lenses, record);
        current = nullptr;
    } else if (kind == kModelsKind) {
        brx::cstring name;
        record.getstr(kItemName, name);
        // Resetting current keeps the cameras that follow a nameless model from landing in the
        // model before it. After model "A", camera "1", a nameless model and camera "2", only
        // camera "1" is added to "A".
        if (name.empty()) {
            current = nullptr;
            return;
        }
        // The pointer stays valid while later models are added, because the map holds each model
        // through a unique_ptr.
        current = list.FindOrAddModel(name.view()).first;
        DropUnknown(record, kPixelSizeMCM);
        RemoveReserved(record);
        MergeProperties(current->properties, record);
    } else if (kind == kCameraKind) {
        brx::cstring serial;
        record.getstr(kItemName, serial);
        if (!current || serial.empty())
            return;
        CameraEntry& entry = *CameraList::FindOrAddCamera(*current, serial.view()).first;
        DropUnknown(record, kFocalLenMM);
        RemoveReserved(record);
        MergeProperties(entry.properties, record);
    }
    // Records of other kinds are skipped; the current model stays.
}

// Record text of a table with its kind and name in front.
bool AppendRecord(std::string& out, const char* kind, std::string_view name,
                  const brx::ISymTab& properties) {
    // The record is built in a separate table and its text is added to out only once complete, so
    // a failed record leaves out unchanged. With its kind always set, a record cannot be mistaken
    // for the empty one that ends the file.
    brx::SymTab record;
    record.setstr(kItemType, kind);
    if (!name.empty())
        record.setstr(kItemName, name);
    // The kind and name are the record's own: an entry of either name (a lens called
    // "_ItemType_") must not replace them, or every reader would skip the record.
    for (size_t i = 0; i < properties.count(); ++i) {
        brx::SymEntry e = properties.entry(i);
        if (e.name == kItemType || e.name == kItemName)
            continue;
        if (e.type == brx::SymType::Float)
            e.f = StorableFloat(e.f);
        record.set(e);
    }
    std::ostringstream text;
    if (!brx::SaveSymTab(record, text))
        return false;
    out += text.str();
    return true;
}

// The text of every record of list, the end record included; ok becomes false when a record
// could not be made.
std::string MasterFileText(const CameraList& list, bool& ok) {
    ok = true;
    std::string text;
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, the remaining records would be skipped.
    ok = AppendRecord(text, kLensesKind, {}, list.lenses) && ok;
    list.ForEachModel([&](const CameraModel& model) {
        // When a model's record fails, its cameras must be left out too: without the record in
        // front of them, a reader would attach them to the previous model.
        if (!AppendRecord(text, kModelsKind, model.name.view(), model.properties)) {
            ok = false;
            return;
        }
        for (const auto& node : model.cameras)
            ok =
                AppendRecord(text, kCameraKind, node.value.key.view(), node.value.properties) && ok;
    });
    std::ostringstream end;
    // An empty table serves as the end mark at which MergeMasterRecords stops.
    brx::SaveSymTab(brx::SymTab(), end);
    text += end.str();
    return text;
}

// The file that writing list's master file replaces (a link resolved), refused before
// anything is locked or made beside it when the folder is missing or the file is not one.
brx::cstring WritableMasterFile(const CameraList& list) {
    if (list.masterDirectory.empty())
        brx::ThrowError("Master directory not specified");
    const brx::cstring path = MasterFilePath(list.masterDirectory);
    if (!brx::DirectoryQ(brx::GetFilePath(path)))
        brx::ThrowError(Format("Can't open file '%1' for writing", path).view());
    const brx::cstring file = ResolveMasterFile(path);
    struct stat st {};
    // A failing stat is accepted, since the first export creates the file.
    if (stat(file, &st) == 0 && !S_ISREG(st.st_mode))
        brx::ThrowError(Format("Can't write file '%1': not a regular file", file).view());
    return file;
}

// Writes list to the resolved master file whose lock the caller holds.
bool WriteLocked(const CameraList& list, const brx::cstring& file) {
    // The whole text is made in memory before anything on disk changes. A false result means that
    // some records could not be made and are absent from the written text.
    bool ok = true;
    const std::string text = MasterFileText(list, ok);
    RemoveStaleTemporaries(file);
    ReplaceMasterFile(file, text);
    return ok;
}

}  // namespace

brx::cstring MasterFilePath(std::string_view masterDirectory) {
    return brx::DirFileJoin(masterDirectory, kMasterFileName);
}

// One table is reused for all records, and reading stops at an empty record or when read returns
// false. On an error the records merged so far stay in the list, so the invariants are restored
// before the exception goes on.
void MergeMasterRecords(CameraList& list, std::istream& in) {
    CameraModel* current = nullptr;
    try {
        std::unique_ptr<brx::SymTab> record = brx::CreateSymTab(in);
        while (record && !record->empty()) {
            ApplyRecord(list, *record, current);
            if (!record->read(in))
                break;
        }
    } catch (const brx::ErrorX&) {
        list.Validate();
        throw;
    }
    list.Validate();
}

void ImportMasterFile(CameraList& list) {
    if (list.masterDirectory.empty())
        brx::ThrowError("Master directory not specified");
    const brx::cstring path = MasterFilePath(list.masterDirectory);
    std::string bytes;
    if (!ReadMasterFile(ResolveMasterFile(path), bytes))
        return list.Validate();  // no file yet: no records
    // Must stay in scope until the merge is done, so that a parsing error names the file it came
    // from.
    brx::TempErrorPrefix prefix(Format("Master camera list '%1': ", path).view());
    std::istringstream in(std::move(bytes));
    MergeMasterRecords(list, in);
}

bool WriteMasterFile(const CameraList& list, std::chrono::milliseconds lockWait) {
    const brx::cstring file = WritableMasterFile(list);
    MasterFileLock lock(file, lockWait);
    return WriteLocked(list, file);
}

// The merged list supplies only its settings; the data are read again once the lock is held. If
// another machine exported a new lens after merged was read, that lens is in the second reading
// and survives; writing merged itself would drop it.
bool ExportUnderLock(const CameraList& merged, std::chrono::milliseconds lockWait) {
    const brx::cstring file = WritableMasterFile(merged);
    MasterFileLock lock(file, lockWait);
    CameraList again(merged.registryRoot, merged.masterDirectory);
    again.enableLog = merged.enableLog;
    ImportMasterFile(again);
    // Loaded after the file because loading overwrites: where both hold a value, the registry's is
    // exported.
    again.LoadFromRegistry();
    return WriteLocked(again, file);
}

// Returns the merged list, or null when the user gives up. Callers must go by the pointer and not
// by error, which keeps the message of an earlier failed turn even if a later one succeeds.
std::unique_ptr<CameraList> ReloadWithMaster(CameraList& current, std::string_view caption,
                                             WindowHandle owner, brx::cstring* error) {
    for (;;) {
        // Each turn starts with a new list, as a failed one may be half filled and the user may
        // have changed the master directory in between.
        auto merged = std::make_unique<CameraList>(current.registryRoot, current.masterDirectory);
        merged->enableLog = current.enableLog;
        brx::cstring message;
        try {
            if (!current.loaded)
                brx::ThrowError("Cameral list was not loaded");
            // Unsaved edits must reach the registry first, because the merged list picks them up
            // from there and not from current.
            current.SaveToRegistry();
            ImportMasterFile(*merged);
        } catch (const brx::ErrorX& e) {
            message = e.message();
        }
        if (message.empty()) {
            try {
                merged->LoadFromRegistry();
                return merged;
            } catch (const brx::ErrorX& e) {
                message = e.message();
            }
        }
        merged.reset();
        if (error)
            *error = message;
        const brx::cstring question =
            Format("%1\n\nDo you want to change master directory ?\n\n", message);
        // The file picker opens only after a Yes. A No, a cancelled picker or an unchanged
        // directory ends the loop.
        if (!CurrentInteraction().AskYesNo(owner, question, brx::cstring(caption)) ||
            !ChooseMasterDirectory(current, owner))
            return nullptr;
    }
}

// The first merge gives the user the chance to correct the directory; the writing itself works on
// the second one, made under the lock.
bool ExportCommand(CameraList& current, WindowHandle owner, brx::cstring* error) {
    const brx::cstring caption("Export cameras list");
    std::unique_ptr<CameraList> merged = ReloadWithMaster(current, caption.view(), owner, error);
    if (!merged)
        return false;
    brx::cstring message;
    try {
        if (ExportUnderLock(*merged))
            return true;
        message = "Some errors encountered during save";
        CurrentInteraction().Message(owner, message, caption);
    } catch (const brx::ErrorX& e) {
        message = e.message();
        CurrentInteraction().Message(owner, Format("Save failed, error: '%1'\n", message), caption);
    }
    if (error)
        *error = message;
    return false;
}

bool ImportCommand(CameraList& current, WindowHandle owner, brx::cstring* error) {
    const brx::cstring caption("Import cameras list");
    std::unique_ptr<CameraList> merged = ReloadWithMaster(current, caption.view(), owner, error);
    if (!merged)
        return false;
    try {
        // Saving comes first, so that current takes the merged data from the registry. If the save
        // throws, current is not reloaded and keeps what it had.
        merged->SaveToRegistry();
        current.LoadFromRegistry();
        return true;
    } catch (const brx::ErrorX& e) {
        CurrentInteraction().Message(owner, Format("Some errors encountered:\n\n%1\n", e.message()),
                                     caption);
        if (error)
            *error = e.message();
        return false;
    }
}

}  // namespace lumora
