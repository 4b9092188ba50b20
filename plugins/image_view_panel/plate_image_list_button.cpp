/*
 * Keeps a drop-down in step with the plate image manager's paths and hands the user's choice to
 * the image view as the plate's filename. Entries carry an integer tag as their data, and
 * on_select switches on that tag, not on the item's text. The other state follows from m_path:
 * build_list takes its check marks from it and update_tooltip its text, so it has to be set before
 * either runs. Events of the manager lead to a rebuilt list. select_path and select_none change
 * the button alone, while on_select and on_paths_cleared also call the view.
 */
#include "image_view_panel/plate_image_list_button.h"

#include <cstdint>
#include <string>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_icons.h"
#include "qd_gui/application/gui_app.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_img_files/plate_image_manager.h"

CORE_IMPLEMENT_CLASS(PlateImageListButton, GuiListButton)

namespace {
// Packs an Entry value into the pointer-sized item data; on_select casts it back to an integer,
// and it is not used as an address.
void* as_data(const intptr_t& value) { return reinterpret_cast<void*>(value); }

// Held while the list is rebuilt.
class ListLock {
public:
    explicit ListLock(SysThreadLock& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~ListLock() { m_lock.unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    SysThreadLock& m_lock;
};
} // namespace

PlateImageListButton::PlateImageListButton(int plate, ImageView& view, GuiWidget& parent, const int& x, const int& y,
                                           const int& width, const int& height)
    : GuiListButton(parent, x, y, width, height), m_image_view(&view), m_plate(plate)
{
    m_tooltip_title = plate == 0 ? "Background Plate" : plate == 1 ? "Foreground Plate" : "Invalid Plate";
    set_item_style(GuiListButton::ITEM_STYLE_CHECK);
    set_ellipsis(GuiListButton::ELLIPSIS_START);
    set_style(GuiListButton::STYLE_FLAT);
    if (plate == 0 || plate == 1)
        set_single_icon(&get_image_view_icon(plate == 0 ? ImageViewIcon::BACKGROUND_PLATE : ImageViewIcon::FOREGROUND_PLATE));
    // m_path is still empty here, so the first list has "(None)" checked.
    build_list();
    update_tooltip();
    connect(*this, "EVT_ID_LIST_BUTTON_SELECT", &PlateImageListButton::on_select, nullptr);
    PlateImageManager& manager = PlateImageManager::get();
    connect(manager, PlateImageManager::s_event_path_added, &PlateImageListButton::on_path_added, nullptr);
    connect(manager, PlateImageManager::s_event_paths_cleared, &PlateImageListButton::on_paths_cleared, nullptr);
}

PlateImageListButton::~PlateImageListButton() = default;

void PlateImageListButton::build_list()
{
    ListLock hold(m_lock);
    remove_all();
    add_item("Add Plate Image...", false, &get_image_view_icon(ImageViewIcon::PLATE_ADD), as_data(ENTRY_ADD));
    add_separator(CoreString());
    // Read before add_item, so the count is the index the new entry is about to get;
    // m_first_path_index is found the same way.
    m_none_index = get_item_count();
    add_item("(None)", m_path.is_empty(), nullptr, as_data(ENTRY_NONE));
    m_first_path_index = get_item_count();
    const CoreArray<CoreString> paths = PlateImageManager::get().get_paths();
    for (unsigned int i = 0; i < paths.get_count(); ++i) {
        // For i = 0 the path "/shots/sky.exr" reads "1    sky.exr"; the number tells apart files
        // of one name from different directories.
        const CoreString label = CoreString(std::to_string(i + 1).c_str()) + "    " + CoreString::after_last(paths[i], '/');
        const unsigned index = get_item_count();
        // The second condition keeps an empty m_path from checking a path entry beside "(None)".
        add_item(label, paths[i] == m_path && !m_path.is_empty(), nullptr, as_data(ENTRY_PATH));
        set_item_doc(index, paths[i]);
    }
    add_separator(CoreString());
    add_item("Clear All Plate Images", false, nullptr, as_data(ENTRY_CLEAR));
}

void PlateImageListButton::update_tooltip()
{
    set_tooltip(m_tooltip_title + "\n" + (m_path.is_empty() ? CoreString("(None)") : m_path));
}

void PlateImageListButton::select_path(const CoreString& path)
{
    if (path.is_empty()) {
        select_none();
        return;
    }
    const int index = PlateImageManager::get().get_path_index(path);
    if (index < 0) return;
    m_path = path;
    // Relies on build_list adding the paths in the manager's order: with m_first_path_index at 3,
    // path 2 is item 5.
    set_selected_item_by_index(index + int(m_first_path_index));
    update_tooltip();
}

void PlateImageListButton::select_none()
{
    m_path = CoreString();
    set_selected_item_by_index(int(m_none_index));
    update_tooltip();
}

void PlateImageListButton::on_select(GuiListButton&, const CoreString&, void*)
{
    PlateImageManager& manager = PlateImageManager::get();
    switch (static_cast<int>(reinterpret_cast<intptr_t>(get_selected_item_data()))) {
    case ENTRY_ADD: {
        const CoreString file =
            open_file(get_application(), "$PDIR", "Add A Plate Image File...",
                      ImageIOFileFormat::get_extension_file_filters_for_open_file());
        if (file.is_empty()) {
            // Cancelled: the previous entry again.
            select_path(m_path);
            return;
        }
        PlateImage* image = manager.get_or_create_plate_image(file);
        if (!image) return;
        // Takes the path the image reports, not the dialog's string, since m_path is later
        // compared with the manager's paths.
        m_path = image->get_file_path();
        m_image_view->set_plate_filename(m_plate, m_path);
        return;
    }
    case ENTRY_NONE:
        select_none();
        m_image_view->set_plate_filename(m_plate, CoreString());
        return;
    case ENTRY_PATH: {
        const int i = get_selected_item_index();
        // The reverse of the offset in select_path: with the first path at item 3, item 5 gives
        // path 2.
        const unsigned index = i < 0 || unsigned(i) < m_first_path_index ? 0u : unsigned(i) - m_first_path_index;
        // The list may have been built before the manager lost paths.
        const CoreArray<CoreString> paths = manager.get_paths();
        if (index >= paths.get_count()) return;
        m_path = paths[index];
        update_tooltip();
        m_image_view->set_plate_filename(m_plate, m_path);
        return;
    }
    case ENTRY_CLEAR:
        // Only the button changes here; the view gets its empty filename from on_paths_cleared.
        select_none();
        manager.clear(PlateImageManager::CLEAR_MODE_NOTIFY);
        return;
    default:
        return;
    }
}

void PlateImageListButton::on_path_added(PlateImageManager&, const CoreString&, void*)
{
    build_list();
    update_tooltip();
}

void PlateImageListButton::on_paths_cleared(PlateImageManager&, const CoreString&, void*)
{
    // Emptied before build_list runs, so that the rebuilt list checks "(None)".
    m_path = CoreString();
    set_selected_item_by_index(int(m_none_index));
    update_tooltip();
    build_list();
    m_image_view->set_plate_filename(m_plate, CoreString());
}
