/*
 * Registers the dialog answer's class information and turns single values and styles into the
 * names of their constants. Both name lookups match the whole number, so a combination of bits has
 * no name of its own.
 */
#include "qd_appcore/app_dialog.h"

const CoreClassInfo& AppDialog::class_info()
{
    // Built on the first call and shared afterwards; C++ runs the initialiser of a local static
    // once even when threads arrive together.
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("AppDialog", &AppDialog::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(AppDialog)

const char* AppDialog::get_value_name(const int& value)
{
    switch (value) {
    case VALUE_OK: return "VALUE_OK";
    case VALUE_CANCEL: return "VALUE_CANCEL";
    case VALUE_ABORT: return "VALUE_ABORT";
    case VALUE_RETRY: return "VALUE_RETRY";
    case VALUE_IGNORE: return "VALUE_IGNORE";
    case VALUE_YES: return "VALUE_YES";
    case VALUE_NO: return "VALUE_NO";
    case VALUE_ALL: return "VALUE_ALL";
    case VALUE_APPLY: return "VALUE_APPLY";
    default: return "VALUE_UNKNOWN";
    }
}

// A button style combined with the apply-all or error bit gives "STYLE_UNKNOWN"; mask those bits
// out first to get the button style's name.
const char* AppDialog::get_style_name(const int& style)
{
    switch (style) {
    case STYLE_OK: return "STYLE_OK";
    case STYLE_OK_CANCEL: return "STYLE_OK_CANCEL";
    case STYLE_ABORT_RETRY_IGNORE: return "STYLE_ABORT_RETRY_IGNORE";
    case STYLE_YES_NO_CANCEL: return "STYLE_YES_NO_CANCEL";
    case STYLE_YES_NO: return "STYLE_YES_NO";
    case STYLE_RETRY_CANCEL: return "STYLE_RETRY_CANCEL";
    case STYLE_APPLY_ALL: return "STYLE_APPLY_ALL";
    case STYLE_OK_APPLY_CANCEL: return "STYLE_OK_APPLY_CANCEL";
    case STYLE_ERROR: return "STYLE_ERROR";
    default: return "STYLE_UNKNOWN";
    }
}
