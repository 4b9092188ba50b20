/*
 * Keeps the backdrop, note and subnet items of a node graph in step with the scene objects that
 * hold their texts, sizes, colours and positions. An item either reads its starting values from an
 * existing object or has a new object made and writes its own values into it. Later edits go to
 * the scene as commands or direct writes, and the attribute notices bring the result back to the
 * item through the toolkit's base setters. The view's functions at the end create the items,
 * register each against its object when it is added, and undo that when it is removed.
 */
#include "qd_node_graph/nodal_base_annotations.h"

#include <algorithm>
#include <memory>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(NodalBaseBackdrop, GuiNodalBackdrop)
CORE_IMPLEMENT_CLASS(NodalBaseNote, GuiNodalNote)
CORE_IMPLEMENT_CLASS(NodalBaseSubnet, GuiNodalSubnet)

namespace {
// Null when the object has no such attribute. The helpers below test for it, so an object lacking
// one of these attributes is read with a fallback and skipped when written.
const OfAttr* find(const OfObject& object, const char* name) { return object.attribute_exists(name); }

CoreString read_string(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr ? attr->get_string() : CoreString();
}
int read_int(const OfObject& object, const char* name, int fallback)
{
    const OfAttr* attr = find(object, name);
    return attr ? int(attr->get_long()) : fallback;
}
// A size from the scene, within what the graph's sums of positions and sizes can hold.
constexpr int s_largest_size = 1 << 20;
// For example, -5 becomes 0, 240 stays 240 and 2000000 becomes 1048576. Only the item's value is
// limited; the attribute keeps what it holds.
int size_value(const OfAttr& attr) { return int(std::clamp<int32_t>(attr.get_long(), 0, s_largest_size)); }
int read_size(const OfObject& object, const char* name, int fallback)
{
    const OfAttr* attr = find(object, name);
    return attr ? size_value(*attr) : fallback;
}
// A missing attribute reads as false, so such an object has autofit off.
bool read_bool(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr && attr->get_bool();
}
// A colour from the scene within 0 .. 1: the items turn each component into a byte, which a
// brighter one (or none, NaN) does not fit.
RUzuzVec3<double> color_value(const OfAttr& attr)
{
    const RUzuzVec3<double> c = attr.get_vec3d();
    // The test is written as v > 0.0 because a comparison with NaN is false, which sends NaN to 0
    // along with the negatives. So -0.2 gives 0, 0.25 stays and 1.7 gives 1.
    const auto unit = [](double v) { return v > 0.0 ? std::min(v, 1.0) : 0.0; };
    return RUzuzVec3<double>(unit(c.x), unit(c.y), unit(c.z));
}
// On false, out is left as it was, so callers may use it only when the result is true.
bool read_color(const OfObject& object, const char* name, RUzuzVec3<double>& out)
{
    const OfAttr* attr = find(object, name);
    if (!attr) return false;
    out = color_value(*attr);
    return true;
}

// Direct writes: no command, no undo step.
void write_string(OfObject& object, const char* name, const CoreString& value)
{
    if (OfAttr* attr = object.attribute_exists(name)) attr->set_string(value);
}
void write_int(OfObject& object, const char* name, int value)
{
    if (OfAttr* attr = object.attribute_exists(name)) attr->set_long(int32_t(value));
}
void write_color(OfObject& object, const char* name, const RUzuzVec3<double>& value)
{
    if (OfAttr* attr = object.attribute_exists(name)) attr->set_vec3d(value);
}

// Dividing by 255.0 keeps the division in floating point: byte 51 gives 0.2 and 255 gives exactly
// 1.
RUzuzVec3<double> color_of(const RUzuzVec3<unsigned char>& bytes)
{
    return RUzuzVec3<double>(bytes.x / 255.0, bytes.y / 255.0, bytes.z / 255.0);
}

// A font of no size (a fresh object's default) keeps the note's own: nothing could be measured or
// drawn with it. A huge one is drawn at the largest size: its glyphs took seconds each to make,
// and past what the font layer opens the program ended.
constexpr int s_largest_font_size = 128;
void apply_font(GuiNodalNote& note, int size)
{
    // So 0 and -3 change nothing, 12 is used as it is and 500 is shown at 128. The "font"
    // attribute is not rewritten.
    if (size > 0) note.set_font_size(std::min(size, s_largest_font_size));
}

// Interactive size change: the scene changes without undo, the sender's item follows the notices.
void change_size(NodalBase& view, OfObject& object, int width, int height, void* sender)
{
    OfAttrValueManager& values = view.get_app().get_attr_value_manager();
    // These are two separate changes, so a listener gets one notice for each and must cope with
    // the new width while the height is still the old one. If one attribute is missing, the other
    // is still changed.
    if (OfAttr* attr = object.attribute_exists("width")) values.change_value(*attr, int32_t(width), 0u, sender);
    if (OfAttr* attr = object.attribute_exists("height")) values.change_value(*attr, int32_t(height), 0u, sender);
}

// "width" and "height" as one command.
void commit_size(NodalBase& view, OfObject& object, int width, int height)
{
    const OfAttr* w = find(object, "width");
    const OfAttr* h = find(object, "height");
    // Unlike change_size, this needs both attributes: with only one of them present no command is
    // issued.
    if (!w || !h) return;
    // The two arrays are matched by index, so entry 0 must be the width in both and entry 1 the
    // height. The command takes its values as strings.
    CoreArray<CoreString> paths(2), values(2);
    paths[0] = w->get_full_name();
    paths[1] = h->get_full_name();
    values[0] += width;
    values[1] += height;
    view.get_application().get_builtin_commands().set_value(paths, values, nullptr);
}

// A text attribute as one command; the item changes when the notice comes back.
void command_text(NodalBase& view, OfObject& object, const char* name, const CoreString& text)
{
    // The attribute is only looked up for its full name, by which the command addresses it.
    // Without the attribute nothing is issued.
    if (const OfAttr* attr = find(object, name))
        view.get_application().get_builtin_commands().set_value(attr->get_full_name(), text, nullptr);
}

// The new object of the class made through the creation action, stored at (x, y) under the
// slot when a record is given; null when the class is missing or the action refuses.
OfObject* create_object(NodalBase& view, const char* class_name, OfContext* context,
                        const GuiItemActions::CreateItemNodalPosition* record)
{
    const OfClass* cls = view.get_factory().get_classes().exists(class_name);
    if (!cls) return nullptr;
    // The record is a local of the calling constructor, so the view may hold its address only
    // while the action runs. It is cleared right after the action, before the result is looked at,
    // so a refused creation leaves nothing behind either.
    if (record) GuiItemActions::set_nodal_preferred_position(view, record);
    OfObject* made = GuiItemActions::process_create_item(view, *cls, context);
    if (record) GuiItemActions::set_nodal_preferred_position(view, nullptr);
    return made;
}

// The item goes where its slot says; without a position there the graph places it.
void place(NodalBase& view, GuiNodalNodeBase& item, const OfObject& object, const CoreString& slot)
{
    RUzuzVec2<int> at(0, 0);
    if (object.get_position(slot, at))
        item.set_local_pos(at);
    else
        view.init_node_location(item);
}

// Sets a flag for one scope.
class FlagScope {
public:
    // The previous value is kept and put back instead of false, so a scope nested in another
    // leaves the flag set until the outer one ends. The flag is held by reference and must outlive
    // the scope.
    explicit FlagScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_was; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};
}  // namespace

