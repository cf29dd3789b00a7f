#include "catalogue/master_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "brx/error.h"
#include "brx/path.h"
#include "frame/format.h"
#include "frame/interaction.h"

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

// Drops a value that is absent or not positive, so that it cannot overwrite a known one.
void DropUnknown(brx::SymTab& record, const char* name) {
    double v = 0;
    if (!record.getfloat(name, v) || v <= 0)
        record.remove(name);
}

void ApplyRecord(CameraList& list, brx::SymTab& record, CameraModel*& current) {
    brx::cstring kind;
    record.getstr(kItemType, kind);
    if (kind == kLensesKind) {
        RemoveReserved(record);
        list.lenses.merge(record);
        current = nullptr;
    } else if (kind == kModelsKind) {
        brx::cstring name;
        record.getstr(kItemName, name);
        if (name.empty()) {
            current = nullptr;
            return;
        }
        current = list.FindOrAddModel(name.view()).first;
        DropUnknown(record, kPixelSizeMCM);
        RemoveReserved(record);
        current->properties.merge(record);
    } else if (kind == kCameraKind) {
        brx::cstring serial;
        record.getstr(kItemName, serial);
        if (!current || serial.empty())
            return;
        CameraEntry& entry = *CameraList::FindOrAddCamera(*current, serial.view()).first;
        DropUnknown(record, kFocalLenMM);
        RemoveReserved(record);
        entry.properties.merge(record);
    }
    // Records of other kinds are skipped; the current model stays.
}

// Record text of a table with its kind and name in front.
bool AppendRecord(std::string& out, const char* kind, std::string_view name,
                  const brx::ISymTab& properties) {
    brx::SymTab record;
    record.setstr(kItemType, kind);
    if (!name.empty())
        record.setstr(kItemName, name);
    // The kind and name are the record's own: an entry of either name (a lens called
    // "_ItemType_") must not replace them, or every reader would skip the record.
    for (size_t i = 0; i < properties.count(); ++i) {
        const brx::SymEntry& e = properties.entry(i);
        if (e.name != kItemType && e.name != kItemName)
            record.set(e);
    }
    std::ostringstream text;
    if (!brx::SaveSymTab(record, text))
        return false;
    out += text.str();
    return true;
}

// Replaces path with bytes in one step: a temporary file beside it, written and flushed
// to disk, then renamed over it. On any failure the old file is left as it was.
void ReplaceFile(const brx::cstring& path, const std::string& bytes) {
    const brx::cstring folder = brx::GetFilePath(path);
    brx::cstring tempName = brx::DirFileJoin(folder, brx::GetFileNameExt(path));
    tempName << ".tmp-XXXXXX";
    int fd = mkstemp(tempName.GetBuffer(tempName.length()));
    if (fd < 0)
        brx::ThrowError(Format("Can't open file '%1' for writing", path).view());
    // The temporary file is made private; the master file keeps the mode it had, or gets
    // the one a newly created file would.
    struct stat old {};
    mode_t mode;
    if (stat(path, &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    auto fail = [&]() {
        const int err = errno;
        close(fd);
        unlink(tempName);
        brx::ThrowError(Format("Can't write file '%1': %2", path, brx::errstr(err)).view());
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail();
        p += n;
        left -= size_t(n);
    }
    if (fchmod(fd, mode) != 0)
        fail();
    if (fsync(fd) != 0)
        fail();
    if (close(fd) != 0) {
        const int err = errno;
        unlink(tempName);
        brx::ThrowError(Format("Can't write file '%1': %2", path, brx::errstr(err)).view());
    }
    if (rename(tempName, path) != 0) {
        const int err = errno;
        unlink(tempName);
        brx::ThrowError(Format("Can't write file '%1': %2", path, brx::errstr(err)).view());
    }
    // The rename itself is durable once the folder is.
    int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

}  // namespace

brx::cstring MasterFilePath(std::string_view masterDirectory) {
    return brx::DirFileJoin(masterDirectory, kMasterFileName);
}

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
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) {
        if (!brx::FileExistsQ(path))
            return list.Validate();  // no file yet: no records
        brx::ThrowError(Format("Can't open file '%1' for reading: %2", path, brx::errstr()).view());
    }
    brx::TempErrorPrefix prefix(Format("Master camera list '%1': ", path).view());
    MergeMasterRecords(list, in);
    if (in.bad())
        brx::ThrowError(brx::errstr().view());
}

bool WriteMasterFile(const CameraList& list) {
    if (list.masterDirectory.empty())
        brx::ThrowError("Master directory not specified");
    const brx::cstring path = MasterFilePath(list.masterDirectory);
    if (!brx::DirectoryQ(brx::GetFilePath(path)))
        brx::ThrowError(Format("Can't open file '%1' for writing", path).view());

    bool ok = true;
    std::string text;
    ok = AppendRecord(text, kLensesKind, {}, list.lenses) && ok;
    list.ForEachModel([&](const CameraModel& model) {
        if (!AppendRecord(text, kModelsKind, model.name.view(), model.properties)) {
            ok = false;
            return;
        }
        for (const auto& node : model.cameras)
            ok = AppendRecord(text, kCameraKind, node.key.view(), node.value.properties) && ok;
    });
    std::ostringstream end;
    brx::SaveSymTab(brx::SymTab(), end);
    text += end.str();
    // A master file that is a symbolic link (a share pointing at the real list) is replaced
    // where it points, so the link stays.
    char resolved[PATH_MAX];
    struct stat link {};
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved))
        ReplaceFile(brx::cstring(resolved), text);
    else
        ReplaceFile(path, text);
    return ok;
}

std::unique_ptr<CameraList> ReloadWithMaster(CameraList& current, std::string_view caption,
                                             WindowHandle owner) {
    for (;;) {
        auto merged = std::make_unique<CameraList>(current.registryRoot, current.masterDirectory);
        merged->enableLog = current.enableLog;
        brx::cstring message;
        try {
            if (!current.loaded)
                brx::ThrowError("Cameral list was not loaded");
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
        const brx::cstring question =
            Format("%1\n\nDo you want to change master directory ?\n\n", message);
        if (!CurrentInteraction().AskYesNo(owner, question, brx::cstring(caption)) ||
            !ChooseMasterDirectory(current, owner))
            return nullptr;
    }
}

void ExportCommand(CameraList& current, WindowHandle owner) {
    const brx::cstring caption("Export cameras list");
    std::unique_ptr<CameraList> merged = ReloadWithMaster(current, caption.view(), owner);
    if (!merged)
        return;
    try {
        if (!WriteMasterFile(*merged))
            CurrentInteraction().Message(owner, "Some errors encountered during save", caption);
    } catch (const brx::ErrorX& e) {
        CurrentInteraction().Message(owner, Format("Save failed, error: '%1'\n", e.message()),
                                     caption);
    }
}

void ImportCommand(CameraList& current, WindowHandle owner) {
    const brx::cstring caption("Import cameras list");
    std::unique_ptr<CameraList> merged = ReloadWithMaster(current, caption.view(), owner);
    if (!merged)
        return;
    try {
        merged->SaveToRegistry();
        current.LoadFromRegistry();
    } catch (const brx::ErrorX& e) {
        CurrentInteraction().Message(owner, Format("Some errors encountered:\n\n%1\n", e.message()),
                                     caption);
    }
}

}  // namespace lumora
