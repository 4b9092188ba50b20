#pragma once
// The text editor for scripts: its syntax lists come from a script language
// (directly, or through a scripting engine), and Ctrl+Space opens a popup
// of completion candidates taken from the words of the text and the
// language's completion entries, filtered by the dotted words typed before
// the cursor. Beside the popup a help window shows the engine's help text
// for the highlighted candidate.
//
// The popup is made on the first Ctrl+Space and lives as long as its
// editor: the editor destroys it, and a popup whose editor went closes.
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/text_editor/gui_text_edit.h"

class GuiListView;
class GuiScriptEdit;
class ModuleLanguage;
class ModuleScripting;
class ScriptEditCandidatePopup;

// The help window beside the candidate popup.
class HelpTooltip : public GuiWindow {
public:
    HelpTooltip(GuiApp& app, ScriptEditCandidatePopup& popup);
    HelpTooltip(const HelpTooltip&) = delete;
    HelpTooltip& operator=(const HelpTooltip&) = delete;

    GuiTextEdit& get_text() const { return *m_text; }
    // Sizes the window to its text (at most 800 wide) right of the popup,
    // or left of it when the screen ends first.
    void fit_to_text();

protected:
    ~HelpTooltip() override = default;

private:
    ScriptEditCandidatePopup* m_popup;
    GuiTextEdit* m_text = nullptr;  // a child
};

// One candidate while the list is filled; lengths and positions in bytes.
struct ScriptEditCandidate {
    CoreString text;
    uint32_t match_position = 0;
    uint32_t prefix_length = 0;
    uint32_t component_length = 0;
    uint32_t text_length = 0;
    bool exact_case = false;
    bool is_last_component() const { return match_position + component_length == text_length; }
    // Smaller match position, then longer prefix, then byte order.
    static int compare(const ScriptEditCandidate& a, const ScriptEditCandidate& b);
};

class ScriptEditCandidatePopup : public GuiWindow {
public:
    explicit ScriptEditCandidatePopup(GuiApp& app);
    ScriptEditCandidatePopup(const ScriptEditCandidatePopup&) = delete;
    ScriptEditCandidatePopup& operator=(const ScriptEditCandidatePopup&) = delete;

    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // The dotted tails before the cursor, shortest first: "na",
    // "attr.na", "obj.attr.na" for "a = obj.attr.na|".
    static void get_typed_prefixes(const CoreString& line, const unsigned& byte_column, CoreVector<CoreString>& out);
    // The candidate texts in list order for the text words and entries.
    static void compute_candidates(const CoreVector<CoreString>& words, const CoreVector<CoreString>& entries,
                                   const CoreVector<CoreString>& prefixes, CoreVector<CoreString>& out);
    // The words of the text as candidates: runs of letters and "_" of two
    // characters or more, each once, without the shortest prefix.
    static void collect_text_words(const CoreVector<CoreString>& texts, const CoreVector<CoreString>& prefixes,
                                   CoreVector<CoreString>& out);
    // The line with the candidate put in for what was typed, and the byte
    // column of the cursor after it.
    static void complete_line(const CoreString& line, const unsigned& byte_column, const CoreString& candidate,
                              CoreString& out, unsigned& out_column);

    void fill_candidates();
    // False when no row is selected.
    bool insert_selected_candidate();

    GuiListView& get_list() const { return *m_list; }
    HelpTooltip& get_tooltip() const { return *m_tooltip; }
    const CoreVector<CoreString>& get_entries() const { return m_entries; }
    // The editor, or null once it went.
    GuiScriptEdit* get_edit() const;

protected:
    ~ScriptEditCandidatePopup() override;
    // Ends the loop once the editor went.
    int on_modal_loop() override;

private:
    friend class GuiScriptEdit;
    void on_list_validate(GuiWidget& sender, const CoreString& event, void* data);
    void on_list_select(GuiWidget& sender, const CoreString& event, void* data);
    void focus_edit();
    // The editor's own handling, then the event raised on it.
    int forward_to_edit(const CoreString& event);
    // The current line and the cursor's byte column in it.
    bool current_line(CoreString& line, unsigned& byte_column) const;
    HelpTooltip* live_tooltip() const;

    GuiScriptEdit* m_edit = nullptr;  // cleared when the editor goes
    GuiWidgetHandle m_edit_handle;
    CoreVector<CoreString> m_entries;
    GuiListView* m_list = nullptr;  // a child
    bool m_validated = false;
    bool m_moving_focus = false;  // the editor is taking the focus back
    HelpTooltip* m_tooltip = nullptr;  // a window of its own, destroyed with the popup
    GuiWidgetHandle m_tooltip_handle;

    static bool s_pressed_on_scrollbar;
};

class GuiScriptEdit : public GuiTextEdit {
public:
    GuiScriptEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    GuiScriptEdit(const GuiScriptEdit&) = delete;
    GuiScriptEdit& operator=(const GuiScriptEdit&) = delete;

    // The language's syntax lists (empty ones without a language).
    void set_module(ModuleLanguage* language);
    // The engine and its language.
    void set_module(ModuleScripting* engine);
    ModuleScripting* get_scripting() const { return m_scripting; }
    ModuleLanguage* get_language() const { return m_language; }
    void set_max_candidate_rows(const uint32_t& rows) { m_max_candidate_rows = rows; }
    const uint32_t& get_max_candidate_rows() const { return m_max_candidate_rows; }
    // Null until the first Ctrl+Space.
    ScriptEditCandidatePopup* get_candidate_popup() const { return m_candidate_popup; }

    // Replaces the whole text as one undoable step (an undo gives the old
    // text back whole); the cursor ends at the text's end.
    void load_text(const CoreString& text);

    // Ctrl+Space completes; everything else is the text editor's.
    int process_event(const CoreString& event) override;

protected:
    ~GuiScriptEdit() override;

private:
    friend class ScriptEditCandidatePopup;
    int open_candidate_popup();

    ModuleScripting* m_scripting = nullptr;  // not owned
    ModuleLanguage* m_language = nullptr;    // not owned
    uint32_t m_max_candidate_rows = 15;
    ScriptEditCandidatePopup* m_candidate_popup = nullptr;  // destroyed with the editor
    GuiWidgetHandle m_popup_handle;
};
