/*
 * Gives every event identifier one compile-checked constant, so a misspelt event name fails to
 * build instead of silently matching nothing. Each string is EVT_ID_ followed by the constant's
 * own name without its s_ prefix, in upper case: s_paste holds "EVT_ID_PASTE". The pointers are
 * inline constexpr, so the header can be included from many sources without duplicate definitions,
 * and nothing here has state or needs a calling order. Some strings begin with the whole of
 * another, so they have to be compared in full.
 */
#pragma once
// The names of every event the toolkit raises, in one place. Widgets raise
// them on themselves (listeners connect by name, EventObject::connect);
// the application raises its own on itself.

namespace GuiEvents {

// The routers' vocabulary: FLTK's events by name.
inline constexpr const char* s_mouse_down = "EVT_ID_MOUSE_DOWN";
// From s_mouse_down to s_dnd_release the constants follow the numeric order of FLTK's event codes,
// FL_PUSH (1) to FL_DND_RELEASE (23). Keeping that order makes a gap or a wrong pairing easy to
// spot.
inline constexpr const char* s_mouse_up = "EVT_ID_MOUSE_UP";
inline constexpr const char* s_mouse_enter = "EVT_ID_MOUSE_ENTER";
inline constexpr const char* s_mouse_leave = "EVT_ID_MOUSE_LEAVE";
// While a button is held FLTK reports motion as FL_DRAG and not as FL_MOVE, so code following the
// pointer in both states needs this name and s_mouse_move.
inline constexpr const char* s_mouse_drag = "EVT_ID_MOUSE_DRAG";
inline constexpr const char* s_widget_focus_in = "EVT_ID_WIDGET_FOCUS_IN";
// Not the same event as s_widget_focus_loose further down, which a window raises on behalf of a
// widget inside it.
inline constexpr const char* s_widget_focus_out = "EVT_ID_WIDGET_FOCUS_OUT";
inline constexpr const char* s_key_down = "EVT_ID_KEY_DOWN";
inline constexpr const char* s_key_up = "EVT_ID_KEY_UP";
// FLTK's FL_CLOSE (10) sits between key up (9) and move (11) and has no constant of its own, so it
// belongs under s_unknown.
inline constexpr const char* s_mouse_move = "EVT_ID_MOUSE_MOVE";
// FLTK tries a key press as a shortcut once no widget has taken it as a key down, so one press can
// turn up under both names.
inline constexpr const char* s_key_shortcut = "EVT_ID_KEY_SHORTCUT";
// The off state comes before the on state here, as in FLTK: FL_DEACTIVATE is 13 and FL_ACTIVATE
// 14, then FL_HIDE 15 and FL_SHOW 16.
inline constexpr const char* s_widget_disabled = "EVT_ID_WIDGET_DISABLED";
inline constexpr const char* s_widget_enabled = "EVT_ID_WIDGET_ENABLED";
inline constexpr const char* s_widget_hide = "EVT_ID_WIDGET_HIDE";
inline constexpr const char* s_widget_show = "EVT_ID_WIDGET_SHOW";
inline constexpr const char* s_paste = "EVT_ID_PASTE";
inline constexpr const char* s_selection_clear = "EVT_ID_SELECTION_CLEAR";
inline constexpr const char* s_mouse_wheel = "EVT_ID_MOUSE_WHEEL";
inline constexpr const char* s_dnd_enter = "EVT_ID_DND_ENTER";
inline constexpr const char* s_dnd_drag = "EVT_ID_DND_DRAG";
inline constexpr const char* s_dnd_leave = "EVT_ID_DND_LEAVE";
// In FLTK a widget that accepts the release then gets the dropped text through a paste event, so
// drop handling also involves s_paste.
inline constexpr const char* s_dnd_release = "EVT_ID_DND_RELEASE";
// Any FLTK event without a name.
inline constexpr const char* s_unknown = "EVT_ID_UNKNOWN";
// Every drag motion, handed to process_event only, never raised.
inline constexpr const char* s_mouse_drag_real_time = "EVT_ID_MOUSE_DRAG_REAL_TIME";

// Raised by a window when a widget inside it gives up the focus.
inline constexpr const char* s_widget_focus_loose = "EVT_ID_WIDGET_FOCUS_LOOSE";

// Raised by the controls and fields on themselves.
inline constexpr const char* s_scrollbar_value_changed = "EVT_ID_SCROLLBAR_VALUE_CHANGED";
// This and the next string differ only in CHANGING and CHANGED. Both compile wherever an event
// name is expected, so check which one a listener connects to.
inline constexpr const char* s_slider_value_changing = "EVT_ID_SLIDER_VALUE_CHANGING";
inline constexpr const char* s_slider_value_changed = "EVT_ID_SLIDER_VALUE_CHANGED";
inline constexpr const char* s_label_activate = "EVT_ID_LABEL_ACTIVATE";
inline constexpr const char* s_label_edit = "EVT_ID_LABEL_EDIT";
inline constexpr const char* s_label_renamed = "EVT_ID_LABEL_RENAMED";
inline constexpr const char* s_list_view_select = "EVT_ID_LIST_VIEW_SELECT";
inline constexpr const char* s_list_view_validate = "EVT_ID_LIST_VIEW_VALIDATE";
inline constexpr const char* s_tree_item_expand = "EVT_ID_TREE_ITEM_EXPAND";
inline constexpr const char* s_tree_item_collapse = "EVT_ID_TREE_ITEM_COLLAPSE";
inline constexpr const char* s_tree_item_activate = "EVT_ID_TREE_ITEM_ACTIVATE";
inline constexpr const char* s_tree_item_rename = "EVT_ID_TREE_ITEM_RENAME";
inline constexpr const char* s_tree_navigate_left = "EVT_ID_TREE_NAVIGATE_LEFT";
inline constexpr const char* s_tree_navigate_up = "EVT_ID_TREE_NAVIGATE_UP";
inline constexpr const char* s_tree_navigate_right = "EVT_ID_TREE_NAVIGATE_RIGHT";
inline constexpr const char* s_tree_navigate_down = "EVT_ID_TREE_NAVIGATE_DOWN";
inline constexpr const char* s_tree_item_select = "EVT_ID_TREE_ITEM_SELECT";
inline constexpr const char* s_tree_item_deselect = "EVT_ID_TREE_ITEM_DESELECT";
inline constexpr const char* s_tree_selection_changed = "EVT_ID_TREE_SELECTION_CHANGED";
inline constexpr const char* s_tree_selection_remove = "EVT_ID_TREE_SELECTION_REMOVE";
inline constexpr const char* s_tree_selection_drag = "EVT_ID_TREE_SELECTION_DRAG";
inline constexpr const char* s_tree_selection_drop = "EVT_ID_TREE_SELECTION_DROP";
// A separate event from s_tree_item_rename; the two strings share no handler by virtue of their
// similar names.
inline constexpr const char* s_tree_item_basic_rename = "EVT_ID_TREE_ITEM_BASIC_RENAME";
inline constexpr const char* s_line_edit_changed = "EVT_ID_LINE_EDIT_CHANGED";
inline constexpr const char* s_line_edit_validate = "EVT_ID_LINE_EDIT_VALIDATE";
inline constexpr const char* s_line_edit_key_pressed = "EVT_ID_LINE_EDIT_KEY_PRESSED";
inline constexpr const char* s_line_edit_escape_pressed = "EVT_ID_LINE_EDIT_ESCAPE_PRESSED";
inline constexpr const char* s_line_edit_value_edited = "EVT_ID_LINE_EDIT_VALUE_EDITED";
inline constexpr const char* s_line_edit_candidates_popup_opening = "EVT_ID_LINE_EDIT_CANDIDATES_POPUP_OPENING";
inline constexpr const char* s_line_edit_menu_show = "EVT_ID_LINE_EDIT_MENU_SHOW";
inline constexpr const char* s_line_edit_menu_item_selected = "EVT_ID_LINE_EDIT_MENU_ITEM_SELECTED";
// Completes the show, item selected and hide set for the line edit menu. The tag field group below
// has the first two but no hide event.
inline constexpr const char* s_line_edit_menu_hide = "EVT_ID_LINE_EDIT_MENU_HIDE";

// Raised on the application.
inline constexpr const char* s_application_idle = "EVT_ID_APPLICATION_IDLE";
inline constexpr const char* s_application_focus_widget_changed = "EVT_ID_APPLICATION_FOCUS_WIDGET_CHANGED";
inline constexpr const char* s_application_unit_system_change = "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE";
inline constexpr const char* s_application_gizmo_size_change = "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE";
// The one name in this group without APPLICATION in it, although it too is raised on the
// application.
inline constexpr const char* s_gl_context_destroyed = "EVT_ID_GL_CONTEXT_DESTROYED";

// Raised by buttons on themselves.
inline constexpr const char* s_push_button_click = "EVT_ID_PUSH_BUTTON_CLICK";
// Push buttons have a click and an unclick name; the check buttons and the checkbox below have a
// click name only.
inline constexpr const char* s_push_button_unclick = "EVT_ID_PUSH_BUTTON_UNCLICK";
inline constexpr const char* s_check_button_click = "EVT_ID_CHECK_BUTTON_CLICK";
inline constexpr const char* s_check_option_button_click = "EVT_ID_CHECK_OPTION_BUTTON_CLICK";
// Written as one word, CHECKBOX, unlike the two CHECK_ names above it.
inline constexpr const char* s_checkbox_click = "EVT_ID_CHECKBOX_CLICK";

// Raised by toolbars on themselves when they fold and unfold.
inline constexpr const char* s_toolbar_minimize = "EVT_ID_TOOLBAR_MINIMIZE";
// Maximize is the unfolding half of the pair, minimize the folding half.
inline constexpr const char* s_toolbar_maximize = "EVT_ID_TOOLBAR_MAXIMIZE";

// Raised by list buttons on themselves.
inline constexpr const char* s_list_button_select = "EVT_ID_LIST_BUTTON_SELECT";
// The text of s_list_button_select is a prefix of this one, so a prefix test would mix up the two
// events.
inline constexpr const char* s_list_button_select_unchanged = "EVT_ID_LIST_BUTTON_SELECT_UNCHANGED";
inline constexpr const char* s_list_button_items_show = "EVT_ID_LIST_BUTTON_ITEMS_SHOW";

// Raised by spreadsheets on themselves.
inline constexpr const char* s_spreadsheet_selection_changed = "EVT_ID_SPREADSHEET_SELECTION_CHANGED";
// The leave name is listed before the enter name, the reverse of the mouse pair at the top.
inline constexpr const char* s_spreadsheet_cursor_leave_cell = "EVT_ID_SPREADSHEET_CURSOR_LEAVE_CELL";
inline constexpr const char* s_spreadsheet_cursor_enter_cell = "EVT_ID_SPREADSHEET_CURSOR_ENTER_CELL";
inline constexpr const char* s_spreadsheet_column_sort_changed = "EVT_ID_SPREADSHEET_COLUMN_SORT_CHANGED";

// Raised by timelines on themselves.
inline constexpr const char* s_timeline_scrub = "EVT_ID_TIMELINE_SCRUB";
inline constexpr const char* s_timeline_new_time = "EVT_ID_TIMELINE_NEW_TIME";

// Raised by tag fields on themselves.
inline constexpr const char* s_tag_field_value_edited = "EVT_ID_TAG_FIELD_VALUE_EDITED";
// Line edit names do not carry over by swapping the prefix: s_line_edit_changed and
// s_line_edit_validate have no VALUE in them, while the tag field names do.
inline constexpr const char* s_tag_field_value_changed = "EVT_ID_TAG_FIELD_VALUE_CHANGED";
inline constexpr const char* s_tag_field_value_validate = "EVT_ID_TAG_FIELD_VALUE_VALIDATE";
inline constexpr const char* s_tag_field_selector_pressed = "EVT_ID_TAG_FIELD_SELECTOR_PRESSED";
inline constexpr const char* s_tag_field_candidates_popup_opening = "EVT_ID_TAG_FIELD_CANDIDATES_POPUP_OPENING";
inline constexpr const char* s_tag_field_menu_show = "EVT_ID_TAG_FIELD_MENU_SHOW";
inline constexpr const char* s_tag_field_menu_item_selected = "EVT_ID_TAG_FIELD_MENU_ITEM_SELECTED";

// Raised by search bars on themselves.
inline constexpr const char* s_search_source_text_changed = "EVT_ID_SEARCH_SOURCE_TEXT_CHANGED";
inline constexpr const char* s_search_replace_text_changed = "EVT_ID_SEARCH_REPLACE_TEXT_CHANGED";
inline constexpr const char* s_search_validate = "EVT_ID_SEARCH_VALIDATE";
inline constexpr const char* s_search_case_changed = "EVT_ID_SEARCH_CASE_CHANGED";
inline constexpr const char* s_search_replace = "EVT_ID_SEARCH_REPLACE";
// Starts with the whole text of s_search_replace, so only a full comparison tells replace from
// replace all.
inline constexpr const char* s_search_replace_all = "EVT_ID_SEARCH_REPLACE_ALL";
inline constexpr const char* s_search_highlight_word = "EVT_ID_SEARCH_HIGHLIGHT_WORD";

// Raised by shelf buttons on themselves.
inline constexpr const char* s_shelf_item_button_click = "EVT_ID_SHELF_ITEM_BUTTON_CLICK";
inline constexpr const char* s_shelf_item_menu_edit_click = "EVT_ID_SHELF_ITEM_MENU_EDIT_CLICK";
inline constexpr const char* s_shelf_item_menu_remove_click = "EVT_ID_SHELF_ITEM_MENU_REMOVE_CLICK";

} // namespace GuiEvents
