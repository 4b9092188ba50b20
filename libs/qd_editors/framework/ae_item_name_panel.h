#pragma once
// The header row of the attribute editor: a "Name" label and a field with
// the name of the edited object, in which the user renames it. With several
// objects the field lists their names (as its placeholder) and a new name
// renames them all, numbered, in one undo step. The tooltip tells the class
// of what is shown; the label is bold for instances with local attributes,
// italic for instances without, and struck through for disabled objects.

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiLabel;
class GuiLineEdit;
class OfItem;

class AEItemNamePanel : public GuiWidget {
public:
    AEItemNamePanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(AEItemNamePanel, GuiWidget)

    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // The set stays the caller's (the editor's selection) and is read again
    // by refresh_items.
    void set_items(const CoreSet<OfItem*>& items);
    void refresh_items();
    // The full names of the items shown by the last set_items.
    const CoreVector<CoreString>& get_names() const { return m_names; }

    GuiLabel& get_label() const { return *m_label; }
    GuiLineEdit& get_name_field() const { return *m_name_field; }
    const bool& is_disabled_look() const { return m_disabled_look; }

    void on_name_edited(GuiLineEdit& sender, const CoreString& event, void* data);

private:
    GuiLabel* m_label = nullptr;
    GuiLineEdit* m_name_field = nullptr;
    int m_label_width = 0;
    bool m_disabled_look = false;
    const CoreSet<OfItem*>* m_items = nullptr;
    CoreVector<CoreString> m_names;
};
