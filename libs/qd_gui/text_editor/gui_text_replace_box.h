#pragma once
// A modal dialog that replaces a search text by a replacement in a list of
// strings and shows each string beside its result (changed results bright,
// unchanged ones dark) before the caller applies them. Apply and Return
// copy the results and their flags into the caller's lists (Return keeps
// the dialog open); Apply, Cancel and Escape close it. show returns once
// it is closed. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiFrame;
class GuiGrid;
class GuiLabel;
class GuiLineEdit;
class GuiPushButton;
class GuiTree;

class GuiTextReplaceBox : public GuiWindow {
public:
    GuiTextReplaceBox(GuiApp& app, const int& x, const int& y, const CoreVector<CoreString>& texts,
                      CoreVector<CoreString>& results, CoreVector<bool>& flags);
    // A copy would share the child widgets and the caller's lists.
    GuiTextReplaceBox(const GuiTextReplaceBox&) = delete;
    GuiTextReplaceBox& operator=(const GuiTextReplaceBox&) = delete;
    CORE_DECLARE_CLASS(GuiTextReplaceBox, GuiWindow)

    // Runs the dialog until it closes.
    void show() override;
    void hide() override;
    int process_event(const CoreString& event) override;

    // Every exact occurrence of search replaced; the flag says whether one
    // was. An empty text, search or replacement leaves the text as it is.
    static void compute_text_replacement(const CoreVector<CoreString>& texts, CoreVector<CoreString>& results,
                                         CoreVector<bool>& flags, const CoreString& search,
                                         const CoreString& replace);
    static bool compute_text_replacement(const CoreString& text, CoreString& result, const CoreString& search,
                                         const CoreString& replace);
    void process_text_replacement();
    void validate_replacement();
    void fill_incoming_text();
    void fill_resulting_text();
    void clear();

    const CoreVector<CoreString>& get_resulting_texts() const { return m_resulting_texts; }
    const CoreVector<bool>& get_replaced_flags() const { return m_replaced_flags; }
    GuiLineEdit& get_search_field() const { return *m_search_field; }
    GuiLineEdit& get_replace_field() const { return *m_replace_field; }
    GuiPushButton& get_preview_button() const { return *m_preview; }
    GuiPushButton& get_clear_button() const { return *m_clear; }
    GuiPushButton& get_apply_button() const { return *m_apply; }
    GuiPushButton& get_cancel_button() const { return *m_cancel; }
    GuiTree& get_incoming_tree() const { return *m_incoming_tree; }
    GuiTree& get_result_tree() const { return *m_result_tree; }

protected:
    ~GuiTextReplaceBox() override;
    int on_modal_loop() override { return m_modal_state; }

private:
    void on_line_edit_change(GuiWidget& sender, const CoreString& event, void* data);
    void on_button(GuiWidget& sender, const CoreString& event, void* data);

    CoreVector<CoreString> m_incoming_texts;
    CoreVector<CoreString> m_resulting_texts;
    CoreVector<bool> m_replaced_flags;
    CoreVector<CoreString>* m_caller_results;  // not owned; forgotten by clear
    CoreVector<bool>* m_caller_flags;
    GuiPushButton* m_preview = nullptr;  // children of the frame
    GuiPushButton* m_clear = nullptr;
    GuiTree* m_incoming_tree = nullptr;
    GuiTree* m_result_tree = nullptr;
    GuiLineEdit* m_search_field = nullptr;
    GuiLineEdit* m_replace_field = nullptr;
    GuiLabel* m_incoming_label = nullptr;
    GuiLabel* m_result_label = nullptr;
    GuiFrame* m_frame = nullptr;
    GuiPushButton* m_apply = nullptr;
    GuiPushButton* m_cancel = nullptr;
    GuiGrid* m_grid = nullptr;
    bool m_showing = false;
    int m_modal_state = -1;
};
