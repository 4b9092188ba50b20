// The image view's AOV lists: the channel groups the displayed image holds,
// the channels of the selected group, the visual hint, the channel keys,
// and which of the image's channels the display samples.

#include <cstdint>
#include <cstdlib>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"

namespace {
// List items carry small integers in their data pointer, which must not be dereferenced. Index 0
// is stored as a null pointer, so null data reads back as 0, while -1 survives the round trip and
// marks "All" or "Automatic".
void* as_data(const intptr_t& value) { return reinterpret_cast<void*>(value); }
intptr_t from_data(void* data) { return reinterpret_cast<intptr_t>(data); }

// Null for an empty handle. The result is a bare pointer into the image, so callers keep the
// handle in a local for as long as they use the map.
const ImageMap* map_of(const ImageHandle& image) { return image.is_empty() ? nullptr : image->get_map(); }

bool has_colour_buffer(const ImageMap& map)
{
    return map.get_red_channel() || map.get_green_channel() || map.get_blue_channel() || map.get_alpha_channel();
}

// Whether the map holds a channel of exactly that (lower-case) name.
bool has_channel_named(const ImageMap& map, const CoreString& name)
{
    const CoreVector<ImageMapChannel*>& channels = map.get_channels();
    for (unsigned i = 0; i < channels.get_count(); ++i)
        if (channels[i] && channels[i]->get_name() == name) return true;
    return false;
}

// Selects (with its event) the list's item holding the group's index.
void select_group_data(GuiListButton& list, const short& group)
{
    // The first match wins; when no item holds the group, the selection is left alone and no event
    // is raised.
    for (unsigned i = 0; i < list.get_item_count(); ++i)
        if (short(from_data(list.get_item_data(i))) == group) {
            list.select_item_index(int(i));
            return;
        }
}
} // namespace

// Id 0 means the live canvas; another id is looked up in the application's history. The handle may
// be empty, which map_of turns into a null map.
ImageHandle ImageView::get_displayed_image() const
{
    if (m_shown_history_id != 0) {
        GuiImageHistory* history = get_application().get_image_history();
        return history ? history->get_image_handle(unsigned(m_shown_history_id)) : ImageHandle::get_empty_handle();
    }
    return m_canvas;
}

// Read from the item's data and not from its position, because the order of the list depends on
// which groups the displayed image holds. A negative value stands for "All".
short ImageView::selected_group() const { return short(from_data(m_channel_group_list->get_selected_item_data())); }

// A group counts as used as soon as the image holds one of its channels. With three groups and
// only group 1 present the result is {false, true, false, true}. Without an image the flags are
// all false, but the vector still has its full size, so callers can index it.
void ImageView::compute_used_groups(std::vector<bool>& used) const
{
    const OfChannelManager& channels = get_application().get_channel_manager();
    const unsigned count = channels.get_layer_count();
    used.assign(count + 1, false);
    const ImageHandle image = get_displayed_image();
    const ImageMap* map = map_of(image);
    if (!map) return;
    bool any = false;
    for (unsigned b = 0; b < count; ++b) {
        const short group = short(b);
        // The RGBA group is tested through the map's four dedicated channel pointers; the other
        // groups are searched by their lower-case channel names.
        if (group == OfChannelManager::GROUP_INDEX_RGBA) {
            used[b] = has_colour_buffer(*map);
        } else {
            CoreVector<CoreString> names;
            channels.get_channel_names(group, names);
            for (unsigned i = 0; i < names.get_count() && !used[b]; ++i)
                used[b] = has_channel_named(*map, names[i].get_lower_case());
        }
        any = any || used[b];
    }
    used[count] = any;
}

void ImageView::fill_group_list()
{
    GuiListButton& list = *m_channel_group_list;
    // Must be read before remove_all, since the selection lives in the items that are about to go.
    const short remembered = selected_group();
    const OfChannelManager& channels = get_application().get_channel_manager();
    const unsigned count = channels.get_layer_count();
    std::vector<bool> used;
    compute_used_groups(used);
    list.remove_all();
    for (unsigned b = 0; b < count; ++b)
        if (used[b])
            list.add_hinted_item(channels.get_layer_name(short(b)), true, short(b) == remembered, nullptr,
                                 as_data(intptr_t(b)));
    // Counted before "All" is added, so this is the number of used groups alone.
    m_used_group_count = int(list.get_item_count());
    list.add_item("All", remembered == OfChannelManager::GROUP_INDEX_ALL, nullptr,
                  as_data(OfChannelManager::GROUP_INDEX_ALL));
    list.add_separator(CoreString());
    GuiListButtonItem* unused = list.add_submenu("Unused");
    if (list.get_item_count() == count + 1) return;  // every group is used
    // Unused groups carry the same index data as used ones, so selecting one works the same way.
    for (unsigned b = 0; b < count; ++b)
        if (!used[b])
            list.add_hinted_item(channels.get_layer_name(short(b)), false, short(b) == remembered, nullptr,
                                 as_data(intptr_t(b)), unused);
}