// ---- Backdrop -------------------------------------------------------------------------------------

NodalBaseBackdrop::NodalBaseBackdrop(NodalBase& view, OfObject& object, const CoreString& position_slot)
    : GuiNodalBackdrop(view, "", 0, 0), m_object(&object), m_position_slot(position_slot)
{
    // The base setters are named on purpose. m_object is already set, so this class's own
    // set_title would issue a command, and its set_width and set_height would write the values
    // just read back into the scene.
    GuiNodalBackdrop::set_title(read_string(object, "title"));
    // The fallback is the size the base constructor gave the item, so a missing attribute leaves
    // the toolkit's default in place.
    GuiNodalBackdrop::set_width(read_size(object, "width", get_width()));
    GuiNodalBackdrop::set_height(read_size(object, "height", get_height()));
    RUzuzVec3<double> color;
    if (read_color(object, "color", color)) GuiNodalBackdrop::set_color(color);
    // The flag is only remembered here. Unlike the note and the subnet, the backdrop asks for no
    // fit while it is being built.
    m_autofit = read_bool(object, "autofit");
    place(view, *this, object, m_position_slot);
    // Connected last, so nothing done above can come back through the listener.
    connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseBackdrop::on_attr_do_change, nullptr);
}

NodalBaseBackdrop::NodalBaseBackdrop(NodalBase& view, OfContext* context, const CoreString& position_slot, int x,
                                     int y, const CoreString& title)
    : GuiNodalBackdrop(view, title, x, y), m_position_slot(position_slot)
{
    // Its position is stored by the fit that follows (instantiate_backdrop).
    OfObject* made = create_object(view, "NodalItemBackdrop", context, nullptr);
    if (!made) return;  // refused (the action said why): an item without an object
    m_object = made;
    // The item's values replace the new object's defaults for these attributes. The listener is
    // not connected yet, so these writes need no m_is_writing_object around them.
    write_string(*made, "title", get_title());
    write_int(*made, "width", get_width());
    write_int(*made, "height", get_height());
    // The class's colour wins.
    RUzuzVec3<double> color;
    if (read_color(*made, "color", color)) GuiNodalBackdrop::set_color(color);
    connect(*made, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseBackdrop::on_attr_do_change, nullptr);
}

