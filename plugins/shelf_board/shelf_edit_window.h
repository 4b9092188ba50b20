#pragma once
// The modal dialog that adds a shelf item or edits one, on its own copy of
// the item: only "Add" or "Ok" writes it to the application's shelf and
// saves the configuration. An item of another kind than 1 is shown read-only
// with "Close" alone.

#include "qd_application/app_shelf_item.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiFilenameField;
class GuiLabel;
class GuiLineEdit;
class GuiListButton;
class GuiPushButton;
class GuiTextEdit;

class ShelfEditWindow : public GuiWindow {
public:
    ShelfEditWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const AppShelfItem& item,
                    const CoreVector<CoreString>& categories, const CoreVector<CoreString>& presets,
                    const bool& is_new);
    CORE_DECLARE_CLASS(ShelfEditWindow, GuiWindow)

    void show_modal() override;
    int process_event(const CoreString& event) override;

    // What "Add"/"Ok" and "Cancel"/"Close" do.
    void apply();
    void cancel();

    const AppShelfItem& get_item() const { return m_item; }
    const bool& is_editable() const { return m_editable; }
    GuiLineEdit& get_title_edit() const { return *m_title; }
    GuiTextEdit& get_description_edit() const { return *m_description; }
    GuiListButton& get_category_list() const { return *m_category; }
    GuiLabel& get_custom_category_label() const { return *m_custom_category_label; }
    GuiLineEdit& get_custom_category_edit() const { return *m_custom_category; }
    GuiFilenameField& get_script_field() const { return *m_script; }
    GuiListButton& get_icon_list() const { return *m_icon; }
    GuiLabel& get_custom_icon_label() const { return *m_custom_icon_label; }
    GuiFilenameField& get_icon_field() const { return *m_icon_file; }
    GuiLineEdit& get_directory_edit() const { return *m_directory; }
    GuiPushButton& get_ok_button() const { return *m_ok; }
    GuiPushButton& get_cancel_button() const { return *m_cancel; }

    // The help of the path fields, naming the variable searched.
    static CoreString get_path_help(const CoreString& variable);

private:
    ~ShelfEditWindow() override;
    void on_category_choice(GuiListButton& list, const CoreString& event, void* data);
    void on_icon_choice(GuiListButton& list, const CoreString& event, void* data);
    void on_ok(GuiPushButton& button, const CoreString& event, void* data);
    void on_cancel(GuiPushButton& button, const CoreString& event, void* data);

    AppShelfItem m_item;
    bool m_is_new;
    bool m_editable;
    GuiLineEdit* m_title = nullptr;
    GuiTextEdit* m_description = nullptr;
    GuiListButton* m_category = nullptr;
    GuiLabel* m_custom_category_label = nullptr;
    GuiLineEdit* m_custom_category = nullptr;
    GuiFilenameField* m_script = nullptr;
    GuiListButton* m_icon = nullptr;
    GuiLabel* m_custom_icon_label = nullptr;
    GuiFilenameField* m_icon_file = nullptr;
    GuiLineEdit* m_directory = nullptr;
    GuiPushButton* m_ok = nullptr;
    GuiPushButton* m_cancel = nullptr;
};
