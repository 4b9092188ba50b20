#pragma once
// The file-name field. Skeleton: only the dialog modes, which the
// spreadsheet's file-name cell shares; the field itself comes later.

#include "qd_gui/core/gui_widget.h"

class GuiFilenameField : public GuiWidget {
public:
    // The dialog a browse opens: "Save File", "Open File" or "Choose Folder".
    enum Mode : int { MODE_SAVE_FILE = 0, MODE_OPEN_FILE = 1, MODE_OPEN_FOLDER = 2 };

    GuiFilenameField() = delete;
};