NodalBaseBackdrop::~NodalBaseBackdrop()
{
    // The object can outlive the item, as the scene owns it; a connection left behind would call
    // into a destroyed item.
    if (m_object) disconnect_all(*m_object);
}

NodalBase& NodalBaseBackdrop::get_view() const { return static_cast<NodalBase&>(get_graph()); }

// All attribute changes made elsewhere arrive here, whether from a command, an undo or an
// interactive size change. The new values are passed to the base setters, since the overrides
// would send them to the scene again.
void NodalBaseBackdrop::on_attr_do_change(OfObject& object, const CoreString&, void*)
{
    // The change is this item's own direct write, and the item already has the value.
    if (m_is_writing_object) return;
    const OfAttr* attr = object.get_changing_attr();
    if (!attr) return;
    const CoreString& name = attr->get_name();
    NodalBase& view = get_view();
    bool refit = false;
    bool switched_on = false;
    if (name == "title") {
        GuiNodalBackdrop::set_title(attr->get_string());
        refit = true;
    } else if (name == "width" || name == "height") {
        if (name == "width")
            GuiNodalBackdrop::set_width(size_value(*attr));
        else
            GuiNodalBackdrop::set_height(size_value(*attr));
        // A new size can bring other items inside the frame, so check_content is given the view's
        // nodes and backdrops and not just the ones held so far.
        CoreSet<GuiNodalNodeBase*> items;
        view.get_nodes_and_backdrops(items);
        check_content(items);
    } else if (name == "color") {
        GuiNodalBackdrop::set_color(color_value(*attr));
    } else if (name == "autofit") {
        m_autofit = attr->get_bool();
        // Switching autofit off leaves the frame at its present size; only switching it on asks
        // for a fit.
        refit = switched_on = m_autofit;
    } else {
        return;
    }
    if (refit && m_autofit) {
        // Switched on, the frame takes its new geometry at once; the notices bring only the size.
        bool was = m_is_autofitting;
        // The flag makes set_geometry apply the origin as well as the size. After a title change
        // it stays false, and the item then gets only the width and height, through their notices.
        // The old value is put back afterwards so that a nested call does not disturb an outer
        // one.
        m_is_autofitting = switched_on;
        autofit(false);
        m_is_autofitting = was;
    }
    // Reached only for the attributes handled above; any other name has already returned, so
    // unrelated changes cost no redraw.
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
    view.redraw();
}

void NodalBaseBackdrop::set_width(const int& width)
{
    GuiNodalBackdrop::set_width(width);
    if (!m_object) return;
    // The direct write comes back through on_attr_do_change before the scope ends, and the flag
    // makes the listener ignore it. The item was already changed by the base setter above.
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "width", width);
}

