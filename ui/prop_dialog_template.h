// Dialog template IDD_PROPDIALOG as data. ui/prop_dialog.rc holds the same template as the
// module's resource; a test under Windows compares the two.
#pragma once
#include "framework/dialog_template.h"

const DialogTemplate& PropDialogTemplate();
