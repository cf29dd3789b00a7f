/*
 * Turns libgphoto2's configuration widgets into numbered host properties and carries changes back
 * to the camera. ReadSettingNames fills settings_, and a setting's place in that list is its
 * identifier, so the list must keep its order while a host holds identifiers.
 * Gphoto2CameraProperties maps an identifier to a name under the camera's mutex, then ReadSetting
 * or WriteSetting asks libgphoto2 afresh; no value is cached here. Gphoto2Property is a snapshot
 * of one such read. Camera failures leave as thrown errors, while the reading methods give an
 * unknown identifier a neutral answer.
 */
#include "drivers/gphoto2/gphoto2_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brx/error.h"
#include "drivers/gphoto2/gphoto2_camera.h"

namespace lumora::gphoto2 {

namespace {

// Unrefs a widget tree when the scope ends.
struct WidgetRef {
    Gphoto2Sdk& gp;
    CameraWidget* widget = nullptr;
    // Runs when an error is thrown too, so the throws in ReadSetting and WriteSetting leak no
    // widget; a pointer that was not filled in stays null and is skipped.
    ~WidgetRef() {
        if (widget)
            gp.gp_widget_unref(widget);
    }
};

// Leaves out windows, sections and buttons, which hold no value to show or set.
bool IsSettingType(CameraWidgetType type) {
    return type == GP_WIDGET_TEXT || type == GP_WIDGET_RANGE || type == GP_WIDGET_TOGGLE ||
           type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU || type == GP_WIDGET_DATE;
}

// %g keeps six significant digits and drops trailing zeros: 2.0 gives "2", 0.3333333 gives
// "0.333333" and 1234567 gives "1.23457e+06".
std::string FormatNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

}  // namespace

HRESULT Gphoto2Property::GetName(IStringSink* out) {
    return SetString(out, value_.label);
}

// A setting without a range answers false and leaves both outputs untouched.
bool Gphoto2Property::GetRange(int32_t* low, int32_t* high) {
    if (!value_.range || !low || !high)
        return false;
    *low = value_.lower;
    *high = value_.upper;
    return true;
}

// An index past the last choice gives an empty name, not an error.
HRESULT Gphoto2Property::GetValueName(IStringSink* out, uint32_t index) {
    return SetString(out, index < value_.choices.size() ? value_.choices[index] : "");
}

// Hands out the value as text, as it was when the property was made.
HRESULT Gphoto2Property::GetDescription(IStringSink* out) {
    return SetString(out, value_.text);
}

// Gives the libgphoto2 widget name, the same key FindByName looks for.
HRESULT Gphoto2Property::GetHelpText(IStringSink* out) {
    return SetString(out, value_.name);
}

// Collects names section by section in the order of kSettingSections, looking only at a section's
// direct children. The caller must hold a CallScope, since none is opened here.
void Gphoto2Camera::ReadSettingNames() {
    settings_.clear();
    Gphoto2Sdk& gp = *sdk_;
    WidgetRef root{gp};
    if (gp.gp_camera_get_config(camera_, &root.widget, context_) < GP_OK) {
        contextErrors_.clear();
        return;  // a camera without settings
    }
    for (const char* section : kSettingSections) {
        CameraWidget* folder = nullptr;
        if (gp.gp_widget_get_child_by_name(root.widget, section, &folder) < GP_OK)
            continue;
        int count = gp.gp_widget_count_children(folder);
        for (int i = 0; i < count; ++i) {
            // Children belong to the tree and go with root, so they are not unreferenced one by
            // one.
            CameraWidget* child = nullptr;
            CameraWidgetType type;
            const char* name = nullptr;
            if (gp.gp_widget_get_child(folder, i, &child) < GP_OK ||
                gp.gp_widget_get_type(child, &type) < GP_OK || !IsSettingType(type) ||
                gp.gp_widget_get_name(child, &name) < GP_OK || !name)
                continue;
            // A name met in two sections keeps its first place, so each name has one identifier:
            // with "iso" already at 0, a second "iso" adds nothing.
            if (std::find(settings_.begin(), settings_.end(), name) == settings_.end())
                settings_.emplace_back(name);
        }
    }
}

// Callers hold the camera's mutex. The one widget is fetched anew on each call, and a camera that
// is gone or a failed read throws.
SettingValue Gphoto2Camera::ReadSetting(const std::string& name) {
    Gphoto2Sdk& gp = *sdk_;
    CallScope call;
    if (gone_ || !camera_)
        brx::ThrowError("The camera " + name_.str() + " is gone");
    WidgetRef widget{gp};
    int r = gp.gp_camera_get_single_config(camera_, name.c_str(), &widget.widget, context_);
    if (r < GP_OK) {
        NoteResult(r);
        brx::ThrowError("Can't read the camera's " + name + ": " + Reason(r));
    }
    SettingValue value;
    value.name = name;
    const char* label = nullptr;
    gp.gp_widget_get_label(widget.widget, &label);
    value.label = label ? label : name;
    int readOnly = 0;
    gp.gp_widget_get_readonly(widget.widget, &readOnly);
    value.readOnly = readOnly != 0;
    CameraWidgetType type;
    gp.gp_widget_get_type(widget.widget, &type);
    switch (type) {
        case GP_WIDGET_RADIO:
        case GP_WIDGET_MENU:
        case GP_WIDGET_TEXT: {
            const char* text = nullptr;
            gp.gp_widget_get_value(widget.widget, &text);
            // The widget owns the characters, so they are copied before WidgetRef releases it.
            value.text = text ? text : "";
            // A text has no choices, so its current stays -1.
            if (type == GP_WIDGET_TEXT)
                break;
            int count = gp.gp_widget_count_choices(widget.widget);
            for (int i = 0; i < count; ++i) {
                const char* choice = nullptr;
                gp.gp_widget_get_choice(widget.widget, i, &choice);
                // An unreadable choice is kept as an empty string, so that an index here stays
                // libgphoto2's own. With choices "Auto", "100", "200" and the text "200", current
                // becomes 2; a text that matches no choice leaves it at -1.
                value.choices.emplace_back(choice ? choice : "");
                if (value.choices.back() == value.text)
                    value.current = i;
            }
            break;
        }
        case GP_WIDGET_RANGE: {
            float v = 0, lo = 0, hi = 0, step = 0;
            gp.gp_widget_get_value(widget.widget, &v);
            gp.gp_widget_get_range(widget.widget, &lo, &hi, &step);
            value.range = true;
            // The host sees whole numbers. lround takes halves away from zero, so a value of 2.5
            // has current 3 while its text still says "2.5".
            value.lower = int32_t(std::lround(lo));
            value.upper = int32_t(std::lround(hi));
            value.current = int32_t(std::lround(v));
            value.text = FormatNumber(v);
            break;
        }
        case GP_WIDGET_TOGGLE: {
            int v = 0;
            gp.gp_widget_get_value(widget.widget, &v);
            value.choices = {"Off", "On"};
            // Any nonzero value counts as On, which keeps current a valid index into the two
            // choices.
            value.current = v ? 1 : 0;
            value.text = value.choices[size_t(value.current)];
            break;
        }
        // The number is passed on as it is, in both current and text; there are no choices to
        // index.
        case GP_WIDGET_DATE: {
            int v = 0;
            gp.gp_widget_get_value(widget.widget, &v);
            value.current = v;
            value.text = std::to_string(v);
            break;
        }
        default:
            break;
    }
    return value;
}

// Reads the setting first for its limits and choices, then fetches a second widget to change,
// because ReadSetting has released its own by the time it returns. A value refused by the checks
// throws before anything is sent to the camera.
void Gphoto2Camera::WriteSetting(const std::string& name, int32_t value) {
    SettingValue now = ReadSetting(name);
    std::string failed = "Can't set the camera's " + now.label;
    if (now.readOnly)
        brx::ThrowError(failed + ": the setting is read only");
    Gphoto2Sdk& gp = *sdk_;
    CallScope call;
    WidgetRef widget{gp};
    int r = gp.gp_camera_get_single_config(camera_, name.c_str(), &widget.widget, context_);
    if (r < GP_OK) {
        NoteResult(r);
        brx::ThrowError(failed + ": " + Reason(r));
    }
    CameraWidgetType type;
    gp.gp_widget_get_type(widget.widget, &type);
    if (now.range) {
        // Both ends are allowed: for a range of 0 to 100, 100 passes and 101 throws.
        if (value < now.lower || value > now.upper)
            brx::ThrowError(failed + ": " + std::to_string(value) + " is outside " +
                            std::to_string(now.lower) + " to " + std::to_string(now.upper));
        // gp_widget_set_value takes an untyped pointer, so what it points to must suit the widget:
        // a float for a range, an int for a toggle, and the characters themselves for a choice.
        float v = float(value);
        r = gp.gp_widget_set_value(widget.widget, &v);
    } else if (type == GP_WIDGET_TOGGLE) {
        if (value != 0 && value != 1)
            brx::ThrowError(failed + ": the value is out of range");
        int v = value;
        r = gp.gp_widget_set_value(widget.widget, &v);
    } else if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
        if (value < 0 || size_t(value) >= now.choices.size())
            brx::ThrowError(failed + ": the value is out of range");
        r = gp.gp_widget_set_value(widget.widget, now.choices[size_t(value)].c_str());
    } else {
        // Text and date settings end here: they can be read, but not set by a number.
        brx::ThrowError(failed + ": it takes no number");
    }
    // Setting the widget changes only the local copy; this call sends it to the camera, and is
    // skipped when the widget refused the value.
    if (r >= GP_OK)
        r = gp.gp_camera_set_single_config(camera_, name.c_str(), widget.widget, context_);
    if (r < GP_OK) {
        NoteResult(r);
        brx::ThrowError(failed + ": " + Reason(r));
    }
}