void NodalBaseBackdrop::set_height(const int& height)
{
    GuiNodalBackdrop::set_height(height);
    if (!m_object) return;
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "height", height);
}

void NodalBaseBackdrop::set_origin(const RUzuzVec2<int>& origin)
{
    GuiNodalBackdrop::set_origin(origin);
    // No flag is needed here, because the item's listener handles only attribute changes. Position
    // changes go to the view, which connects on_item_move when the item is added.
    if (m_object) m_object->set_position(m_position_slot, origin);
}

void NodalBaseBackdrop::set_geometry(const RUzuzVec2<int>& origin, int width, int height, bool commit)
{
    if (!m_object) {
        GuiNodalBackdrop::set_geometry(origin, width, height, commit);
        return;
    }
    NodalBase& view = get_view();
    if (commit) {
        {
            // The position and the size are two commands; the batch joins them into one undo step.
            // The inner braces close it before the item itself is updated below.
            NodalBatch batch(view.get_application().get_command_manager(), "ResizeBackdrop");
            CoreVector<OfItem*> items;
            items.add(m_object);
            CoreVector<RUzuzVec2<int>> positions;
            positions.add(origin);
            view.get_application().get_builtin_commands().set_items_positions(items, positions, m_position_slot,
                                                                              nullptr);
            commit_size(view, *m_object, width, height);
        }
        // The listener applies width and height but knows nothing of the origin, so the item is
        // given its whole geometry here instead of waiting for the notices.
        GuiNodalBackdrop::set_geometry(origin, width, height, commit);
        return;
    }
    // Take a fit that yields origin (-20, -20) and size 300 by 200. With the flag set, the item
    // takes all of it now; without it, only 300 and 200 reach the item, through the notices that
    // change_size causes, and the origin stays.
    if (m_is_autofitting) GuiNodalBackdrop::set_geometry(origin, width, height, commit);
    // The origin reaches the scene only with a commit.
    change_size(view, *m_object, width, height, this);
}

void NodalBaseBackdrop::set_title(const CoreString& title)
{
    // The item is left alone here: the command changes the attribute, and on_attr_do_change then
    // sets the title and refits if autofit is on. Undo and redo take the same way back.
    if (m_object)
        command_text(get_view(), *m_object, "title", title);
    else
        GuiNodalBackdrop::set_title(title);
}

void NodalBaseBackdrop::layout()
{
    // The batch lives until the function returns, so the commands the toolkit's layout issues
    // through the overrides above become one undo step.
    NodalBatch batch(get_view().get_application().get_command_manager(), "Layout Backdrop");
    GuiNodalBackdrop::layout();
}

// ---- Note -----------------------------------------------------------------------------------------

NodalBaseNote::NodalBaseNote(NodalBase& view, OfObject& object, const CoreString& position_slot)
    : GuiNodalNote(view, "", 0, 0), m_object(&object), m_position_slot(position_slot)
{
    GuiNodalNote::set_text(read_string(object, "text"));
    GuiNodalNote::set_width(read_size(object, "width", get_width()));
    GuiNodalNote::set_height(read_size(object, "height", get_height()));
    RUzuzVec3<double> color;
    // set_color and set_content_color can be called plainly, as this class does not override them
    // and they therefore write nothing to the scene.
    if (read_color(object, "background_color", color)) set_color(color);
    if (read_color(object, "foreground_color", color)) set_content_color(color);
    // A missing "font" reads as 0, which apply_font ignores, so the note keeps its own size. Text
    // and font must both be set before the fit below, which depends on them.
    apply_font(*this, read_int(object, "font", 0));
    m_autofit = read_bool(object, "autofit");
    if (m_autofit) {
        // The fitted size goes to the scene interactively; the item reads it back.
        autofit(false);
        // The listener is not connected yet, so the notices of the size change do not reach this
        // item. Reading the attributes again takes their place; without it the item would keep its
        // unfitted size.
        GuiNodalNote::set_width(read_size(object, "width", get_width()));
        GuiNodalNote::set_height(read_size(object, "height", get_height()));
    }
    place(view, *this, object, m_position_slot);
    connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseNote::on_attr_do_change, nullptr);
}

