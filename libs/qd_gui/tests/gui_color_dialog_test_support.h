#pragma once
// Drives the application's colour dialog as its user would: the live
// colour edited, OK and Cancel.

#include "qd_gui/browsers/gui_color_dialog.h"

class GuiColorDialogTestAccess {
public:
    static void edit(GuiColorDialog& dialog, const double& r, const double& g, const double& b, const double& a)
    {
        dialog.edit_current_color(RUzuzVec4<double>(r, g, b, a));
    }
    static void ok(GuiColorDialog& dialog) { dialog.accept(); }
    static void cancel(GuiColorDialog& dialog) { dialog.cancel(); }
};
