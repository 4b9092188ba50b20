/*
 * Keeps one group's rows in step with the attributes they show. set_attrs turns each vector of
 * attributes into a row through add_field, which also fills m_field_by_attr, the map the event
 * handlers use to find a row and the attribute's index in it. A handler updates the row at once,
 * asks the panel for a rebuild, or records work and marks the widget dirty. widget_update then
 * does the recorded work, status first and layout second. Rows are held by raw pointer in both
 * m_fields and the map, so the two must change together.
 */
#include "qd_editors/framework/ae_attr_group.h"

#include <algorithm>

#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrGroup, GuiWidget)

AEAttrGroup::AEAttrGroup(AEWidget& parent, const int& x, const int& y, const int& w, const int& h,
                         const bool& show_protect)
    : GuiWidget(parent, x, y, w, h), m_virtual_size(w, h), m_parent_widget(&parent), m_show_protect(show_protect)
{
}

AEAttrGroup::~AEAttrGroup() = default;

bool AEAttrGroup::is_issuing_command() const
{
    return m_parent_widget->is_issuing_command();
}

void AEAttrGroup::set_attrs(const CoreArray<CoreVector<OfAttr*>*>& rows)
{
    // The selection is the set of parent objects behind the rows, so an object with several
    // attributes here counts once. Null attributes and attributes without a parent add nothing.
    m_selection.remove_all();
    for (unsigned int r = 0; r < rows.get_count(); ++r) {
        const CoreVector<OfAttr*>& row = *rows[r];
        for (unsigned int i = 0; i < row.get_count(); ++i)
            if (row[i] && row[i]->get_parent_object()) m_selection.add(row[i]->get_parent_object());
    }
    // While this is set, rebuild_layout returns at once, so a layout triggered by a row being
    // filled cannot run over a half-built list.
    m_setting_attrs = true;
    // The old rows go first, then every pointer to them: an entry left in the map would route a
    // later event to a destroyed row.
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) m_fields[i]->destroy();
    m_fields.remove_all();
    m_field_by_attr.clear();
    for (unsigned int r = 0; r < rows.get_count(); ++r) {
        add_field(*rows[r]);
    }
    m_setting_attrs = false;
    // These widths were measured for the old rows. set_max_widths brings the new ones and also
    // shows the rows, which add_field leaves hidden.
    m_max_label_width = 0;
    m_max_modifier_width = 0;
    rebuild_layout(0);
}

AEAttrField* AEAttrGroup::add_field(const CoreVector<OfAttr*>& row)
{
    // Owned by the widget tree, which frees it.
    AEAttrField* field = new AEAttrField(*this, m_fields.get_count(), get_x(), get_y(), get_width());
    // The count was read before this add, so the index given to the field equals its position in
    // m_fields.
    m_fields.add(field);
    field->hide();
    field->set_attrs(row);
    field->show_protect(m_show_protect);
    field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // emplace keeps an existing entry, so an attribute listed twice stays tied to the row and
    // index it had first.
    for (unsigned int i = 0; i < row.get_count(); ++i) m_field_by_attr.emplace(row[i], HashData{field, i});
    return field;
}

void AEAttrGroup::set_max_widths(const unsigned int& label_width, const unsigned int& modifier_width)
{
    m_max_label_width = label_width;
    m_max_modifier_width = modifier_width;
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) {
        AEAttrField& field = *m_fields[i];
        if (!field.is_bottom_layout()) {
            // Shifting by the missing label width lines up the widgets of all side-by-side rows:
            // with a common width of 120, a label 80 wide gets an offset of 40.
            field.set_widget_x_offset(label_width - unsigned(field.get_label_size().x));
            field.update_layout();
        }
        field.set_max_modifier_width(modifier_width);
        field.redraw();
        field.update_layout();
        field.update_display();
        if (!field.is_hidden_by_filter()) field.show();
    }
}

AEAttrField* AEAttrGroup::get_next_field(AEAttrField* field, const bool& backwards) const
{
    const unsigned int n = m_fields.get_count();
    // No current field means entering the group: the first row going forwards, the last going
    // backwards, null when the group is empty.
    if (!field) return n ? m_fields[backwards ? n - 1 : 0] : nullptr;
    const unsigned int i = m_fields.find(field);
    if (i == CoreVector<AEAttrField*>::npos) return nullptr;
    if (backwards) return i > 0 ? m_fields[i - 1] : nullptr;
    return i + 1 < n ? m_fields[i + 1] : nullptr;
}