NodalBaseNote::NodalBaseNote(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y,
                             const CoreString& text)
    : GuiNodalNote(view, text, x, y), m_position_slot(position_slot)
{
    // The toolkit's constructor measures no lines; a fit needs them.
    GuiNodalNote::set_text(text);
    GuiItemActions::CreateItemNodalPosition record;
    // Unlike the backdrop, a note has no fit after it that would store its position, so the
    // position is handed to the creation itself.
    record.position_slot = position_slot;
    record.position = RUzuzVec2<int>(x, y);
    OfObject* made = create_object(view, "NodalItemNote", context, &record);
    if (!made) return;
    m_object = made;
    write_string(*made, "text", get_text());
    write_int(*made, "width", get_width());
    write_int(*made, "height", get_height());
    write_int(*made, "font", get_font_size());
    // The toolkit keeps this colour as bytes while the attribute holds components from 0 to 1,
    // hence the conversion.
    write_color(*made, "background_color", color_of(get_bg_normal_color()));
    connect(*made, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseNote::on_attr_do_change, nullptr);
}

NodalBaseNote::~NodalBaseNote()
{
    if (m_object) disconnect_all(*m_object);
}

NodalBase& NodalBaseNote::get_view() const { return static_cast<NodalBase&>(get_graph()); }

void NodalBaseNote::on_attr_do_change(OfObject& object, const CoreString&, void*)
{
    if (m_is_writing_object) return;
    const OfAttr* attr = object.get_changing_attr();
    if (!attr) return;
    const CoreString& name = attr->get_name();
    bool refit = false;
    if (name == "text") {
        GuiNodalNote::set_text(attr->get_string());
        refit = true;
    } else if (name == "width") {
        // A width or height notice must not ask for a refit: a fit changes these two attributes
        // itself, and each of its notices would start another fit.
        GuiNodalNote::set_width(size_value(*attr));
    } else if (name == "height") {
        GuiNodalNote::set_height(size_value(*attr));
    } else if (name == "background_color") {
        set_color(color_value(*attr));
    } else if (name == "foreground_color") {
        set_content_color(color_value(*attr));
    } else if (name == "font") {
        apply_font(*this, int(attr->get_long()));
        refit = true;
    } else if (name == "autofit") {
        m_autofit = attr->get_bool();
        refit = m_autofit;
    } else {
        return;
    }
    // Runs after the new text or font has been applied, so the fit measures the current content.
    if (refit && m_autofit) autofit(false);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
    get_view().redraw();
}

void NodalBaseNote::set_width(const int& width)
{
    GuiNodalNote::set_width(width);
    if (!m_object) return;
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "width", width);
}

void NodalBaseNote::set_height(const int& height)
{
    GuiNodalNote::set_height(height);
    if (!m_object) return;
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "height", height);
}

void NodalBaseNote::set_origin(const RUzuzVec2<int>& origin)
{
    GuiNodalNote::set_origin(origin);
    if (m_object) m_object->set_position(m_position_slot, origin);
}

void NodalBaseNote::set_geometry(int width, int height, bool commit)
{
    // With an object, neither branch resizes the item directly; the scene changes and the listener
    // brings the size back, limited by size_value. There is no origin to store, so a commit is a
    // single command and needs no batch.
    if (!m_object)
        GuiNodalNote::set_geometry(width, height, commit);
    else if (commit)
        commit_size(get_view(), *m_object, width, height);
    else
        change_size(get_view(), *m_object, width, height, this);
}

void NodalBaseNote::set_text(const CoreString& text)
{
    // Only an item without an object changes its text here; otherwise the listener does it once
    // the command has run.
    if (m_object)
        command_text(get_view(), *m_object, "text", text);
    else
        GuiNodalNote::set_text(text);
}

// ---- Subnet ---------------------------------------------------------------------------------------

