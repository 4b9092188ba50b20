#pragma once
// The drop-down button of the image view's toolbar that chooses the
// background (plate 0) or foreground (plate 1) plate image: "Add Plate
// Image...", "(None)", every path the plate image manager knows, and
// "Clear All Plate Images". A choice sets the plate's filename attribute
// through the view; the view selects the matching entry when the
// attribute comes back.

#include "qd_base/core_string.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_system/sys_lock.h"

class ImageView;
class PlateImageManager;

class PlateImageListButton : public GuiListButton {
public:
    PlateImageListButton(int plate, ImageView& view, GuiWidget& parent, const int& x, const int& y, const int& width,
                         const int& height);
    ~PlateImageListButton() override;
    CORE_DECLARE_CLASS(PlateImageListButton, GuiListButton)

    // Selects the entry of path without telling anybody; a path the
    // manager does not know changes nothing.
    void select_path(const CoreString& path);
    void select_none();

    const CoreString& get_path() const { return m_path; }
    const unsigned& get_first_path_index() const { return m_first_path_index; }
    const unsigned& get_none_index() const { return m_none_index; }

private:
    enum Entry : int { ENTRY_ADD = 1, ENTRY_NONE = 2, ENTRY_PATH = 3, ENTRY_CLEAR = 4 };

    void build_list();
    void update_tooltip();
    void on_select(GuiListButton& sender, const CoreString& event, void* data);
    void on_path_added(PlateImageManager& sender, const CoreString& event, void* data);
    void on_paths_cleared(PlateImageManager& sender, const CoreString& event, void* data);

    ImageView* m_image_view;
    int m_plate;
    CoreString m_path;
    CoreString m_tooltip_title;
    unsigned m_first_path_index = 0;
    unsigned m_none_index = 0;
    SysThreadLock m_lock;
};
