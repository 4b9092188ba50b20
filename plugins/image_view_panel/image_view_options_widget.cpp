/*
 * Hosts an attribute editor for the object behind the viewport that the owner widget sits in. The
 * constructor makes the editor fill the window, and show() gives it its selection, so a window
 * never shown has none from here. Owner and window each hold a pointer to the other, and whichever
 * goes first has to clear it.
 */
#include "image_view_panel/image_view_options_widget.h"

#include "image_view_panel/image_view.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ImageViewOptionsWidget, GuiWindow)

ImageViewOptionsWidget::ImageViewOptionsWidget(GuiWindow& parent, const int& x, const int& y, const int& width,
                                               const int& height, GuiWidget* owner)
    : GuiWindow(parent, x, y, width, height, "Image View Options"), m_owner(owner)
{
    m_editor = new AEWidget(*this, 0, 0, width, height);  // a child: it goes with the window
    m_editor->show_item_header(true);
    m_editor->show_protect(false);
    m_editor->set_issuing_command(false);
    m_editor->set_allow_contextual_menu(false);
    m_editor->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
}

ImageViewOptionsWidget::~ImageViewOptionsWidget()
{
    // Gone with its window before the view: the view must not reach it.
    if (ImageView* view = dynamic_cast<ImageView*>(m_owner)) view->forget_options_window(this);
}

void ImageViewOptionsWidget::show()
{
    // The position is the root's middle point: x 100 and width 800 give 500. Later shows leave it
    // alone.
    if (m_first_show && m_owner) {
        if (const GuiWindow* root = m_owner->get_root_window())
            set_position(root->get_x() + root->get_width() / 2, root->get_y() + root->get_height() / 2, false);
    }
    GuiWindow::show();
    // Without a host, module or object the editor keeps its earlier selection.
    if (m_owner) {
        GuiViewportWidget* host = get_parent_viewport_widget(m_owner);
        if (host && host->get_module() && host->get_module()->get_object())
            m_editor->set_selection(host->get_module()->get_object());
    }
    m_first_show = false;
}
