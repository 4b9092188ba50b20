/*
 * Draws the cells of the gallery and turns mouse, key and drag events on them into selection,
 * navigation, menus and drops. The base cell paints background and label and handles clicks, while
 * the derived cells set the label before calling its draw and add icons or a preview. A preview
 * travels from the image module's level callback to widget_update, which requests a resize, and
 * from the resize callback to draw, which converts the pixels for display. Those callbacks share
 * their results and flags with the GUI thread under m_lock and mark the cell dirty instead of
 * painting. Drops wait in a record owned by the context cell until a timer takes it. Teardown
 * first marks a cell as released, then detaches it from whatever could still call it.
 */
#include "qd_gui/item_views/gui_item_gallery_thumbnail.h"

#include <FL/Enumerations.H>

#include <memory>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/private/gui_pictures.h"
#include "qd_gui/item_views/gui_image_thumbnail.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiItemGalleryThumbnailItem, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiItemGalleryThumbnailContext, GuiItemGalleryThumbnailItem)
CORE_IMPLEMENT_CLASS(GuiItemGalleryThumbnailProjectItem, GuiItemGalleryThumbnailItem)
CORE_IMPLEMENT_CLASS(GuiItemGalleryThumbnailImage, GuiItemGalleryThumbnailItem)


namespace {
typedef GuiColorScheme S;

// Where the last press on any thumbnail was, in window coordinates.
int s_press_x = 0;
int s_press_y = 0;

const RUzuzVec3<unsigned char>& color(const GuiWidget& w, const int& group, const int& role)
{
    return w.get_color(S::Group(group), S::Role(role));
}

bool is_alt() { return Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_ALT)); }

// The glyph of an image without preview, made and tinted once for the process.
const GuiImage& placeholder_glyph(const GuiWidget& widget)
{
    // The colors come from whichever widget asks first and stay for the whole process, so a later
    // change of color scheme does not reach the glyph.
    static const GuiImage s_glyph = [&widget] {
        GuiImage glyph(gui_picture_blocks(GuiPicture::gallery_placeholder)[2], 32, 32, 4);
        const RUzuzVec3<unsigned char>& a = color(widget, 0, 0);
        const RUzuzVec3<unsigned char>& b = color(widget, 0, 12);
        // Blends nine parts of the first color with one part of the second and truncates: 0 and
        // 255 give 25.5, stored as 25.
        auto mix = [](const unsigned char& p, const unsigned char& q) {
            return static_cast<unsigned char>(0.9 * p + 0.1 * q);
        };
        glyph.fill(mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z));
        return glyph;
    }();
    return s_glyph;
}
}  // namespace

// ---- Base ---------------------------------------------------------------------------------------

GuiItemGalleryThumbnailItem::GuiItemGalleryThumbnailItem(OfItem* item, GuiItemGallery& gallery, int size,
                                                         const int& x, const int& y)
    : GuiWidget(gallery, x, y, size, size), m_gallery(&gallery), m_item(item)
{
}

void GuiItemGalleryThumbnailItem::show() { GuiWidget::show(); }

ImageIcon::ImageIconSize GuiItemGalleryThumbnailItem::get_icon_size() const { return m_gallery->get_icon_size(); }

bool GuiItemGalleryThumbnailItem::is_released() const
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    return m_released;
}

void GuiItemGalleryThumbnailItem::set_released()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    m_released = true;
}

// Test and set happen under one lock, so just the first caller gets true. The image cell relies on
// this to detach from its module a single time, even when release runs early and again from the
// destructor.
bool GuiItemGalleryThumbnailItem::mark_released()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    const bool first = !m_released;
    m_released = true;
    return first;
}

void GuiItemGalleryThumbnailItem::set_is_selected(const bool& selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    m_gallery->focus_on_item(*this);
    redraw();
}

// The gallery is told before the cell's own flag changes. The equality test comes first, so
// repeating the current state neither calls the gallery nor redraws.
void GuiItemGalleryThumbnailItem::set_is_preselected(const bool& preselected)
{
    if (preselected == m_preselected) return;
    m_gallery->set_item_preselected(*this, preselected);
    m_preselected = preselected;
    redraw();
}

