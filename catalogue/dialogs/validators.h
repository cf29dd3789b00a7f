// The prompt's validators: NameRule for lens and camera names, and the pixel size.
#pragma once

#include <string_view>

#include <lumora/frame/interaction.h>
#include "brx/symtab.h"

namespace lumora {

// NameRule (catalogue/camera_list.h) with its label and, for lens names, the lens table.
class NameValidator final : public PromptValidator {
  public:
    NameValidator(std::string_view label, const brx::ISymTab* taken)
        : label_(label), taken_(taken) {}
    bool Validate(brx::cstring& error, brx::cstring& value) override;

  private:
    brx::cstring label_;
    const brx::ISymTab* taken_;
};

// One number > 0 (blanks around it allowed), printed again in its shortest form; otherwise
// "Please specify pixel size in microns.".
class PixelSizeValidator final : public PromptValidator {
  public:
    bool Validate(brx::cstring& error, brx::cstring& value) override;
};

// A typed number as the edits read it: the leading number of the text, -1 when there is
// none or it is not > 0.
double TypedValue(std::string_view text);

}  // namespace lumora
