#pragma once
// Steps of GuiWidget's file dialogs that both choosers share, for the tests.

#include "qd_base/core_string.h"

class GuiApp;

// The folder a dialog starts in: the start path expanded (expressions and
// framework variables), "." when empty, an existing file's folder (its
// name into proposed_name when given), else the nearest existing folder
// above it.
CoreString gui_dialog_start_folder(GuiApp& app, const CoreString& start_path, CoreString* proposed_name);
// A name chosen in the native save chooser, given the first extension of
// the chosen filter (line filter_value of filter_text) unless it ends in
// one of that filter's extensions already.
CoreString gui_native_save_name(const CoreString& chosen, const CoreString& filter_text, const int& filter_value);