void GuiItemGalleryThumbnailItem::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The label layout holds positions that depend on the cell's x and width. Emptying the cached
    // label makes the next draw lay the text out again once the derived draw has set the label.
    m_cached_label = CoreString();
    m_label = CoreString();
    GuiWidget::resize(x, y, w, h);
}

// Paints the background for the state, then the label. Selection wins over preselection, and the
// selection fill uses another color group when the gallery lacks focus. Derived cells must set
// m_label before they call this.
void GuiItemGalleryThumbnailItem::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (m_selected) {
        const RUzuzVec3<unsigned char>& fill = color(*this, m_gallery->has_focus() ? 0 : 1, 18);
        dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, fill.x, fill.y, fill.z);
        const RUzuzVec3<unsigned char>& frame = color(*this, 0, 3);
        if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc))
            wdc->draw_round_frame(x, y, w, h, frame.x, frame.y, frame.z);
    } else if (m_preselected) {
        const RUzuzVec3<unsigned char>& frame = color(*this, 0, 18);
        if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc))
            wdc->draw_round_frame(x, y, w, h, frame.x, frame.y, frame.z);
    } else {
        const RUzuzVec3<unsigned char>& fill = color(*this, 0, 7);
        dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    }
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // The font depends on the item and is chosen before the text is measured, so that the sizes
    // match what is drawn.
    if (wdc) GuiItemDraw::get_of_item_name_font(*wdc, m_item);
    int tw = 0, th = 0;
    get_text_size(m_label, tw, th);
    // Laying out the label measures text repeatedly, so it is done again only when the label
    // differs from the cached one; other draws reuse the head and tail strings with their
    // positions.
    if (!(m_label == m_cached_label)) {
        m_cached_label = m_label;
        layout_label(
            m_label, x, w,
            [this](const CoreString& text) {
                int cw = 0, ch = 0;
                get_text_size(text, cw, ch);
                return cw;
            },
            m_head_text, m_tail_text, m_head_x, m_tail_x);
    }
    // The text sits half a text height above the bottom edge: with y 0, height 109 and text height
    // 14 the baseline is 109 - 7 = 102.
    const int baseline = y + h - int(th / 2);
    const RUzuzVec3<unsigned char>& text = color(*this, 0, m_selected ? 19 : 12);
    dc.draw_text(m_head_text, m_head_x - 1, baseline, text.x, text.y, text.z);
    // A label that was split has a second part, drawn in the dimmer color group at its own x.
    if (m_tail_text.get_length() > 0) {
        const RUzuzVec3<unsigned char>& dim = color(*this, 1, 12);
        dc.draw_text(m_tail_text, m_tail_x - 1, baseline, dim.x, dim.y, dim.z);
    }
}

void GuiItemGalleryThumbnailItem::draw_icons(GuiDc&)
{
    CoreVector<const GuiImage*> images;
    bool enabled_look = true;
    GuiItemDraw::get_of_item_icon(m_item, images, enabled_look, get_icon_size(), is_enabled());
    for (const GuiImage* image : images) {
        if (!image) continue;
        // Centers the icon, keeping 12 pixels of the height for the label: a 64 pixel icon in a
        // 109 pixel cell starts 22 pixels from the left and (109 - 64 - 12) / 2 = 16 from the top.
        const int ix = get_x() + int((get_width() - int(image->get_width())) / 2);
        const int iy = get_y() + int((get_height() - int(image->get_height()) - 12) / 2);
        image->draw(ix, iy);
    }
}