void AEAttrGroup::on_context_changed(OfContext* context)
{
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) m_fields[i]->on_context_changed(context);
}

void AEAttrGroup::disconnect_all_children()
{
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) m_fields[i]->disconnect_all();
}

void AEAttrGroup::drop_object_attrs(const OfObject& object)
{
    CoreSet<const OfObject*> objects;
    objects.add(&object);
    drop_objects_attrs(objects);
}

// Works in three passes: the map, the rows, then the object sets. It reads the parent object of
// each attribute, so it has to run while the attributes still exist.
void AEAttrGroup::drop_objects_attrs(const CoreSet<const OfObject*>& objects)
{
    for (auto it = m_field_by_attr.begin(); it != m_field_by_attr.end();) {
        // erase returns the next iterator, so the loop advances by hand only when nothing was
        // erased.
        if (objects.contains(it->first->get_parent_object())) it = m_field_by_attr.erase(it);
        else ++it;
    }
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) {
        AEAttrField& field = *m_fields[i];
        CoreVector<OfAttr*> kept;
        bool dropped = false;
        for (unsigned int a = 0; a < field.get_attrs().get_count(); ++a) {
            OfAttr* attr = field.get_attrs()[a];
            if (objects.contains(attr->get_parent_object())) dropped = true;
            else kept.add(attr);
        }
        // Rows that lost nothing are left alone. A row that lost everything stays in m_fields
        // without attributes, so the positions of the other rows hold.
        if (dropped) {
            field.clear_attrs();
            field.clear_attrs_subsets();
            if (kept.get_count()) field.set_attrs(kept);
        }
    }
    for (const OfObject* object : objects) {
        m_selection.remove(const_cast<OfObject*>(object));
        m_status_pending.remove(const_cast<OfObject*>(object));
    }
}

void AEAttrGroup::on_object_attr_change(OfObject& object, const CoreString&, void*)
{
    OfAttr* a = object.get_changing_attr();
    if (!a) return;
    const OfAttrEvent& e = a->get_event_info();
    const int32_t t = e.m_type;
    const auto found = m_field_by_attr.find(a);
    AEWidget& panel = *m_parent_widget;
    // A row does not get back a change it requested itself, unless the event is flagged as coming
    // from the source. Such an event goes on to the test after the switch, as does one for an
    // attribute with no row here.
    if (found != m_field_by_attr.end() &&
        (e.m_requester != found->second.field || (e.m_flags & OfAttrEvent::EVENT_FLAG_FROM_SOURCE))) {
        AEAttrField& row = *found->second.field;
        const unsigned int index = found->second.index;
        switch (t) {
        case OfAttrEvent::TYPE_SET_VALUE:
        case OfAttrEvent::TYPE_TEXTURE:
        case OfAttrEvent::TYPE_ANIMATE:
        case OfAttrEvent::TYPE_LOCK:
            // A promoted attribute asks for a panel rebuild as well; the row is still updated
            // below.
            if (a->is_promoted()) panel.ask_rebuild();
            if ((e.m_flags & (OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_REFERENCES)) ||
                t == OfAttrEvent::TYPE_LOCK)
                row.on_attr_disable_update(*a);
            else
                row.on_attr_value_update(*a, index);
            break;
        case OfAttrEvent::TYPE_LOCALIZE:
        case OfAttrEvent::TYPE_OVERRIDEN:
        case OfAttrEvent::TYPE_READ_ONLY:
            row.on_attr_read_only_update();
            // The new state may alter row sizes, so the whole group is laid out from row 0 at the
            // next widget_update.
            m_layout_start = 0;
            m_layout_asked = true;
            set_is_dirty(true);
            break;
        case OfAttrEvent::TYPE_PRESET:
            panel.reset();
            break;
        case OfAttrEvent::TYPE_HIDDEN:
        case OfAttrEvent::TYPE_PROMOTED:
            panel.ask_rebuild();
            break;
        case OfAttrEvent::TYPE_ADD_VALUE:
        case OfAttrEvent::TYPE_REMOVE_VALUE:
        case OfAttrEvent::TYPE_PERMUTE_VALUE:
        case OfAttrEvent::TYPE_REMOVE_ALL:
        case OfAttrEvent::TYPE_SET_COUNT: {
            const OfAttr::Type type = a->get_type();
            // Object, reference, curve and string rows refresh in place, but a promoted object or
            // reference rebuilds the panel. Numbers rebuild it on a set count and ignore the other
            // list events; the remaining types ignore them all.
            if (type == OfAttr::TYPE_OBJECT || type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_CURVE ||
                type == OfAttr::TYPE_STRING) {
                if (a->is_promoted() && (type == OfAttr::TYPE_OBJECT || type == OfAttr::TYPE_REFERENCE))
                    panel.ask_rebuild();
                else
                    row.on_attr_value_update(*a, index);
            } else if ((type == OfAttr::TYPE_LONG || type == OfAttr::TYPE_DOUBLE) &&
                       t == OfAttrEvent::TYPE_SET_COUNT) {
                panel.ask_rebuild();
            }
            break;
        }
        default:
            break;
        }
        return;
    }
    // An attribute without a row can still matter: a change of its hidden or promoted state may
    // call for a row, which the panel's rebuild has to decide.
    if (t == OfAttrEvent::TYPE_HIDDEN || t == OfAttrEvent::TYPE_PROMOTED ||
        (a->is_promoted() && (t == OfAttrEvent::TYPE_SET_VALUE || t == OfAttrEvent::TYPE_ADD_VALUE ||
                              t == OfAttrEvent::TYPE_REMOVE_VALUE)))
        panel.ask_rebuild();
}

