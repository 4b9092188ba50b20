/*
 * Shows as a toolbar icon whether an evaluation runs: set_state stores the state and sets the
 * tooltip, and draw later picks the icon from that stored state through get_state_icon.
 */
#include "image_view_panel/image_view_status_widget.h"

#include "image_view_panel/image_view_icons.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"

ImageViewStatusWidget::ImageViewStatusWidget(GuiWidget& toolbar, const int& toolbar_height)
    : GuiWidget(toolbar, toolbar.get_x(), toolbar.get_y(), toolbar_height - 2, toolbar_height - 2)
{
    // m_state starts as STATE_NEW, so this call passes the equality test in set_state and sets the
    // first tooltip. Starting from STATE_READY it would return early and leave the tooltip unset.
    set_state(STATE_READY, false);
}

void ImageViewStatusWidget::set_state(const int& state, const bool& redraw_now)
{
    if (state == m_state) return;
    m_state = state;
    set_tooltip(state == STATE_EVALUATING ? "Evaluating..." : "Ready");
    if (redraw_now) redraw();
}

const GuiIcon& ImageViewStatusWidget::get_state_icon() const
{
    return get_image_view_icon(m_state == STATE_EVALUATING ? ImageViewIcon::STATUS_EVALUATING
                                                           : ImageViewIcon::STATUS_READY);
}

void ImageViewStatusWidget::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& fill =
        get_color_scheme().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    const GuiImage* image = get_state_icon().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // Without an image of this size only the background square is drawn.
    if (!image) return;
    // Centred, the arithmetic in double precision.
    image->draw(int(x + w * 0.5 - image->get_width() * 0.5), int(y + h * 0.5 - image->get_height() * 0.5));
}