NodalBaseSubnet::NodalBaseSubnet(NodalBase& view, OfObject& object, const CoreString& position_slot)
    : GuiNodalSubnet(view, "", 0, 0, ""), m_object(&object), m_position_slot(position_slot)
{
    GuiNodalSubnet::set_title(read_string(object, "title"));
    GuiNodalSubnet::set_text(read_string(object, "text"));
    GuiNodalSubnet::set_width(read_size(object, "width", get_width()));
    GuiNodalSubnet::set_height(read_size(object, "height", get_height()));
    RUzuzVec3<double> color;
    if (read_color(object, "color", color)) set_color(color);
    m_autofit = read_bool(object, "autofit");
    if (m_autofit) {
        autofit(false);
        // As with the note, the listener is not connected yet, so the fitted size is read back by
        // hand.
        GuiNodalSubnet::set_width(read_size(object, "width", get_width()));
        GuiNodalSubnet::set_height(read_size(object, "height", get_height()));
    }
    read_references();
    place(view, *this, object, m_position_slot);
    connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseSubnet::on_attr_do_change, nullptr);
}

NodalBaseSubnet::NodalBaseSubnet(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y,
                                 const CoreString& title, const CoreString& text)
    : GuiNodalSubnet(view, title, x, y, text), m_position_slot(position_slot)
{
    // The toolkit's constructor measures no lines; a fit needs them.
    GuiNodalSubnet::set_text(text);
    GuiItemActions::CreateItemNodalPosition record;
    record.position_slot = position_slot;
    record.position = RUzuzVec2<int>(x, y);
    OfObject* made = create_object(view, "NodalItemSubnet", context, &record);
    if (!made) return;
    m_object = made;
    write_string(*made, "title", get_title());
    write_string(*made, "text", get_text());
    write_int(*made, "width", get_width());
    write_int(*made, "height", get_height());
    // The item's colour is written to the object here, the reverse of the backdrop, which takes
    // the colour of its class.
    write_color(*made, "color", get_color());
    connect(*made, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseSubnet::on_attr_do_change, nullptr);
}

NodalBaseSubnet::~NodalBaseSubnet()
{
    if (m_object) disconnect_all(*m_object);
}

NodalBase& NodalBaseSubnet::get_view() const { return static_cast<NodalBase&>(get_graph()); }

// Called while the item is built and again when "references" changes. Only objects that already
// have a node in the view are found, so those nodes have to exist before either call.
void NodalBaseSubnet::read_references()
{
    const OfAttr* references = m_object ? find(*m_object, "references") : nullptr;
    if (!references) return;
    const NodalBase& view = get_view();
    CoreSet<GuiNodalNodeBase*> nodes;
    for (unsigned i = 0; i < references->get_value_count(); ++i) {
        // An entry can be null and is then skipped. A list of A, null, B, A and C, where C has no
        // node here, gives the set of A and B.
        const OfObject* listed = references->get_object(i);
        // Objects without a node in this view are skipped; the set drops duplicates.
        if (GuiNodalNodeBase* node = listed ? view.get_graph_node_from_object(*listed) : nullptr) nodes.add(node);
    }
    // The base version is used because this class's set_content would store the list again, and
    // would drop from the scene the objects that have no node in this view.
    GuiNodalSubnet::set_content(nodes);
}

void NodalBaseSubnet::on_attr_do_change(OfObject& object, const CoreString&, void*)
{
    if (m_is_writing_object) return;
    const OfAttr* attr = object.get_changing_attr();
    if (!attr) return;
    const CoreString& name = attr->get_name();
    bool refit = false;
    if (name == "title") {
        GuiNodalSubnet::set_title(attr->get_string());
        refit = true;
    } else if (name == "text") {
        GuiNodalSubnet::set_text(attr->get_string());
        refit = true;
    } else if (name == "color") {
        set_color(color_value(*attr));
    } else if (name == "autofit") {
        m_autofit = attr->get_bool();
        refit = m_autofit;
    } else if (name == "width") {
        GuiNodalSubnet::set_width(size_value(*attr));
    } else if (name == "height") {
        GuiNodalSubnet::set_height(size_value(*attr));
    } else if (name == "references") {
        // The whole list is read afresh, so the content shown is replaced and not added to.
        read_references();
    } else {
        return;
    }
    if (refit && m_autofit) autofit(false);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
    get_view().redraw();
}