// A press preselects, and a left release over the same cell turns that into a selection, so moving
// off the cell before releasing cancels the click. Returning 1 tells the caller that the event was
// used.
int GuiItemGalleryThumbnailItem::process_event(const CoreString& event)
{
    if (event == "EVT_ID_MOUSE_DOWN") {
        m_gallery->set_focus();
        Gui::get_absolute_mouse_coords(this, s_press_x, s_press_y);
        set_is_preselected(true);
        // Restricted to objects: a context cell handles its double click on the release instead,
        // in its own process_event.
        if (Gui::is_double_click() && m_item && m_item->is_object()) on_double_click();
        return 1;
    }
    if (event == "EVT_ID_MOUSE_DRAG") {
        int mx = 0, my = 0;
        Gui::get_absolute_mouse_coords(this, mx, my);
        const int dx = mx > s_press_x ? mx - s_press_x : s_press_x - mx;
        const int dy = my > s_press_y ? my - s_press_y : s_press_y - my;
        // A drag needs 8 pixels of travel along one axis, so a slightly shaky click stays a click:
        // (7, 7) is ignored while (8, 0) starts a drag.
        if (dx < 8 && dy < 8) return 0;
        redraw();
        m_gallery->do_initiate_dnd_event(this);
        return 1;
    }
    if (event == "EVT_ID_DND_LEAVE" || event == "EVT_ID_DND_RELEASE") {
        set_is_preselected(false);
        return 1;
    }
    if (event == "EVT_ID_MOUSE_UP") {
        const Gui::MouseButtonId b = Gui::get_event_mouse_button();
        const bool over = Gui::is_mouse_over_widget(this);
        if (b == Gui::MOUSE_BUTTON_ID_LEFT && over) {
            set_is_preselected(false);
            m_gallery->do_selection(this);
            return 1;
        }
        if (b == Gui::MOUSE_BUTTON_ID_RIGHT && over) {
            // The menu's command may destroy this thumbnail.
            GuiWidgetHandle self(*this);
            m_gallery->build_item_menu(this);
            if (self.get()) redraw();
            return 1;
        }
        // The button went up outside the cell: the preselection mark is taken back and the
        // selection stays as it was.
        if ((b == Gui::MOUSE_BUTTON_ID_LEFT || b == Gui::MOUSE_BUTTON_ID_RIGHT) && m_preselected) {
            set_is_preselected(false);
            return 1;
        }
    }
    return GuiWidget::process_event(event);
}

// An object for which has_object is true becomes the gallery's context object, unless Alt is held.
// With Alt, or for other objects, the item opens in an external widget if the gallery allows that.
// The double click event is raised in either case, through the reference taken at the start.
void GuiItemGalleryThumbnailItem::on_double_click()
{
    GuiItemGallery& gallery = *m_gallery;
    const bool alt = is_alt();
    if (gallery.has_object(m_item) && !alt) {
        gallery.set_context_object(m_item->to_object(), true);
    } else if (gallery.is_allow_open_in_external_widgets()) {
        get_application().open_default_widget(m_item, alt, true, nullptr);
    }
    gallery.raise_event(GuiItemGallery::s_event_double_click);
}

// ---- Context ------------------------------------------------------------------------------------

GuiItemGalleryThumbnailContext::GuiItemGalleryThumbnailContext(OfContext* context, GuiItemGallery& gallery, int size,
                                                               const int& x, const int& y)
    : GuiItemGalleryThumbnailItem(context, gallery, size, x, y)
{
}

GuiItemGalleryThumbnailContext::~GuiItemGalleryThumbnailContext()
{
    set_released();
    // A drop waiting for its timer would reach a freed thumbnail.
    cancel_drop();
}

// The record may be registered under either callback, so both are removed. This has to precede the
// reset, because the timer holds a raw pointer to the record.
void GuiItemGalleryThumbnailContext::cancel_drop()
{
    if (!m_pending_drop) return;
    get_application().remove_timer(&GuiItemGalleryThumbnailContext::on_drop_move, m_pending_drop.get());
    get_application().remove_timer(&GuiItemGalleryThumbnailContext::on_drop_menu, m_pending_drop.get());
    m_pending_drop.reset();
}

// The constructor accepts nothing but an OfContext, which is what makes the static cast valid. The
// result is null when the cell has no item.
OfContext* GuiItemGalleryThumbnailContext::get_context() const { return static_cast<OfContext*>(get_item()); }

void GuiItemGalleryThumbnailContext::draw(GuiDc& dc)
{
    set_label(get_item() ? get_item()->get_name() : CoreString());
    GuiItemGalleryThumbnailItem::draw(dc);
    draw_icons(dc);
}