// Only ICameraProperties is answered here. Other interfaces, IUnknown included, come from the
// camera, so both objects share one identity and one reference count.
HRESULT Gphoto2CameraProperties::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == ICameraProperties::IID) {
        *out = static_cast<ICameraProperties*>(this);
        AddRef();
        return S_OK;
    }
    return camera_.QueryInterface(iid, out);
}

uint32_t Gphoto2CameraProperties::AddRef() {
    return camera_.AddRef();
}

uint32_t Gphoto2CameraProperties::Release() {
    return camera_.Release();
}

int32_t Gphoto2CameraProperties::FindByName(const std::string& name) const {
    const auto& names = camera_.settings_;
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int32_t(it - names.begin());
}

// Each row holds two names for one common setting, tried in order. For commonId 1 on a camera that
// lists only "aperture", at place 5, "f-number" gives -1 and the answer is 5. With neither name
// present the answer is uint32_t(-1), which lies past the end of the list and so counts as unknown
// elsewhere.
uint32_t Gphoto2CameraProperties::PropertyId(int32_t commonId) {
    static constexpr const char* kCommon[][2] = {{"shutterspeed", "eos-shutterspeed"},
                                                 {"f-number", "aperture"},
                                                 {"iso", "isospeed"},
                                                 {"expprogram", "autoexposuremode"}};
    if (commonId < 0 || commonId >= int32_t(std::size(kCommon)))
        return uint32_t(-1);
    for (const char* name : kCommon[commonId])
        if (int32_t id = FindByName(name); id >= 0)
            return uint32_t(id);
    return uint32_t(-1);
}