void NodalBaseSubnet::set_width(const int& width)
{
    GuiNodalSubnet::set_width(width);
    if (!m_object) return;
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "width", width);
}

void NodalBaseSubnet::set_height(const int& height)
{
    GuiNodalSubnet::set_height(height);
    if (!m_object) return;
    FlagScope writing(m_is_writing_object);
    write_int(*m_object, "height", height);
}

void NodalBaseSubnet::set_origin(const RUzuzVec2<int>& origin)
{
    GuiNodalSubnet::set_origin(origin);
    if (m_object) m_object->set_position(m_position_slot, origin);
}

void NodalBaseSubnet::set_geometry(int width, int height, bool commit)
{
    if (!m_object)
        GuiNodalSubnet::set_geometry(width, height, commit);
    else if (commit)
        commit_size(get_view(), *m_object, width, height);
    else
        change_size(get_view(), *m_object, width, height, this);
}

void NodalBaseSubnet::set_text(const CoreString& text)
{
    if (m_object)
        command_text(get_view(), *m_object, "text", text);
    else
        GuiNodalSubnet::set_text(text);
}

void NodalBaseSubnet::set_title(const CoreString& title)
{
    if (m_object)
        command_text(get_view(), *m_object, "title", title);
    else
        GuiNodalSubnet::set_title(title);
}

void NodalBaseSubnet::set_content(const CoreSet<GuiNodalNodeBase*>& items)
{
    // The item takes the full set first, whatever can be stored afterwards; a subnet without an
    // object or without "references" stops there.
    GuiNodalSubnet::set_content(items);
    OfAttr* references = m_object ? m_object->attribute_exists("references") : nullptr;
    if (!references) return;
    // Contexts, dots and annotations are shown inside but not stored.
    CoreVector<OfObject*> objects;
    // The cast is null for anything that is not an object node, and a node without an object is
    // passed over too. Two object nodes and a dot are thus all shown, but only two objects are
    // stored.
    for (GuiNodalNodeBase* item : items.get_items())
        if (auto* node = dynamic_cast<NodalBaseObject*>(item); node && node->get_object())
            objects.add(node->get_object());
    // Without the flag the notice of this write would lead to read_references, which would replace
    // the content with the stored objects only and so remove the dots and annotations just shown.
    FlagScope writing(m_is_writing_object);
    references->set_object(objects, nullptr);
}

// ---- The view's operations ------------------------------------------------------------------------

GuiNodalBackdrop* NodalBase::instantiate_backdrop(const CoreString& title, int x, int y,
                                                  const CoreSet<GuiNodalNodeBase*>& content)
{
    std::unique_ptr<NodalBaseBackdrop> backdrop;
    // The new object is selected, not given a second item by the scene's notice.
    m_is_selection_change_issuer = true;
    {
        // Creation and the fit around the content ("ResizeBackdrop") are one undo step.
        NodalBatch batch(get_application().get_command_manager(), "BackdropSelection");
        backdrop = std::make_unique<NodalBaseBackdrop>(*this, nullptr, get_position_slot(), x, y, title);
        // A refused backdrop gets no content, so no fit is started for an item that will be
        // discarded.
        if (backdrop->has_object()) backdrop->set_content(content);
    }
    // Cleared only after the batch has closed, so the flag covers the end of the undo step as well
    // as the creation.
    m_is_selection_change_issuer = false;
    // The graph owns what it is given; a refused backdrop is not given.
    return backdrop->has_object() ? backdrop.release() : nullptr;
}

GuiNodalNote* NodalBase::instantiate_note(const CoreString& text, int x, int y)
{
    std::unique_ptr<NodalBaseNote> note;
    m_is_selection_change_issuer = true;
    // No batch is needed here: the position goes in with the creation, and the first values are
    // direct writes without an undo step.
    note = std::make_unique<NodalBaseNote>(*this, nullptr, get_position_slot(), x, y, text);
    m_is_selection_change_issuer = false;
    return note->has_object() ? note.release() : nullptr;
}