// Has no requester test, unlike on_object_attr_change, so the row that made the change is
// refreshed too.
void AEAttrGroup::on_object_attr_validated(OfObject& object, const CoreString&, void*)
{
    OfAttr* a = object.get_changing_attr();
    if (!a) return;
    const auto found = m_field_by_attr.find(a);
    if (found != m_field_by_attr.end()) found->second.field->on_attr_value_update(*a, found->second.index);
}

void AEAttrGroup::on_object_attr_localize(OfObject& object, const CoreString&, void*)
{
    OfAttr* a = object.get_changing_attr();
    if (!a) return;
    const auto found = m_field_by_attr.find(a);
    if (found == m_field_by_attr.end() || a->get_event_info().m_requester == found->second.field) return;
    found->second.field->on_attr_read_only_update();
    m_layout_start = 0;
    m_layout_asked = true;
    set_is_dirty(true);
}

void AEAttrGroup::on_object_localize(OfObject& object, const CoreString& event, void*)
{
    OfObject* replacement = nullptr;
    if (event == "EVT_ID_OF_OBJECT_LOCALIZE") replacement = object.get_localization();
    else if (event == "EVT_ID_OF_OBJECT_UNLOCALIZE") replacement = object.get_source();
    const CoreSet<OfItem*>& selection = m_parent_widget->get_selection();
    CoreVector<OfItem*> items;
    for (uint32_t i = 0; i < selection.get_count(); ++i) {
        OfItem* item = selection[i];
        // The object's place in the selection goes to its localization or its source. With no
        // replacement, which includes any other event name, the object simply leaves the
        // selection.
        if (item == &object) item = replacement;
        if (item) items.add(item);
    }
    m_parent_widget->set_selection(items);
}

void AEAttrGroup::on_object_protect(OfObject& object, const CoreString&, void*)
{
    for (unsigned int i = 0; i < m_fields.get_count(); ++i) m_fields[i]->on_object_protect_update(object);
}

void AEAttrGroup::ask_refresh_object_status(OfObject& object)
{
    m_status_pending.add(&object);
    set_is_dirty(true);
}

// One walk over the map serves all pending objects. A row is updated once for each of its mapped
// attributes that belongs to one of them.
void AEAttrGroup::do_objects_status_change()
{
    for (const auto& [attr, data] : m_field_by_attr)
        if (m_status_pending.contains(attr->get_parent_object())) data.field->on_attr_read_only_update();
    m_status_pending.remove_all();
}

void AEAttrGroup::ask_rebuild_layout(const unsigned int& start)
{
    // Keeps the lowest row asked for: requests for 5 and then 2 give one layout from 2.
    m_layout_start = std::min(m_layout_start, start);
    m_layout_asked = true;
    set_is_dirty(true);
}

