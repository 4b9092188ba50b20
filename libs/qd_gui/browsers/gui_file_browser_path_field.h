#pragma once
// The file browser's path bar: the current directory as a row of segment
// buttons, one per folder of the path, each followed by an arrow that
// drops down the folder's sub-folders. A release on a segment goes to its
// folder (keeping the forward history), a choice in an arrow's menu goes to
// that sub-folder, and a press in the free part of the bar turns it into a
// text field; Enter, or leaving the field after an edit, turns it back into
// buttons showing the typed path with its framework variables expanded and
// raises "EVT_ID_LINE_EDIT_VALIDATE" on the bar. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

#include <utility>

class GuiFileBrowserPathField;
class GuiFileBrowserWidget;
class GuiLineEdit;
class GuiMenu;

// A button of the bar, standing for one folder.
class GuiFileBrowserPathFieldButton : public GuiWidget {
public:
    GuiFileBrowserPathFieldButton(GuiFileBrowserPathField& field, const int& x, const int& y, const int& w,
                                  const int& h, const CoreString& target);

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const CoreString& get_target() const { return m_target; }
    const Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const Roundness& roundness);
    const bool& is_hovered() const { return m_hovered; }

protected:
    GuiFileBrowserPathField& get_field() const { return *m_field; }

private:
    CoreString m_target;
    Roundness m_roundness = ROUNDNESS_ALL;
    GuiFileBrowserPathField* m_field;
    bool m_hovered = false;
};

// The segment's name: a release goes to its folder.
class GuiFileBrowserPathFieldPath : public GuiFileBrowserPathFieldButton {
public:
    GuiFileBrowserPathFieldPath(GuiFileBrowserPathField& field, const int& x, const int& y, const int& w,
                                const int& h, const CoreString& label, const CoreString& target);

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const CoreString& get_label() const { return m_label; }

private:
    CoreString m_label;
};

// The arrow after a segment: a release lists the folder's sub-folders.
class GuiFileBrowserPathFieldArrow : public GuiFileBrowserPathFieldButton {
public:
    using GuiFileBrowserPathFieldButton::GuiFileBrowserPathFieldButton;

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // The sub-folders of the target, sorted, as the menu lists them.
    CoreVector<CoreString> get_sub_folders() const;
};

class GuiFileBrowserPathField : public GuiWidget {
public:
    enum GuiFileBrowserPathFieldMode : int { FIELD_MODE_TEXT = 0, FIELD_MODE_BUTTONS = 1, FIELD_MODE_NONE = 2 };
    typedef std::pair<GuiFileBrowserPathFieldPath*, GuiFileBrowserPathFieldArrow*> Segment;

    GuiFileBrowserPathField(GuiFileBrowserWidget& browser, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiFileBrowserPathField, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // Stores only: build_layout shows it.
    void set_path(const CoreString& path) { m_path = path; }
    CoreString get_path() const { return m_path; }
    GuiFileBrowserWidget& get_browser_widget() { return *m_browser; }
    // Makes the segment buttons of the path anew.
    void build_layout();

    const CoreVector<Segment>& get_segments() const { return m_segments; }
    const GuiFileBrowserPathFieldMode& get_field_mode() const { return m_field_mode; }
    GuiLineEdit& get_text_field() const { return *m_text_field; }

private:
    void set_field_mode(const GuiFileBrowserPathFieldMode& mode);
    void validate(GuiLineEdit&, const CoreString&, void*);

    GuiFileBrowserWidget* m_browser;
    CoreVector<Segment> m_segments;
    GuiLineEdit* m_text_field = nullptr;
    GuiFileBrowserPathFieldMode m_field_mode = FIELD_MODE_NONE;
    CoreString m_path;
};