// Handles opening the context and receiving drops, and passes the remaining events to the base
// cell, which does the selecting.
int GuiItemGalleryThumbnailContext::process_event(const CoreString& event)
{
    const bool over = Gui::is_mouse_over_widget(this);
    GuiItemGallery& gallery = get_gallery();
    if (event == "EVT_ID_MOUSE_UP" && Gui::is_double_click()) {
        // The first click of the pair selects the cell on its release, so the second release finds
        // it selected and enters the context.
        if (is_selected() && over) {
            if (GuiViewportWidget* viewport = gallery.get_enclosing_viewport())
                viewport->change_working_context(*get_context());
            gallery.reinit_scrollbars();
            return 1;
        }
        return GuiItemGalleryThumbnailItem::process_event(event);
    }
    // Enter may arrive through the gallery's focus, the cell's own focus or the mouse position, so
    // being selected is the test that picks the cell to open.
    if ((gallery.has_focus() || has_focus() || over) && event == "EVT_ID_KEY_UP") {
        const int k = Gui::get_last_key_pressed();
        if ((k == FL_Enter || k == FL_KP_Enter) && is_selected()) {
            on_double_click();
            return 1;
        }
        return GuiItemGalleryThumbnailItem::process_event(event);
    }
    // Decides once whether the drag is acceptable and keeps the answer in m_drop_accepted for the
    // later drag and release events. A single unsuitable entry refuses the whole drag.
    if (event == "EVT_ID_DND_ENTER") {
        if (!over) return GuiItemGalleryThumbnailItem::process_event(event);
        for (CoreBaseObject* entry : GuiWidget::get_dnd_event_data()) {
            // A context cannot be dropped onto itself.
            if (entry == get_item()) {
                m_drop_accepted = false;
                return 0;
            }
            if (!entry || !entry->is_kindof(OfItem::class_info())) continue;
            const OfItem* item = static_cast<const OfItem*>(entry);
            // A left button drag ends as a move, so items that are private or not editable are
            // refused at once. A right button drag is let in, because its menu disables the
            // actions that do not apply.
            if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) &&
                (!item->is_editable(0xffff) || item->is_private())) {
                m_drop_accepted = false;
                return 0;
            }
        }
        m_drop_accepted = true;
        return 1;
    }
    if (event == "EVT_ID_DND_DRAG") return m_drop_accepted ? 1 : 0;
    if (event == "EVT_ID_DND_RELEASE") {
        if (!m_drop_accepted) return 0;
        m_drop_accepted = false;
        auto record = std::make_unique<GuiItemGalleryDropRecord>();
        record->thumbnail = this;
        // The entries are copied into the record because the drop is carried out later, from the
        // timer.
        record->items = GuiWidget::get_dnd_event_data();
        const bool menu = Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT;
        // An earlier drop still waiting is cancelled first; replacing its record directly would
        // free memory that its timer still points to.
        cancel_drop();
        m_pending_drop = std::move(record);
        get_application().add_timer(0, menu ? &on_drop_menu : &on_drop_move, m_pending_drop.get(), true);
        return 1;
    }
    if (event == "EVT_ID_DND_LEAVE") {
        m_drop_accepted = false;
        return 1;
    }
    return GuiItemGalleryThumbnailItem::process_event(event);
}

namespace {
// Drag data may hold other kinds of objects or null. These are left out, so the commands receive
// items alone, in their original order.
CoreVector<OfItem*> items_of(const CoreVector<CoreBaseObject*>& entries)
{
    CoreVector<OfItem*> out;
    for (CoreBaseObject* entry : entries)
        if (entry && entry->is_kindof(OfItem::class_info())) out.add(static_cast<OfItem*>(entry));
    return out;
}

}  // namespace

// The thumbnail holds the record until its timer runs (or it goes first).
std::unique_ptr<GuiItemGalleryDropRecord> GuiItemGalleryThumbnailContext::take_drop(void* data)
{
    // Ownership moves from the cell to the callback's local variable. The record is then freed
    // when the callback returns, and a cell destroyed meanwhile finds nothing left to cancel.
    GuiItemGalleryThumbnailContext* t = static_cast<GuiItemGalleryDropRecord*>(data)->thumbnail;
    return std::move(t->m_pending_drop);
}

void GuiItemGalleryThumbnailContext::on_drop_move(void* data)
{
    std::unique_ptr<GuiItemGalleryDropRecord> record = take_drop(data);
    if (!record) return;
    GuiItemGalleryThumbnailContext* t = record->thumbnail;
    OfContext* context = t->get_context();
    const CoreVector<OfItem*> items = items_of(record->items);
    if (!context) return;
    // The application is reached through the context, and the cell is not used again once the move
    // has begun.
    AppObject& app = static_cast<AppObject&>(context->get_application());
    app.get_builtin_commands().move_items_to(items, *context, nullptr);
}