void AEAttrGroup::widget_update()
{
    if (!m_status_pending.is_empty()) do_objects_status_change();
    if (m_layout_asked) {
        // Cleared before the layout, so a request made while it runs survives to the next update.
        // Its start is overwritten below, and the test for 0xFFFFFFFF then makes it a full layout.
        m_layout_asked = false;
        if (m_layout_start == 0xFFFFFFFFu) m_layout_start = 0;
        rebuild_layout(m_layout_start);
        m_layout_start = 0xFFFFFFFFu;
    }
}

namespace {

bool has_actions(const AEAttrField& field)
{
    const OfAttr* attr = field.get_attr();
    return attr && attr->has_actions();
}

}  // namespace

void AEAttrGroup::rebuild_layout(const unsigned int& start)
{
    if (m_setting_attrs) return;
    const int ym = int(AEAttrField::get_y_margin());
    const unsigned int n = m_fields.get_count();
    int y = get_y();
    // Starts below the nearest visible row before start, passing over filtered ones, or at the
    // group's top if there is none.
    for (unsigned int k = std::min(start, n); k-- > 0;) {
        if (!m_fields[k]->is_hidden_by_filter()) {
            y = m_fields[k]->get_y() + m_fields[k]->get_height() + ym;
            break;
        }
    }
    // Runs of action rows: each row's position in its run and the run's length.
    const int32_t policy = m_parent_widget->get_group_action_button_policy();
    std::vector<int> position(n, -1), length(n, 0);
    if (policy != 0) {
        std::vector<unsigned int> run;
        auto close = [&]() {
            for (size_t p = 0; p < run.size(); ++p) {
                position[run[p]] = int(p);
                length[run[p]] = int(run.size());
                m_fields[run[p]]->set_range_in_row(RUzuzVec2<int>(int(p), int(run.size())));
            }
            run.clear();
        };
        for (unsigned int k = start; k < n; ++k) {
            // A filtered action row neither joins a run nor ends it. Policy 1 ends a run at each
            // plain row, so action, action, plain, action gives runs of 2 and 1; any other
            // non-zero policy gathers all three in one run.
            if (has_actions(*m_fields[k])) {
                if (!m_fields[k]->is_hidden_by_filter()) run.push_back(k);
            } else if (policy == 1) {
                close();
            }
        }
        close();
    }
    const int gx = get_x(), gw = get_width();
    int run_x = gx, run_y = y, run_w = gw;
    for (unsigned int k = start; k < n; ++k) {
        AEAttrField& field = *m_fields[k];
        const int h = std::max(field.get_height(), field.get_label_size().y + 2);
        if (position[k] == 0) {
            // With a width of 300 and 3 buttons, each is (300 - 6 + 2) / 3 = 98 wide; with two
            // gaps of 2 they fill 298.
            const int count = length[k];
            // A narrow group still gets buttons one pixel wide.
            run_w = std::max(1, (gw - 2 * count + 2) / count);
            run_y = y;
            field.set_size(gx, run_y, run_w, h);
            run_x = gx + run_w + 2;
            // The first button moves y below the whole run. Later buttons reuse run_y and leave y
            // alone.
            y = field.get_y() + field.get_height() + ym;
        } else if (position[k] > 0) {
            // Buttons past the group's right edge stay inside it.
            run_x = std::min(run_x, gx + std::max(0, gw - run_w));
            field.set_size(run_x, run_y, run_w, h);
            run_x = field.get_x() + run_w + 2;
        } else {
            field.set_size(gx, y, gw, h);
            // A filtered row is given a place but takes up no height, so the next row lands on the
            // same y.
            if (!field.is_hidden_by_filter()) y = field.get_y() + field.get_height() + ym;
        }
        if (!field.is_bottom_layout()) {
            field.set_widget_x_offset(m_max_label_width - unsigned(field.get_label_size().x));
            field.update_layout();
        }
    }
    // The height includes the margin after the last visible row.
    m_virtual_size = RUzuzVec2<int>(gw, n ? y - get_y() : 0);
    raise_event("EVT_ID_AE_LAYOUT_CHANGED");
    redraw();
}

void AEAttrGroup::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const GuiColorScheme::Group group = is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED;
    const RUzuzVec3<unsigned char>& c = get_color(group, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), c.x, c.y, c.z);
}
