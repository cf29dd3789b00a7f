// The camera and lens catalogue: camera models with their sensor pixel pitch, the cameras of
// each model with the lens mounted on them, and the lens table; kept in the registry under
// HKEY_LOCAL_MACHINE\<registry root>.
//
// Units: pixel sizes in micrometres, focal lengths in millimetres; -1 (or any value <= 0)
// means unknown, and so does a NaN or an infinity. Names (models, serial numbers, lenses,
// properties) compare as the registry compares them, ASCII letters without regard to case
// (catalogue/names.h); the maps are keyed by NameKey, and a record keeps its own spelling.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "brx/cstring.h"
#include "brx/registry.h"
#include "brx/symtab.h"
#include "catalogue/names.h"
#include "frame/containers.h"

namespace lumora {

inline constexpr const char* kDefaultRegistryRoot = "Software\\Quillon\\Tessary\\Hardware";
inline constexpr const char* kDefaultEntryKey = "<Default>";

// Property and key names of the registry and the master file.
inline constexpr const char* kPixelSizeMCM = "PixelSizeMCM";
inline constexpr const char* kFocalLenMM = "FocalLenMM";
inline constexpr const char* kLens = "Lens";
inline constexpr const char* kName = "Name";
inline constexpr const char* kUseLens = "UseLens";
inline constexpr const char* kModFirst = "m_mod_first";

struct CameraEntry {
    brx::cstring key;  // the serial number, or "<Default>", as spelled (the map's key is folded)
    brx::SymTab properties;
};

struct CameraModel {
    brx::cstring name;
    brx::SymTab properties;  // "PixelSizeMCM", and whatever a master file brings
    // Camera keys whose registry subkeys the next save deletes under this model's key.
    StringSet pendingDeletion;
    StringMap<CameraEntry> cameras;       // by NameKey(serial)
    CameraEntry* defaultEntry = nullptr;  // the "<Default>" entry of cameras, always present
};

// The built-in pixel size of a model by exact name, -1 for any other name.
double BuiltInPixelSize(std::string_view modelName);

class CameraList {
  public:
    CameraList(brx::cstring registryRoot, brx::cstring masterDirectory);
    CameraList(const CameraList&) = delete;
    CameraList& operator=(const CameraList&) = delete;

    bool loaded = false;
    bool enableLog = false;
    brx::cstring registryRoot;
    brx::cstring masterDirectory;
    brx::RegKey rootKey, modelsKey, lensesKey;
    StringMap<std::unique_ptr<CameraModel>> models;  // by NameKey(model name)
    brx::SymTab lenses;  // lens name -> focal length in mm; -1 for a lens known by name only

    // Opens (creating) the root key and its "Camera_models" and "Lenses" subkeys.
    void OpenKeys();
    // Merges the registry into memory (adds and overwrites, never removes), then Validate.
    void LoadFromRegistry();
    // Writes everything in one registry transaction. Throws when not loaded, and when any
    // write fails; the registry is then left as it was.
    bool SaveToRegistry();
    void Clear();
    // Restores the invariants of every model.
    void Validate();
    void ValidateModel(CameraModel& model);

    CameraModel* FindModel(std::string_view name) const;
    std::pair<CameraModel*, bool> FindOrAddModel(std::string_view name);
    static CameraEntry* FindCamera(const CameraModel& model, std::string_view serial);
    static std::pair<CameraEntry*, bool> FindOrAddCamera(CameraModel& model,
                                                         std::string_view serial);

    // (lens name, inherited): the entry's own "Lens", else the default entry's (may be "").
    static std::pair<brx::cstring, bool> EffectiveLens(const CameraModel& model,
                                                       const CameraEntry& entry);
    // (focal mm or -1, fromLens).
    std::pair<double, bool> EffectiveFocalLength(const CameraModel& model,
                                                 const CameraEntry& entry) const;
    // The lens table's focal length for name, -1 when empty, absent or not finite.
    double LensFocal(std::string_view name) const;
    // "PixelSizeMCM", -1 when absent or not finite.
    static double PixelSize(const CameraModel& model);

    // Every model, in map order (the order of the dialog's rows and of the master file).
    template <class Fn>
    void ForEachModel(Fn&& fn) const {
        for (auto& node : models) fn(*node.value);
    }

  private:
    void LoadModels();
    void LoadLenses();
    void SaveModel(const CameraModel& model);
    void SaveLenses();

    // Lens names this catalogue has seen in the registry (loaded or saved). A save deletes
    // only those of them that left the lens table, so a lens that another process added
    // since our last load survives our save.
    StringSet knownRegistryLenses_;
};

// Writes every bool, float and string entry of the table as a value of the key.
void WriteProperties(brx::RegKey& key, const brx::ISymTab& properties);

// The check applied to a name the user types for a lens or a camera: trims, turns tabs into
// blanks, then needs 3 characters (UTF-8 code points) and, with a table, a name not yet in it
// in any case. Answers false with
// the message in error; value becomes the accepted text.
bool NameRule(brx::cstring& value, std::string_view label, const brx::ISymTab* taken,
              brx::cstring& error);

}  // namespace lumora