void GuiItemGalleryThumbnailContext::on_drop_menu(void* data)
{
    std::unique_ptr<GuiItemGalleryDropRecord> record = take_drop(data);
    if (!record) return;
    GuiItemGalleryThumbnailContext* t = record->thumbnail;
    const CoreVector<OfItem*> items = items_of(record->items);
    GuiWidgetHandle self(*t);
    GuiMenu* menu = new GuiMenu(t);
    GuiMenuItem* copy = menu->add_item("Copy Here");
    GuiMenuItem* move = menu->add_item("Move Here");
    if (move) move->set_bold(true);
    menu->add_separator("");
    GuiMenuItem* instances = menu->add_item("Create Instances Here");
    menu->add_separator("");
    menu->add_item("Cancel");
    // Each action needs every item to support it: with three items of which one cannot be copied,
    // "Copy Here" is disabled while the other two actions depend on their own tests.
    bool can_move = true, can_copy = true, can_instantiate = true;
    for (const OfItem* item : items) {
        can_move = can_move && item->is_editable(0xffff) && !item->is_private() && item->is_cap_move();
        can_copy = can_copy && item->is_cap_copy();
        can_instantiate = can_instantiate && item->is_cap_instantiate();
    }
    if (move && !can_move) move->disable();
    if (copy && !can_copy) copy->disable();
    if (instances && !can_instantiate) instances->disable();
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    menu->popup(mx, my);
    // The popup's loop may have destroyed the thumbnail or its context.
    GuiItemGalleryThumbnailContext* alive = static_cast<GuiItemGalleryThumbnailContext*>(self.get());
    GuiMenuItem* chosen = menu->get_last_selected_item();
    if (alive && chosen && alive->get_context()) {
        OfContext& context = *alive->get_context();
        AppBuiltinCommands& commands = static_cast<AppObject&>(context.get_application()).get_builtin_commands();
        // Choosing "Cancel" matches none of the three pointers, so no command runs.
        if (chosen == copy) commands.copy_items_to(items, context, nullptr);
        else if (chosen == move) commands.move_items_to(items, context, nullptr);
        else if (chosen == instances) commands.create_instances_to(items, context, nullptr);
    }
    if (alive) alive->redraw();
    menu->destroy();
}

// Replaces the base behavior, so Alt and the external widget setting play no part for contexts.
// Pressing Enter on a selected context leads here.
void GuiItemGalleryThumbnailContext::on_double_click()
{
    GuiItemGallery& gallery = get_gallery();
    if (GuiViewportWidget* viewport = gallery.get_enclosing_viewport()) viewport->change_working_context(*get_context());
    gallery.reinit_scrollbars();
}

// ---- Project item -----------------------------------------------------------------------------------

GuiItemGalleryThumbnailProjectItem::GuiItemGalleryThumbnailProjectItem(OfObject* object, GuiItemGallery& gallery,
                                                                       int size, const int& x, const int& y)
    : GuiItemGalleryThumbnailItem(object, gallery, size, x, y)
{
}

namespace {
// The object's path from the gallery's context, or from the application's
// working context when the gallery has none.
CoreString relative_path(const GuiItemGallery& gallery, const OfObject& object)
{
    // The path is relative to this context, so the same object can show a different label in
    // another gallery.
    const OfContext* context = gallery.get_context();
    if (!context) context = &static_cast<AppObject&>(gallery.get_application()).get_working_context();
    return context->get_object_path(object);
}
}  // namespace

void GuiItemGalleryThumbnailProjectItem::draw(GuiDc& dc)
{
    OfItem* item = get_item();
    // When the whole project is listed, objects of different contexts may share a name, so the
    // label shows the path. In the other mode the plain name is enough.
    if (item && get_gallery().get_mode() == GuiItemGallery::MODE_SHOW_ALL && item->is_object())
        set_label(relative_path(get_gallery(), *item->to_object()));
    else
        set_label(item ? item->get_name() : CoreString());
    GuiItemGalleryThumbnailItem::draw(dc);
    draw_icons(dc);
}

// ---- Image --------------------------------------------------------------------------------------------

