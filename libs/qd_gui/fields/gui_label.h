#pragma once
// A one-line text with a justification and colours of its own (taken from
// the scheme once, at construction). A double click raises
// "EVT_ID_LABEL_ACTIVATE". An editable label takes the focus on a first
// click; a second click waits 250 ms: a double click meanwhile activates,
// otherwise "EVT_ID_LABEL_EDIT" is raised and one line edit shared by every
// label opens over it with all its text selected. The edit ends by focus
// out, the edit's change event or a press elsewhere in the window, and
// the text taken raises "EVT_ID_LABEL_RENAMED" when it changed.
//
// A label destroyed or deleted with its click pending runs nothing: the
// pending timer goes with it. The shared edit lives as a child of the label
// edited last and goes with it; the next edit makes a new one. GUI thread
// only.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiLineEdit;

class GuiLabel : public GuiWidget {
public:
    GuiLabel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    CORE_DECLARE_CLASS(GuiLabel, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    virtual void on_activate() {}
    virtual void on_edit();
    virtual void on_edit_end(GuiWidget& sender, const CoreString& event, void* data);

    const CoreString& get_label() const { return m_label; }
    // An equal text does nothing.
    void set_label(const CoreString& label);
    int get_label_width() const;
    const RUzuzVec3<unsigned char>& get_text_color() const { return m_text_color; }
    void set_text_color(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void set_text_color(const RUzuzVec3<unsigned char>& color);
    const RUzuzVec3<unsigned char>& get_text_selected_color() const { return m_text_selected_color; }
    void set_text_selected_color(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void set_text_selected_color(const RUzuzVec3<unsigned char>& color);
    const bool& is_editable() const { return m_editable; }
    void set_editable(const bool& editable);
    const bool& is_editing() const { return m_editing; }
    const Justify& get_justification() const { return m_justification; }
    void set_justification(const Justify& justification);

    // The line edit every label shares, null before the first edit and
    // after the label holding it went.
    static GuiLineEdit* get_shared_line_edit();

protected:
    ~GuiLabel() override;

private:
    struct ClickRecord {
        bool armed = false;
        GuiLabel* label = nullptr;
    };
    static void on_click_timer(void* record);
    void display_edit_box();

    RUzuzVec3<unsigned char> m_text_color;
    RUzuzVec3<unsigned char> m_text_selected_color;
    RUzuzVec3<unsigned char> m_disabled_text_color;
    CoreString m_label;
    bool m_editable = false;
    bool m_editing = false;
    std::unique_ptr<ClickRecord> m_click;
    Justify m_justification = JUSTIFY_LEFT;

    static GuiLineEdit* m_line_edit;
};
