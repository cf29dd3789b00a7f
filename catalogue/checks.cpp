/*
 * Runs validation rules over the camera catalogue and reports the first one that fails. RunChecks
 * walks the links of a chain and turns a thrown brx::ErrorX into a message box; a check that
 * returns normally has passed. The camera checks resolve the model and then the camera through
 * shared helpers that throw, so the code after them works on entries that exist. CameraLensCheck
 * can also change the catalogue: it may add a lens through AskForLens and assign it to the camera
 * or to the model's default entry.
 */
#include "catalogue/checks.h"

#include <charconv>
#include <cstdlib>

#include <lumora/frame/interaction.h>
#include "brx/error.h"
#include "frame/format.h"

namespace lumora {

namespace {

// The name prompt's check: NameRule against a table of taken names.
class NameValidator final : public PromptValidator {
  public:
    // The table is borrowed, not copied, so it must outlive the validator.
    NameValidator(brx::cstring label, const brx::ISymTab* taken)
        : label_(std::move(label)), taken_(taken) {}
    bool Validate(brx::cstring& error, brx::cstring& value) override {
        return NameRule(value, label_.view(), taken_, error);
    }

  private:
    brx::cstring label_;
    const brx::ISymTab* taken_;
};

}  // namespace

double FocalValue(float f) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, f);
    if (ec != std::errc())
        return f;
    *end = '\0';
    return std::strtod(text, nullptr);
}