void GuiItemGalleryThumbnailImage::compute_area(const int& cell, const int& text_height, unsigned& width,
                                                unsigned& height)
{
    // Computes the room for the picture: the cell without its side margins, and without the top
    // spacing, the label and 6 more pixels. With margins of 4 and 2 and a text height of 14, a
    // cell of 109 leaves 101 by 87.
    const int w = cell - 2 * thumbnail_space_x;
    const int h = cell - thumbnail_space_y - text_height - 6;
    // Clamped before the conversion, since a negative size in a tiny cell would become a huge
    // unsigned number.
    width = w > 0 ? unsigned(w) : 0u;
    height = h > 0 ? unsigned(h) : 0u;
}

GuiItemGalleryThumbnailImage::GuiItemGalleryThumbnailImage(ModuleImage* module, GuiItemGallery& gallery, int size,
                                                           const int& x, const int& y)
    : GuiItemGalleryThumbnailItem(module ? module->get_object() : nullptr, gallery, size, x, y),
      m_task(std::make_unique<GuiThumbnailResizer>(&GuiItemGalleryResizeTask::make)), m_resized_canvas(false),
      m_display_image(0, 0, 3), m_module(module)
{
    build_tooltip();
    if (m_module) m_module->add_image_level_update_callback(this, &GuiItemGalleryThumbnailImage::on_image_level_update);
    if (OfObject* object = m_module ? m_module->get_object() : nullptr)
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &GuiItemGalleryThumbnailImage::on_image_attr_change, nullptr);
    connect(get_application().get_factory(), "EVT_ID_OF_OBJECT_RENAME",
            &GuiItemGalleryThumbnailImage::on_image_object_rename, nullptr);
    // Any short text serves here, as just the line height is used. The area must be known before
    // the quality is chosen and the image rectangle is fitted.
    int tw = 0, th = 0;
    get_text_size("TEST", tw, th);
    compute_area(size, th, m_area_width, m_area_height);
    m_quality = m_module ? m_module->get_nearest_quality(m_area_width, m_area_height) : 0;
    update_image_rect();
}

GuiItemGalleryThumbnailImage::~GuiItemGalleryThumbnailImage()
{
    // Signals are cut first, then the module's level callback, and last the resizer. A level
    // callback can therefore no longer supply a new image by the time the task is released.
    remove_all_connection();
    release();
    // After this no resize result reaches the thumbnail.
    GuiThumbnailResizer::release(m_task);
}

bool GuiItemGalleryThumbnailImage::is_needs_update() const
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    return m_needs_update;
}

bool GuiItemGalleryThumbnailImage::is_display_stale() const
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    return m_display_stale;
}

void GuiItemGalleryThumbnailImage::build_tooltip()
{
    if (!m_module) return;
    const unsigned layers = m_module->get_layer_count();
    OfObject* object = m_module->get_object();
    CoreString tip = CoreString("Name: ") + (object ? object->get_name() : CoreString()) + "\nResolution: " +
                     m_module->get_width() + " x " + m_module->get_height() + "\n" + "Layers: " + layers + "\n";
    set_tooltip(tip);
}

void GuiItemGalleryThumbnailImage::release()
{
    // The flag goes up first, under the lock the level callback reads it
    // under; the module's removal then waits for a callback still running.
    if (!mark_released() || !m_module) return;
    // Computation is stopped before the callback is removed. m_module keeps its value afterwards,
    // so methods such as compute and request_resize also test the released flag.
    m_module->stop_compute_image(this);
    m_module->remove_image_level_update_callback(this);
}

// Makes the next draw convert the resized pixels again, without a new resize. It raises the flag
// and nothing else; a redraw has to come from elsewhere.
void GuiItemGalleryThumbnailImage::invalidate_display_image()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    m_display_stale = true;
}

// Asks the module for the level in m_quality on behalf of this cell. Computed levels come back
// through on_image_level_update.
void GuiItemGalleryThumbnailImage::compute()
{
    if (m_module && !is_released()) m_module->compute_image(m_quality, this, nullptr, 0.0, false);
}

void GuiItemGalleryThumbnailImage::set_force_refresh(const bool& refresh)
{
    m_force_refresh = refresh;
    if (!m_module || is_released()) return;
    // Computation is also stopped for a hidden cell; show starts it again if the preview is still
    // out of date and no level is ready.
    if (!refresh || !is_visible()) m_module->stop_compute_image(this);
    else compute();
}