// Builds one of two layouts, which the handlers below have to tell apart. With "All" groups the
// list holds the manager's channels from position 0; with one group it starts with an "All" item,
// and the channels follow from position 1. selected_channel is an index into the manager's
// channels, not a list position, and -1 stands for the whole group.
void ImageView::fill_channel_list(short selected_channel)
{
    GuiListButton& list = *m_channel_list;
    list.remove_all();
    const OfChannelManager& channels = get_application().get_channel_manager();
    const short group = selected_group();
    if (group < 0) {
        for (unsigned c = 0; c < channels.get_channel_count(); ++c)
            list.add_item(channels.get_channel_name(short(c)), short(c) == selected_channel, nullptr,
                          as_data(intptr_t(c)));
        return;
    }
    list.add_item("All", selected_channel == -1, nullptr, as_data(-1));
    const short* indices = channels.get_channel_indices(group);
    const unsigned count = channels.get_channel_count(group);
    // At most four channels are listed, the same limit update_displayed_channels puts on the
    // display. Without an index array only "All" remains.
    for (unsigned slot = 0; indices && slot < count && slot < 4; ++slot) {
        const short index = indices[slot];
        if (index < 0) continue;
        // Listed by their names within the group.
        CoreString name = channels.get_channel_name(index);
        // In a group "normal" the channel "normal.x" is listed as "x". A name without the prefix,
        // or with nothing after it, is shown whole.
        const CoreString prefix = channels.get_layer_name(group) + ".";
        if (name.get_length() > prefix.get_length() && name.begins_with(prefix))
            name = name.sub_string(prefix.get_length());
        list.add_item(name, index == selected_channel, nullptr, as_data(index));
    }
}

// Each item's data is its mode number, which on_visual_hint_selected passes on; -1 on "Automatic"
// means the mode comes from the channel manager. When there are no mode names the list stays
// empty, without even "Automatic".
void ImageView::fill_visual_hint_list(const CoreString& selected_name)
{
    GuiListButton& list = *m_visual_hint_list;
    list.remove_all();
    CoreVector<CoreString> names;
    OfChannelManager::get_aov_visual_hint_mode_names(names);
    if (names.get_count() == 0) return;
    list.add_item("Automatic", true, nullptr, as_data(-1));
    for (unsigned i = 0; i < names.get_count(); ++i)
        list.add_item(names[i], names[i] == selected_name, nullptr, as_data(intptr_t(i)));
}

void ImageView::set_visual_hint(const unsigned& mode)
{
    m_gl_widget->set_visual_hint(mode);
    if (mode == unsigned(OfChannelManager::VISUAL_HINT_MODE_COLOR)) m_view_transform_list->enable();
    else m_view_transform_list->disable();
}

// Works out the group from the selected channel's label first: with "All" groups, "diffuse.red"
// leads to the group "diffuse". A label that names no group, such as the short names of a group's
// list, falls back to the selected group.
void ImageView::update_displayed_channels()
{
    const OfChannelManager& channels = get_application().get_channel_manager();
    const CoreString label = m_channel_list->get_selected_item_index() >= 0
                                 ? m_channel_list->get_selected_item_label()
                                 : CoreString();
    const short named = channels.get_layer_index(CoreString::before_first(label, '.'));
    m_channel_group = named != OfChannelManager::INVALID_INDEX ? named : selected_group();
    ImageViewGlWidget& display = *m_gl_widget;
    const ImageHandle uploaded = display.get_uploaded_image();
    // Without an uploaded image the display's channel indices stay as they were, though
    // m_channel_group is already updated and the snapshot is still refreshed.
    if (!uploaded.is_empty()) {
        if (m_channel_group == OfChannelManager::GROUP_INDEX_RGBA) {
            // The RGBA group needs no channel indices, so the count is 0; it is also the one group
            // shown with the plates.
            display.m_channel_count = 0;
            display.set_show_plates(true);
        } else {
            unsigned count = channels.get_channel_count(m_channel_group);
            if (count > 4) count = 4;
            const short* indices = channels.get_channel_indices(m_channel_group);
            const ImageMap* map = map_of(uploaded);
            display.m_channel_count = count;
            for (unsigned i = 0; i < count; ++i) {
                // A channel the image lacks has no index: its plane stays empty.
                const unsigned index = map && indices ? map->get_channel_index_by_name(channels.get_channel_name(indices[i]))
                                                      : ImageMap::NO_INDEX;
                display.m_channel_indices[i] = index;
            }
            display.set_show_plates(false);
        }
    }
    // The render threads read the channel list through this copy.
    display.refresh_region_snapshot();
}