HRESULT Gphoto2CameraProperties::GetPropertyIds(IntArray** out, int32_t set) {
    if (!out)
        return E_POINTER;
    auto* ids = new IntArray;
    std::lock_guard lock(camera_.mutex_);
    // A set other than 0 and 1 gives an empty array with S_OK.
    if (set == 0) {
        for (size_t i = 0; i < camera_.settings_.size(); ++i) ids->Append(int32_t(i));
    } else if (set == 1) {
        // Identifiers come in the order of kShortList, and names the camera lacks are passed over.
        for (const char* name : kShortList)
            if (int32_t id = FindByName(name); id >= 0)
                ids->Append(id);
    }
    *out = ids;
    return S_OK;
}

// An unknown identifier gives S_OK with a null *out, so the caller must test the pointer and not
// just the result. The property made here does not follow later changes on the camera.
HRESULT Gphoto2CameraProperties::GetProperty(IUnknown** out, uint32_t id) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(camera_.mutex_);
    if (id >= camera_.settings_.size())
        return S_OK;
    *out = static_cast<ICameraProperty*>(
        MakeObject<Gphoto2Property>(camera_.ReadSetting(camera_.settings_[id])));
    return S_OK;
}

HRESULT Gphoto2CameraProperties::GetPropertyText(IStringSink* out, uint32_t id) {
    std::lock_guard lock(camera_.mutex_);
    if (id >= camera_.settings_.size())
        return SetString(out, "<Undefined>");
    SettingValue value = camera_.ReadSetting(camera_.settings_[id]);
    return SetString(out, value.label + ": " + value.text);
}

// -1 is the answer for an unknown identifier and also for a setting without a current index, such
// as a text.
int32_t Gphoto2CameraProperties::GetPropertyCurrent(uint32_t id) {
    std::lock_guard lock(camera_.mutex_);
    if (id >= camera_.settings_.size())
        return -1;
    return camera_.ReadSetting(camera_.settings_[id]).current;
}

// Unlike the reading methods, this throws for an unknown identifier, and it refuses to write while
// busy_ is set even though the mutex is held.
HRESULT Gphoto2CameraProperties::SetProperty(uint32_t id, int32_t value) {
    std::lock_guard lock(camera_.mutex_);
    if (id >= camera_.settings_.size())
        brx::ThrowError("Unsupported property type");
    if (camera_.busy_)
        brx::ThrowError("Camera is busy");
    camera_.WriteSetting(camera_.settings_[id], value);
    return S_OK;
}

}  // namespace lumora::gphoto2