void GuiItemGalleryThumbnailImage::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base resize goes first because update_image_rect reads the cell's new position.
    GuiItemGalleryThumbnailItem::resize(x, y, w, h);
    if (m_module) m_quality = m_module->get_nearest_quality(m_area_width, m_area_height);
    update_image_rect();
}

void GuiItemGalleryThumbnailImage::update_image_rect()
{
    const int iw = m_module ? int(m_module->get_width()) : 0;
    const int ih = m_module ? int(m_module->get_height()) : 0;
    const int x0 = get_x() + thumbnail_space_x;
    const int y0 = get_y() + thumbnail_space_y + 2;
    // An image without pixels keeps the whole area as its frame.
    GuiImageThumbnail::fit(iw, ih, x0, y0, int(m_area_width), int(m_area_height), m_image_x, m_image_y,
                           m_image_width, m_image_height);
}

void GuiItemGalleryThumbnailImage::request_resize(const ImageHandle& image)
{
    // A released cell or an empty target rectangle asks for nothing, which also keeps a negative
    // size out of the unsigned conversion below.
    if (is_released() || !m_task || m_image_width <= 0 || m_image_height <= 0) return;
    m_task->request(get_application(), image, unsigned(m_image_width), unsigned(m_image_height), true,
                    &GuiItemGalleryThumbnailImage::on_resize_done, this);
}

void GuiItemGalleryThumbnailImage::on_image_level_update(void* client, const int&, ImageHandle image)
{
    // Any thread: the level waits for widget_update on the GUI thread.
    auto* t = static_cast<GuiItemGalleryThumbnailImage*>(client);
    {
        SysThreadLockGuard<SysThreadLock> guard(t->m_lock, SysThreadLockBase::DURATION_MEDIUM);
        // The lock is already held here, so the variant that does not take it is used. Checking
        // and storing under one lock keeps a level from being stored after release has set the
        // flag.
        if (t->is_released_locked()) return;
        // A newer level replaces one that widget_update has not fetched yet, so several arrivals
        // between two updates lead to one resize, of the latest.
        t->m_arrived_level = image;
        t->m_level_arrived = true;
    }
    t->set_is_dirty(true);
}

void GuiItemGalleryThumbnailImage::on_resize_done(const ImageHandle& result, void* client)
{
    auto* t = static_cast<GuiItemGalleryThumbnailImage*>(client);
    {
        SysThreadLockGuard<SysThreadLock> guard(t->m_lock, SysThreadLockBase::DURATION_MEDIUM);
        // An empty result leaves the previous pixels in place, so an older preview can still be
        // shown.
        if (!result.is_empty() && result->get_width() > 0 && result->get_height() > 0) {
            t->m_resized_canvas.copy_from(*result.get_canvas());
            t->m_has_resized = true;
        }
        // Cleared even for an empty result; otherwise each draw with forced refresh would ask for
        // another computation. The stale flag makes the next draw convert what has arrived.
        t->m_needs_update = false;
        t->m_display_stale = true;
    }
    t->set_is_dirty(true);
}

// Runs after either callback has marked the cell dirty. With a new level it starts the resize, and
// after a finished resize there is no level and it just redraws.
void GuiItemGalleryThumbnailImage::widget_update()
{
    ImageHandle level = ImageHandle::get_empty_handle();
    bool arrived = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        // Flag and handle are taken and cleared together under the lock, while the resize request
        // is made after the lock is released, as request_resize takes the same lock through
        // is_released.
        arrived = m_level_arrived;
        if (arrived) level = m_arrived_level;
        m_level_arrived = false;
        m_arrived_level = ImageHandle::get_empty_handle();
    }
    if (arrived) {
        update_image_rect();
        request_resize(level);
    }
    redraw();
}

void GuiItemGalleryThumbnailImage::show()
{
    GuiWidget::show();
    if (!m_module || !is_needs_update()) return;
    m_quality = m_module->get_nearest_quality(m_area_width, m_area_height);
    update_image_rect();
    // Looks for a level that is already computed, from the nearest suitable quality up to full.
    // The first one found is resized and the search ends, so no computation is started when a
    // usable image exists.
    for (int q = m_quality; q <= ModuleImage::QUALITY_FULL; ++q) {
        if (!m_module->is_image_dirty(q, true)) {
            ModuleImage::Quality level = q;
            request_resize(m_module->get_image_async(level, false, nullptr, 0.0));
            return;
        }
    }
    // Reached when no level is ready: the placeholder or old preview stays unless forced refresh
    // is on.
    if (m_force_refresh) compute();
}