void ImageView::on_group_list_shown(GuiListButton&, const CoreString&, void*) { fill_group_list(); }

// The order matters: the channel list is refilled first, because update_displayed_channels reads
// the label selected in it.
void ImageView::on_group_selected(GuiListButton& list, const CoreString&, void*)
{
    fill_channel_list(-1);
    // Displayed channel 4 stands for the whole group, and 0 to 3 for a single one.
    m_gl_widget->set_displayed_channel(list.get_selected_item_index() < 0 ? 0 : 4);
    m_gl_widget->get_hi_buffer().m_dirty = true;
    m_gl_widget->get_lo_buffer().m_dirty = true;
    update_displayed_channels();
    const short group = selected_group();
    // A mode picked by hand survives a change of group; only "Automatic" follows the new group.
    // "All" has no mode of its own, so the current one stays.
    if (from_data(m_visual_hint_list->get_selected_item_data()) == -1 && group >= 0)
        set_visual_hint(unsigned(get_application().get_channel_manager().get_visual_hint_mode(group)));
    redraw();
}

// Refreshes the hints as the list opens, since the displayed image can change while the items stay
// the same. In a group's list, item 0 is "All": its hint is cleared first and set again at the end
// if a channel was found.
void ImageView::on_channel_list_shown(GuiListButton& list, const CoreString&, void*)
{
    const bool group_list = m_channel_group != OfChannelManager::GROUP_INDEX_ALL;
    unsigned first = 0;
    if (group_list && list.get_item_count() > 0) {
        list.set_item_hint(0, false);
        first = 1;
    }
    const ImageHandle image = get_displayed_image();
    const ImageMap* map = map_of(image);
    if (!map) return;
    const OfChannelManager& channels = get_application().get_channel_manager();
    bool any = false;
    for (unsigned i = first; i < list.get_item_count(); ++i) {
        // Items of a group show short names: the hint reads the full one.
        const intptr_t index = from_data(list.get_item_data(i));
        const CoreString name = index >= 0 ? channels.get_channel_name(short(index)) : list.get_item_name(i);
        bool hinted;
        // These four names are checked through the map's dedicated pointers, as in
        // compute_used_groups, and not by searching for the name.
        if (name == "rgba.red") hinted = map->get_red_channel() != nullptr;
        else if (name == "rgba.green") hinted = map->get_green_channel() != nullptr;
        else if (name == "rgba.blue") hinted = map->get_blue_channel() != nullptr;
        else if (name == "rgba.alpha") hinted = map->get_alpha_channel() != nullptr;
        else hinted = has_channel_named(*map, name.get_lower_case());
        list.set_item_hint(i, hinted);
        // An rgba channel counts here even when the image lacks it, so "All" of the RGBA group is
        // hinted whenever there is an image.
        any = any || hinted || name.begins_with("rgba.");
    }
    if (group_list && any && list.get_item_count() > 0) list.set_item_hint(0, true);
}

// Translates a list position into the display's channel number. In a group's list, position 2
// becomes channel 1, and "All" or no selection becomes 4.
void ImageView::on_channel_selected(GuiListButton& list, const CoreString&, void*)
{
    const int index = list.get_selected_item_index();
    const short group = selected_group();
    if (group >= 0) {
        m_gl_widget->set_displayed_channel(index > 0 ? index - 1 : 4);
    } else if (index >= 0) {
        const OfChannelManager& channels = get_application().get_channel_manager();
        const CoreString label = list.get_selected_item_label();
        const CoreString group_name = CoreString::before_first(label, '.');
        // With "All" groups the chosen channel may belong to another group. The display's channels
        // are switched to that group first, because the number set below is a position within it.
        if (!(channels.get_layer_name(m_channel_group) == group_name)) update_displayed_channels();
        // The first four positions are used directly as channel numbers. Further down,
        // channel_exists gives the channel's position within its group, and a channel it does not
        // find shows the whole group.
        if (index > 3) {
            const short position = channels.channel_exists(group_name, label);
            m_gl_widget->set_displayed_channel(position == OfChannelManager::INVALID_INDEX ? 4 : position);
        } else {
            m_gl_widget->set_displayed_channel(index);
        }
    }
    redraw();
}

void ImageView::on_visual_hint_selected(GuiListButton& list, const CoreString&, void*)
{
    if (!m_gl_widget) return;
    const intptr_t data = from_data(list.get_selected_item_data());
    // "Automatic" takes the mode of the selected group; with "All" selected there is none to take,
    // and the current mode stays.
    if (data == -1) {
        const short group = selected_group();
        if (group >= 0) set_visual_hint(unsigned(get_application().get_channel_manager().get_visual_hint_mode(group)));
    } else {
        set_visual_hint(unsigned(data));
    }
    redraw();
}

