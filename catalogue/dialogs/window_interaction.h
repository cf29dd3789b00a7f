// The product's answerer of the interaction seam: Qt message boxes, the file picker and the
// catalogue dialogs. When no one can see a dialog (no display and no scripted user) it
// answers as the silent default does: messages to the log, Cancel and No.
#pragma once

#include <lumora/frame/interaction.h>

namespace lumora {

Interaction& WindowInteraction();

}  // namespace lumora