GuiNodalSubnet* NodalBase::instantiate_subnet(const CoreString& title, int x, int y)
{
    std::unique_ptr<NodalBaseSubnet> subnet;
    m_is_selection_change_issuer = true;
    // The subnet starts without text or content; the caller fills it through set_content.
    subnet = std::make_unique<NodalBaseSubnet>(*this, nullptr, get_position_slot(), x, y, title, CoreString());
    m_is_selection_change_issuer = false;
    return subnet->has_object() ? subnet.release() : nullptr;
}

namespace {
// The scene object behind an annotation item of this library; null for the toolkit's own.
template <class Item, class Base>
OfObject* object_of(Base& item)
{
    // Also null for an item of this library whose object could not be made. has_object must be
    // tested first, because get_object dereferences the pointer.
    auto* ours = dynamic_cast<Item*>(&item);
    return ours && ours->has_object() ? &ours->get_object() : nullptr;
}
}  // namespace

void NodalBase::add_backdrop(GuiNodalBackdrop& backdrop)
{
    // Registering lets the view find the item from its object, which subnets rely on when they
    // read their references. The position connection belongs to the view and is separate from the
    // item's own attribute listener. An item without an object skips both and is simply added to
    // the graph.
    if (OfObject* object = object_of<NodalBaseBackdrop>(backdrop)) {
        register_graph_node(backdrop, *object);
        connect(*object, "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
    }
    GuiNodal::add_backdrop(backdrop);
}

void NodalBase::add_note(GuiNodalNote& note)
{
    if (OfObject* object = object_of<NodalBaseNote>(note)) {
        register_graph_node(note, *object);
        connect(*object, "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
    }
    GuiNodal::add_note(note);
}

void NodalBase::add_subnet(GuiNodalSubnet& subnet)
{
    if (OfObject* object = object_of<NodalBaseSubnet>(subnet)) {
        register_graph_node(subnet, *object);
        connect(*object, "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
    }
    GuiNodal::add_subnet(subnet);
}

void NodalBase::remove_backdrop(GuiNodalBackdrop& backdrop, bool delete_objects)
{
    OfObject* object = object_of<NodalBaseBackdrop>(backdrop);
    // Without an object there is nothing registered or connected to undo, so the toolkit does the
    // whole removal.
    if (!object) return GuiNodal::remove_backdrop(backdrop, delete_objects);
    if (delete_objects) {
        // The item goes when the scene reports the removal.
        GuiNodal::set_selection(static_cast<GuiNodalNodeBase&>(backdrop));
        // delete_items is given only the view and works on its selection, which is why the
        // backdrop is made the selection just before. The selection that was there is lost.
        GuiItemActions::delete_items(*this);
        return;
    }
    // Only the item is removed on this path; its object stays in the scene. The view's connections
    // and the registration are dropped first, because the graph owns the item and it must not be
    // used after the base call.
    disconnect_all(*object);
    unregister_graph_node(backdrop);
    GuiNodal::remove_backdrop(backdrop, false);
}

void NodalBase::remove_note(GuiNodalNote& note, bool delete_objects)
{
    OfObject* object = object_of<NodalBaseNote>(note);
    if (!object) return GuiNodal::remove_note(note, delete_objects);
    if (delete_objects) {
        GuiNodal::set_selection(static_cast<GuiNodalNodeBase&>(note));
        GuiItemActions::delete_items(*this);
        // The note is still registered and connected at this point, so that the scene's notice of
        // the removal can find it.
        return;
    }
    disconnect_all(*object);
    unregister_graph_node(note);
    GuiNodal::remove_note(note, false);
}

void NodalBase::remove_subnet(GuiNodalSubnet& subnet, bool delete_objects)
{
    OfObject* object = object_of<NodalBaseSubnet>(subnet);
    if (!object) return GuiNodal::remove_subnet(subnet, delete_objects);
    if (delete_objects) {
        GuiNodal::set_selection(static_cast<GuiNodalNodeBase&>(subnet));
        GuiItemActions::delete_items(*this);
        return;
    }
    // This drops the view's connections to the object; the subnet's own listener is disconnected
    // by its destructor.
    disconnect_all(*object);
    unregister_graph_node(subnet);
    GuiNodal::remove_subnet(subnet, false);
}