// Sorts the manager's events into three cases: a removed group is handled later by a timer, an
// added or renamed one rebuilds the group list, and other changes matter only to the channel list
// of the selected group.
void ImageView::on_channel_manager_change(OfChannelManager& manager, const CoreString&, void*)
{
    const OfChannelManager::ChannelEventInfo* info = manager.get_last_event_info();
    if (!info) return;
    const uint32_t list_bits = OfChannelManager::CHANNEL_EVENT_LAYER_REMOVED |
                               OfChannelManager::CHANNEL_EVENT_LAYER_ADDED |
                               OfChannelManager::CHANNEL_EVENT_LAYER_RENAMED;
    const short current = selected_group();
    if (info->type & OfChannelManager::CHANNEL_EVENT_LAYER_REMOVED) {
        // The group is still listed by the manager while this runs.
        m_removal_position = m_channel_group_list->get_selected_item_index();
        m_removal_current = current;
        m_removal_index = info->second_index;
        m_removal_type = info->type;
        get_application().add_timer(0, &ImageView::group_removal_timer, this, false);
        return;
    }
    if (info->type & list_bits) {
        fill_group_list();
        // fill_group_list has already marked this group as selected. Selecting it again raises the
        // event, so that the work tied to a group selection runs as well.
        select_group_data(*m_channel_group_list, current);
    } else {
        // The change concerns a group that is not selected, so the channel list is still right and
        // a redraw is enough.
        if (current != info->layer_index) {
            redraw();
            return;
        }
        const int channel = m_channel_list->get_selected_item_index();
        // The selected channel is carried over by its index in the manager, so it keeps its
        // selection even if its position in the list changes.
        fill_channel_list(channel >= 0 ? short(from_data(m_channel_list->get_selected_item_data())) : short(-1));
    }
    if (from_data(m_visual_hint_list->get_selected_item_data()) == -1 &&
        (info->type & OfChannelManager::CHANNEL_EVENT_VISUAL_HINT_CHANGED) && selected_group() >= 0)
        set_visual_hint(unsigned(manager.get_visual_hint_mode(selected_group())));
    redraw();
}

void ImageView::group_removal_timer(void* view) { static_cast<ImageView*>(view)->apply_group_removal(); }

// Runs once the manager has dropped the group, using the values saved by
// on_channel_manager_change. With group 5 selected, removing group 3 selects 4, removing 7 selects
// 5 again, and removing 5 keeps the list position and shows whatever now stands there.
void ImageView::apply_group_removal()
{
    const short current = m_removal_current;
    // This reselects by the old index, which names a different group if a lower one was removed;
    // the cases below put that right.
    fill_group_list();
    if (m_removal_index < current) {
        // The same group, one index lower now.
        select_group_data(*m_channel_group_list, short(current - 1));
    } else if (m_removal_index == current) {
        // The group shown went: the position stays.
        m_channel_group_list->set_selected_item_by_index(m_removal_position);
        // The group at this position is a new one, so its channels are listed from scratch, with
        // "All" selected, before the display reads them.
        fill_channel_list(-1);
        update_displayed_channels();
    } else {
        select_group_data(*m_channel_group_list, current);
    }
    const OfChannelManager& manager = get_application().get_channel_manager();
    // Uses the type saved with the removal, because the manager's last event may be a later one by
    // the time the timer runs.
    if (from_data(m_visual_hint_list->get_selected_item_data()) == -1 &&
        (m_removal_type & OfChannelManager::CHANNEL_EVENT_VISUAL_HINT_CHANGED) && selected_group() >= 0)
        set_visual_hint(unsigned(manager.get_visual_hint_mode(selected_group())));
    redraw();
}

// Reads the channel number from the shortcut's own text, so one routine serves the channel keys.
// In a group's list, key 1 selects position 1, the first channel, and key 5 selects "All"; with
// "All" groups, key 1 selects position 0 and key 5 does nothing.
void ImageView::on_display_channel_action(GuiWidget&, const GuiAction& action, void* data)
{
    ImageView& view = *static_cast<ImageView*>(data);
    GuiListButton& list = *view.m_channel_list;
    const int n = std::atoi(action.get_shortcut().get_data());
    // The "All" group lists the channels themselves; a group list starts
    // with its own "All".
    const bool all = view.selected_group() < 0;
    // In a group of three channels the list has four items, so key 3 selects the last channel and
    // key 4 is ignored.
    if (n < int(list.get_item_count()) && n < 5) list.select_item_index(all ? n - 1 : n);
    else if (n == 5 && !all) list.select_item_index(0);
}