void GuiItemGalleryThumbnailImage::draw(GuiDc& dc)
{
    if (is_released() || !m_module) return;
    if (OfObject* object = m_module->get_object()) set_label(relative_path(get_gallery(), *object));
    // The base paints the background first; the picture, its marks and its frame then go on top.
    GuiItemGalleryThumbnailItem::draw(dc);
    if (is_visible() && m_force_refresh && is_needs_update()) compute();
    bool stale = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        // Converts the resized pixels to the default view's color space, and does so just when
        // something changed, since an unchanged preview can be drawn from m_display_image
        // directly.
        if ((m_needs_update || m_display_stale) && m_has_resized) {
            GuiApp& app = get_application();
            m_display_image.set_image(m_resized_canvas,
                                      ColorIO::get_color_space_from_display_view(app.get_default_view_transform()));
            // If the image has changed since these pixels were made, the preview stays stale after
            // the conversion and is drawn crossed out. If not, the flag falls and the cross
            // disappears.
            m_display_stale = m_needs_update;
            m_has_display = m_display_image.get_width() > 0 && m_display_image.get_height() > 0;
        }
        stale = m_display_stale;
    }
    const bool shown = m_has_display && m_image_width > 0 && m_image_height > 0;
    // An image without pixels has no preview to wait for: only its frame.
    const bool empty = m_module->get_width() == 0 || m_module->get_height() == 0;
    if (shown) {
        m_display_image.fast_draw(*this, m_image_x, m_image_y, 0, 0, unsigned(m_image_width),
                                  unsigned(m_image_height));
    } else if (!empty) {
        const RUzuzVec3<unsigned char>& bg = color(*this, 0, 0);
        dc.draw_rectf(m_image_x, m_image_y, m_image_width, m_image_height, bg.x, bg.y, bg.z);
        const GuiImage& glyph = placeholder_glyph(*this);
        // The glyph is 32 pixels square, so 16 is half of it: in a picture 101 pixels wide it
        // starts at 50 - 16 = 34.
        glyph.draw(m_image_x + int(m_image_width / 2) - 16, m_image_y + int(m_image_height / 2) - 16);
    }
    if (stale && shown) {
        if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc)) {
            // The last pixel inside the rectangle: x 10 and width 101 end at 110.
            const int x1 = m_image_x + m_image_width - 1, y1 = m_image_y + m_image_height - 1;
            wdc->draw_line(m_image_x, m_image_y, x1, y1, 200, 50, 70, GuiWidgetDc::LINE_STYLE_SOLID);
            wdc->draw_line(m_image_x, y1, x1, m_image_y, 200, 50, 70, GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    const RUzuzVec3<unsigned char>& frame = color(*this, 0, is_selected() ? 19 : 4);
    dc.draw_rect(m_image_x, m_image_y, m_image_width, m_image_height, frame.x, frame.y, frame.z);
}

void GuiItemGalleryThumbnailImage::on_image_attr_change(OfObject& object, const CoreString&, void*)
{
    const OfAttr* attr = object.get_changing_attr();
    // An event without a particular attribute counts as a change. Otherwise the attribute must be
    // active in the graph and not read-only, and the object must be dirty, so edits that cannot
    // alter the picture do not invalidate it.
    const bool relevant = !attr || (attr->is_dg_active() && object.get_dirtiness() != 0 &&
                                    attr->get_event_info().m_type != OfAttrEvent::TYPE_READ_ONLY);
    if (!relevant || !m_module) return;
    m_quality = m_module->get_nearest_quality(m_area_width, m_area_height);
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        // Raised before compute is called, so that a result arriving quickly clears the flag after
        // it was set and not before.
        m_needs_update = true;
        m_display_stale = true;
    }
    // The resolution or the number of layers shown in the tooltip may be what changed.
    build_tooltip();
    if (m_force_refresh && is_visible()) compute();
    redraw();
}

// The factory reports renames of any object, and they are not filtered here: the label is a path,
// so renaming a parent can change it too. The redraw fetches the new path.
void GuiItemGalleryThumbnailImage::on_image_object_rename(OfObjectFactory&, const CoreString&, void*)
{
    build_tooltip();
    redraw();
}