uint32_t CatalogueCheck::Release() {
    // The count goes into a local because the member is gone once the object deletes itself.
    uint32_t n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

void CatalogueCheck::Append(CatalogueCheck* check) {
    CatalogueCheck* last = this;
    while (last->next_) last = last->next_.get();
    last->next_ = check;
}

CameraModel& CatalogueCheck::RequireModel() const {
    CameraModel* model = catalogue_.FindModel(model_.view());
    if (!model)
        brx::ThrowError(Format("Camera model unknown: '%1'", model_).view());
    if (!(CameraList::PixelSize(*model) > 0))
        brx::ThrowError(Format("Camera model '%1': pixel size unknown", model_).view());
    return *model;
}

CameraEntry& CatalogueCheck::RequireCamera(CameraModel& model, const brx::cstring& serial) const {
    CameraEntry* entry = CameraList::FindCamera(model, serial.view());
    if (!entry) {
        brx::cstring message = CameraText(serial);
        message << " unknown";
        brx::ThrowError(message.view());
    }
    return *entry;
}

brx::cstring CatalogueCheck::CameraText(const brx::cstring& serial) const {
    return Format("Camera model '%1', serial number '%2'", model_, serial);
}

CheckChain& CheckChain::Add(CatalogueCheck* check) {
    if (!first_) {
        first_ = check;
    } else {
        first_->Append(check);
    }
    return *this;
}

// Only brx::ErrorX counts as a failed check; any other exception passes through to the caller.
// Checks after the failing one do not run, and a null chain passes.
bool RunChecks(CatalogueCheck* chain, bool show, WindowHandle parent) {
    for (CatalogueCheck* check = chain; check; check = check->next()) {
        try {
            check->Check(parent);
        } catch (const brx::ErrorX& e) {
            if (show)
                CurrentInteraction().Message(parent, e.message(), "Invalid data");
            return true;
        }
    }
    return false;
}

void ModelCheck::Check(WindowHandle) {
    RequireModel();
}

// The camera's own lens comes first, then the model's default if its focal length fits, then the
// user's answer. Example: with no own lens, a default of 50 mm and a reported 35 mm, the user is
// asked for a lens; a lens given then passes without the mismatch question.
void CameraLensCheck::Check(WindowHandle parent) {
    CameraModel& model = RequireModel();
    CameraEntry& entry = RequireCamera(model, serial_);
    if (!IsKnownValue(reported_))
        return;

    brx::cstring lens = entry.properties.xgetstr(kLens, "");
    double lensFocal;
    if (!lens.empty()) {
        lensFocal = catalogue_.LensFocal(lens.view());
    } else {
        const brx::cstring defaultLens = model.defaultEntry->properties.xgetstr(kLens, "");
        lensFocal = catalogue_.LensFocal(defaultLens.view());
        if (SameFocal(lensFocal, reported_)) {
            lens = defaultLens;
        } else if (ask_) {
            // Cleared before the dialogs open, so a later run of the same check object falls back
            // to the default lens instead of asking again, even after a cancel.
            ask_ = false;
            lens = AskForLens(entry, defaultLens, parent);
            if (!lens.empty()) {
                // A model without a default lens gets the new one as its default, which its other
                // cameras without a lens then inherit. If a default exists it stays, and only this
                // camera gets the new lens.
                CameraEntry& holder = defaultLens.empty() ? *model.defaultEntry : entry;
                holder.properties.setstr(kLens, lens.view());
                lensFocal = FocalValue(reported_);
            }
        } else {
            lens = defaultLens;
        }
        // Empty here means that the user gave no lens, or that a repeated run found no default to
        // fall back on.
        if (lens.empty()) {
            brx::cstring message = CameraText(serial_);
            message << ": lens not defined";
            brx::ThrowError(message.view());
        }
    }
    if (SameFocal(lensFocal, reported_))
        return;

    brx::cstring question = CameraText(serial_);
    question << "\n\n";
    question << Format("Camera reports lens focal distance %1mm.\n", FocalValue(reported_)).view();
    question << Format(
                    "Are you sure you want to ignore it and use focal distance %2mm instead?\n\n",
                    FocalValue(reported_), lensFocal)
                    .view();
    if (CurrentInteraction().AskYesNo(parent, question, "Lens focal distance mismatch"))
        return;
    brx::cstring message = CameraText(serial_);
    message << ": Lens focal distance mismatch";
    brx::ThrowError(message.view());
}

brx::cstring CameraLensCheck::AskForLens(CameraEntry&, const brx::cstring& defaultLens,
                                         WindowHandle parent) {
    Interaction& ui = CurrentInteraction();
    const double focal = FocalValue(reported_);
    // A lens of this focal length already in the table sends the user to the lens list; without
    // one, the user names a new lens.
    const brx::SymEntry* match = nullptr;
    for (const brx::SymEntry& e : catalogue_.lenses)
        if (e.type == brx::SymType::Float && SameFocal(e.f, reported_)) {
            match = &e;
            break;
        }

    if (match) {
        ui.Message(parent, Format("Please select or create lens with focal len %1mm\n", focal),
                   "New lens found");
        AllLensesRequest request;
        request.owner = parent;
        request.catalogue = &catalogue_;
        request.selectedLens = match->name;
        CheckChain requirement;
        // The requirement keeps a reference to request.selectedLens, so it judges the selection as
        // the dialog updates it. The chain is declared after the request and is therefore
        // destroyed before it.
        requirement.Add(new LensFocalRequirement(catalogue_, request.selectedLens, reported_));
        request.checks = requirement.first();
        ui.AllLenses(request);
        // The selection decides, not the dialog's return value, and its focal length is looked up
        // afresh because the table can change while the dialog is open.
        if (SameFocal(catalogue_.LensFocal(request.selectedLens.view()), reported_))
            return request.selectedLens;
        return {};
    }

    ui.Message(parent, Format("Found new lens with focal len %1mm.\n\nPlease select name\n", focal),
               "New lens found");
    NameValidator validator("New lens name", &catalogue_.lenses);
    PromptRequest request;
    request.owner = parent;
    request.title = Format("Lens with focal len %1mm.", focal);
    request.label = "New lens name";
    request.validator = &validator;
    request.value = defaultLens;
    if (!ui.Prompt(request) || request.value.empty())
        return {};
    // The answer must pass the rule even when the answerer did not run it.
    brx::cstring error;
    if (!validator.Validate(error, request.value))
        return {};
    // The rule refuses a name already taken, so this adds a lens and does not change the focal
    // length of an existing one.
    catalogue_.lenses.setfloat(request.value.view(), focal);
    return request.value;
}

void CameraFocalCheck::Check(WindowHandle) {
    CameraModel& model = RequireModel();
    CameraEntry& entry = RequireCamera(model, serial_);
    if (catalogue_.EffectiveFocalLength(model, entry).first > 0)
        return;
    brx::cstring message = CameraText(serial_);
    message << ": unknown focal len";
    brx::ThrowError(message.view());
}

void LensFocalRequirement::Check(WindowHandle) {
    const brx::SymEntry* lens = FindNamed(catalogue_.lenses, selected_.view());
    if (lens && lens->type == brx::SymType::Float && SameFocal(lens->f, focal_))
        return;
    brx::ThrowError(Format("Lens must have focal len %1mm", FocalValue(focal_)).view());
}

}  // namespace lumora
