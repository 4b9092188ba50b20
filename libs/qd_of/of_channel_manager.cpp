// The AOV channel manager: layers, channels, their enumerations, change
// events and batches, the factory layers with the AOV configuration file,
// and the layers a project carries in its preferences.
#include "qd_of/of_channel_manager.h"

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

// Keeps a list of named layers, each with four slots holding indices into one shared channel list,
// so layers can share a channel and a slot is empty at -1. Names and positions are mirrored into
// three enumerations, which have to be updated together with the lists because their values are
// list positions. Adding, removing and ordering layers go through raise_change, which either tells
// listeners at once or queues the change until end_batch. Listeners run in the middle of these
// calls and may edit the lists, so code that continues after a change looks the layer up again.
// Layers come from the constructor's factory set, from add_layer, from a list of channel names, or
// from a stored project group.
const short OfChannelManager::CHANNEL_NONE = -1;
// Differs from -1 so that a failed lookup cannot be mistaken for the "all" group or for an empty
// slot, which both use -1.
const short OfChannelManager::INVALID_INDEX = -2;
const short OfChannelManager::GROUP_INDEX_ALL = -1;
const short OfChannelManager::GROUP_INDEX_RGBA = 0;
const short OfChannelManager::GROUP_INDEX_RGB = 1;
const short OfChannelManager::GROUP_INDEX_RED = 2;
const short OfChannelManager::GROUP_INDEX_GREEN = 3;
const short OfChannelManager::GROUP_INDEX_BLUE = 4;
const short OfChannelManager::GROUP_INDEX_ALPHA = 5;

namespace {

// One event name serves all kinds of change; a handler calls get_last_event_info to learn which
// layer changed and how.
const char* const s_change_event = "EVT_ID_CHANNELMANAGER_GROUP_CHANGE";
// Indices are shorts; -1 and -2 are taken.
const unsigned int s_max_count = 32767;

// 0, 1, ..., s_max_count - 1: the "all" indices for any channel count, at
// one address for the whole process.
const short* all_indices()
{
    // Built on the first call and not modified afterwards, so the returned pointer stays valid
    // until the process shuts down. The last value is 32766, the highest index a channel can get
    // under s_max_count.
    static const std::vector<short> indices = [] {
        std::vector<short> v(s_max_count);
        for (unsigned int i = 0; i < s_max_count; ++i) v[i] = static_cast<short>(i);
        return v;
    }();
    return indices.data();
}

// Stands in for the slots of an unknown layer: four entries of -1, so a caller that reads four
// slots without checking finds them empty.
const short* no_indices()
{
    static const short none[4] = {-1, -1, -1, -1};
    return none;
}

// Reading layer blocks: values of the wrong kind give the default, silently.
bool has_number(const ParserEntry* entry)
{
    // Only the first value is examined, and a boolean is accepted as a number. The has_value test
    // comes first so that value 0 is not queried on an empty entry.
    return entry && entry->has_value() && (entry->is_value_double(0) || entry->is_value_bool(0));
}

int read_int(const ParserGroup& group, const char* key, const int& fallback)
{
    const ParserEntry* entry = group.get_entry(key);
    return has_number(entry) ? entry->get_int(0) : fallback;
}

// Gives null both for a missing key and for a first value that is not a string, so callers cannot
// tell the two apart from the result.
const ParserEntry* string_entry(const ParserGroup& group, const char* key)
{
    const ParserEntry* entry = group.get_entry(key);
    return entry && entry->has_value() && entry->is_value_string(0) ? entry : nullptr;
}

// Collects the settings of one layer before add_layer is called. The blending, filtering and
// visual hint modes have no initial value and must be set by the reader, because the two readers
// use different defaults; the other fields are usable as they stand.
struct LayerBlock {
    CoreVector<CoreString> suffixes;
    int blending;
    int filtering;
    int visual_hint;
    CoreString description;
    char separator = 0;
    int bit_depth = 4;
    int bit_type = 2;
};

void read_channels(const ParserGroup& group, LayerBlock& block)
{
    // The first value decides: if it is not a string, the whole entry is ignored. Later values
    // that are not strings are skipped without leaving a gap, so "r", 5, "b" gives two suffixes,
    // "r" and "b". Reading stops at four, the number of slots in a layer.
    const ParserEntry* entry = string_entry(group, "channels");
    if (!entry) return;
    for (unsigned int i = 0; i < entry->get_value_count() && block.suffixes.get_count() < 4; ++i)
        if (entry->is_value_string(i)) block.suffixes.add(entry->get_string(i));
}

void read_bit_format(const ParserGroup& group, LayerBlock& block)
{
    // Depth and type are taken as a pair or not at all. A block with a bit_depth of 2 and no
    // bit_type keeps the defaults 4 and 2, rather than mixing a given depth with a default type.
    if (!has_number(group.get_entry("bit_depth")) || !has_number(group.get_entry("bit_type"))) return;
    block.bit_depth = read_int(group, "bit_depth", 4);
    block.bit_type = read_int(group, "bit_type", 2);
}

// Copies value into field and sets bit in type when they differ.
template <class Field, class Value>
void copy_if_changed(Field& field, const Value& value, uint32_t& type, const uint32_t& bit)
{
    if (field == value) return;
    field = value;
    type |= bit;
}

// Reduces a separator text to its first character: "__" gives '_', while a null entry or an empty
// text gives 0, which stands for no separator.
char first_char(const ParserEntry* entry)
{
    if (!entry) return 0;
    const CoreString& text = entry->get_string(0);
    return text.is_empty() ? 0 : text.get_data()[0];
}

} // namespace

// The order matters: init_factory_layers ends up in add_layer, which writes to the enumerations
// and, through raise_change, reads m_batching. The enumerations must exist and the flag must be
// set before it is called.
OfChannelManager::OfChannelManager(OfApp& app) : m_application(app)
{
    OfObjectFactory& factory = app.get_factory();
    m_aovs = factory.add_enum("aov_groups", 0xFFFFFFFFu);
    m_groups = factory.add_enum("channel_groups", 0xFFFFFFFFu);
    m_custom = factory.add_enum("custom_channels", 0xFFFFFFFFu);
    m_groups->add_value(GROUP_NAME_ALL, GROUP_INDEX_ALL);
    m_batching = false;
    init_factory_layers();
}

OfChannelManager::~OfChannelManager() = default;

// ---- Changes ------------------------------------------------------------------------------

void OfChannelManager::raise_change(const ChannelEventInfo& info)
{
    if (m_batching) add_batch_event(info);
    else dispatch(info);
}

void OfChannelManager::dispatch(const ChannelEventInfo& info)
{
    // The stack holds a pointer, not a copy, so info has to outlive the raise_event call. Being a
    // stack, it also copes with a handler that causes another change: the inner change is on top
    // while its handlers run, and the outer one is visible again afterwards.
    m_dispatching.push_back(&info);
    raise_event(s_change_event);
    m_dispatching.pop_back();
}

// Has a result only while a change is being dispatched, and then it is the innermost one. Handlers
// must copy what they want to keep, since the pointed-to info belongs to the code that raised the
// change.
const OfChannelManager::ChannelEventInfo* OfChannelManager::get_last_event_info() const
{
    return m_dispatching.empty() ? nullptr : m_dispatching.back();
}

void OfChannelManager::add_batch_event(const ChannelEventInfo& info)
{
    // Removals are queued as they come and merge with nothing: a listener
    // must learn of every layer that went, even one added in the same batch.
    if (info.type & CHANNEL_EVENT_LAYER_REMOVED) {
        m_batch_queue.push_back(info);
        return;
    }
    const uint32_t channels_bit = CHANNEL_EVENT_CHANNELS_CHANGED;
    // The second index tells changes apart only when the channels bit is set; otherwise 0 is used
    // for the comparison.
    const short second = (info.type & channels_bit) ? info.second_index : 0;
    bool absorbed = false;
    for (ChannelEventInfo& queued : m_batch_queue) {
        // Entries of other layers and queued removals are passed over. A removed layer's index can
        // be reused, so a later change at that index must not be merged into the removal.
        if (queued.layer_index != info.layer_index || (queued.type & CHANNEL_EVENT_LAYER_REMOVED)) continue;
        // A queued addition already covers later changes of that layer, so the new change is
        // dropped and its bits are not merged in.
        if (queued.type & CHANNEL_EVENT_LAYER_ADDED) {
            absorbed = true;
        } else if (queued.type == channels_bit && queued.second_index == second) {
            absorbed = true;
        } else if (!(queued.type & (CHANNEL_EVENT_LAYER_ADDED | channels_bit))) {
            // Other changes of one layer collapse into a single entry by joining their bits. Two
            // order_layer calls on layer 2 within a batch, with nothing else queued, therefore
            // reach the listeners as one event.
            queued.type |= info.type;
            absorbed = true;
            break;
        }
    }
    if (!absorbed) m_batch_queue.push_back(info);
}

void OfChannelManager::end_batch()
{
    // Cleared before dispatching, so that changes made by the handlers go out directly instead of
    // landing in the queue again.
    m_batching = false;
    // Handlers may start a batch or queue more; take the queue first.
    std::vector<ChannelEventInfo> queued;
    queued.swap(m_batch_queue);
    for (const ChannelEventInfo& info : queued) dispatch(info);
}

// ---- Enumerations ----------------------------------------------------------------------------

void OfChannelManager::rebuild_group_enums()
{
    // The values are positions in m_layers, so removing one layer shifts those behind it: with
    // five layers, removing number 2 turns 3 and 4 into 2 and 3. Refilling from scratch keeps
    // names and positions in step.
    m_groups->remove_all_values();
    m_groups->add_value(GROUP_NAME_ALL, GROUP_INDEX_ALL);
    m_aovs->remove_all_values();
    for (unsigned int i = 0; i < m_layer_count; ++i) {
        m_groups->add_value(m_layers[i].name, static_cast<int>(i));
        // Layer 0 is left out of the AOV enumeration, as is the "all" entry; add_layer applies the
        // same condition when it appends.
        if (i > 0) m_aovs->add_value(m_layers[i].name, static_cast<int>(i));
    }
}

// Needed after a channel is removed or renamed. Appending does not need it, since
// find_or_append_channel adds the single new value itself.
void OfChannelManager::rebuild_channel_enum()
{
    m_custom->remove_all_values();
    for (unsigned int i = 0; i < m_channel_count; ++i) m_custom->add_value(m_channels[i], static_cast<int>(i));
}

// ---- Channels -------------------------------------------------------------------------------

short OfChannelManager::find_or_append_channel(const CoreString& name)
{
    const short existing = channel_exists(name);
    if (existing != INVALID_INDEX) return existing;
    if (m_channel_count >= s_max_count) {
        CORE_LOG_WARNING("OfChannelManager: no room for the channel '" << name << "'.\n");
        return INVALID_INDEX;
    }
    const short index = static_cast<short>(m_channels.add(name));
    // m_channel_count is a separate copy of the list's size and bounds the loops over channels, so
    // it has to be refreshed whenever the list grows or shrinks.
    m_channel_count = m_channels.get_count();
    m_custom->add_value(name, index);
    return index;
}

short OfChannelManager::add_channel(const CoreString& name) { return find_or_append_channel(name); }

void OfChannelManager::remove_channel(const short& index)
{
    if (!is_channel(index)) return;
    // Slots store positions, so they must follow the removal. Removing channel 5 turns the slots
    // {4, 5, 6, -1} into {4, -1, 5, -1}: the match is emptied, higher indices move down by one,
    // and empty slots stay at -1 because that is below any valid index.
    for (Layer& layer : m_layers)
        for (short& slot : layer.channels) {
            if (slot == index) slot = CHANNEL_NONE;
            else if (slot > index) --slot;
        }
    m_channels.remove(static_cast<unsigned int>(index));
    m_channel_count = m_channels.get_count();
    rebuild_channel_enum();
}

void OfChannelManager::remove_channel(const CoreString& name)
{
    const short index = channel_exists(name);
    if (index == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.remove_channel: Channel '" << name << "' not found.\n");
        return;
    }
    remove_channel(index);
}

short OfChannelManager::channel_exists(const CoreString& name) const
{
    for (unsigned int i = 0; i < m_channel_count; ++i)
        if (m_channels[i] == name) return static_cast<short>(i);
    return INVALID_INDEX;
}

// Resolves the name to a channel index first, then looks for that index in the layer. The result
// is a slot number from 0 to 3, or the channel index itself when the layer is "all".
short OfChannelManager::channel_exists(const short& layer, const CoreString& name) const
{
    const short channel = channel_exists(name);
    if (channel == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.channel_exists: Channel '" << name << "' not found.\n");
        return INVALID_INDEX;
    }
    return channel_exists(layer, channel);
}

short OfChannelManager::channel_exists(const CoreString& layer, const CoreString& name) const
{
    const short index = get_layer_index(layer);
    if (index == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.channel_exists: Group '" << layer << "' not found.\n");
        return INVALID_INDEX;
    }
    return channel_exists(index, name);
}

short OfChannelManager::channel_exists(const short& layer, const short& channel) const
{
    // For "all" the given channel comes back as it is, without a check that it exists.
    if (layer == GROUP_INDEX_ALL) return channel;
    // Negative channels are turned away, because searching for -1 would match the first empty slot
    // and report it as a hit.
    if (!is_layer(layer) || channel < 0) return INVALID_INDEX;
    for (short s = 0; s < 4; ++s)
        if (m_layers[layer].channels[s] == channel) return s;
    return INVALID_INDEX;
}

unsigned int OfChannelManager::get_channel_count(const short& layer) const
{
    if (layer == GROUP_INDEX_ALL) return m_channel_count;
    if (!is_layer(layer)) return 0;
    // Counts filled slots, which need not be adjacent: {4, -1, 5, -1} gives 2. The count is
    // therefore no upper bound for a slot number.
    unsigned int count = 0;
    for (const short& slot : m_layers[layer].channels)
        if (slot != CHANNEL_NONE) ++count;
    return count;
}

unsigned int OfChannelManager::get_channel_count(const CoreString& layer) const
{
    const short index = get_layer_index(layer);
    if (index == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.get_channel_count: Group '" << layer << "' not found.\n");
        return 0;
    }
    return get_channel_count(index);
}

// For a layer the result points straight into m_layers, so it must not be kept across adding or
// removing layers, which can move or destroy the array. For "all" it points to a constant run 0,
// 1, 2 and so on that is longer than the channel list, so take the length from get_channel_count.
const short* OfChannelManager::get_channel_indices(const short& layer) const
{
    if (layer == GROUP_INDEX_ALL) return all_indices();
    return is_layer(layer) ? m_layers[layer].channels : no_indices();
}

const short* OfChannelManager::get_channel_indices(const CoreString& layer) const
{
    const short index = get_layer_index(layer);
    if (index == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.get_channel_indices: Group '" << layer << "' not found.\n");
        return no_indices();
    }
    return get_channel_indices(index);
}

const CoreString& OfChannelManager::get_channel_name(const short& channel) const
{
    return is_channel(channel) ? m_channels[channel] : CoreString::get_null_string();
}

const CoreString& OfChannelManager::get_channel_name(const short& layer, const short& slot) const
{
    // With "all" there are no slots, and the second argument is read as a channel index.
    if (layer == GROUP_INDEX_ALL) return get_channel_name(slot);
    if (!is_layer(layer) || slot < 0 || slot > 3) return CoreString::get_null_string();
    return get_channel_name(m_layers[layer].channels[slot]);
}

void OfChannelManager::get_channel_names(const short& layer, CoreVector<CoreString>& names) const
{
    names.remove_all();
    if (layer == GROUP_INDEX_ALL) {
        names.add_array(m_channels);
        return;
    }
    if (!is_layer(layer)) return;
    // Empty slots are skipped, so a position in names may differ from the slot number: {4, -1, 5,
    // -1} gives two names, the second one from slot 2.
    for (const short& slot : m_layers[layer].channels)
        if (is_channel(slot)) names.add(m_channels[slot]);
}

void OfChannelManager::get_channel_names(const CoreString& layer, CoreVector<CoreString>& names) const
{
    // An unknown layer name needs no check here: INVALID_INDEX is passed on, and the result is an
    // emptied list without a warning.
    get_channel_names(get_layer_index(layer), names);
}

// ---- Layers ------------------------------------------------------------------------------

short OfChannelManager::get_layer_index(const CoreString& name) const
{
    // The "all" group has no entry in m_layers, so its name is answered before the search.
    if (name == GROUP_NAME_ALL) return GROUP_INDEX_ALL;
    for (unsigned int i = 0; i < m_layer_count; ++i)
        if (m_layers[i].name == name) return static_cast<short>(i);
    return INVALID_INDEX;
}

// When several layers share the channel, the one with the lowest index is returned. Only channels
// sitting in a slot are found, not those that merely exist in the channel list.
short OfChannelManager::get_layer_index_from_channel_name(const CoreString& channel) const
{
    for (unsigned int i = 0; i < m_layer_count; ++i)
        for (const short& slot : m_layers[i].channels)
            if (is_channel(slot) && m_channels[slot] == channel) return static_cast<short>(i);
    return INVALID_INDEX;
}

short OfChannelManager::add_layer(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                                  const AovBlendingMode& blending, const AovFilteringMode& filtering,
                                  const AovVisualHintMode& visual_hint, const CoreString& description,
                                  const char& separator, const short& bit_depth, const short& bit_type,
                                  const bool& quiet)
{
    // A name already in use returns its index and leaves that layer untouched, so the new settings
    // are dropped. The "all" name counts as in use and gives -1, which is why a result has to pass
    // is_layer before it is used as an index.
    const short existing = get_layer_index(name);
    if (existing != INVALID_INDEX) {
        if (!quiet) CORE_LOG_WARNING("OfChannelManager.add_layer: Layer '" << name << "' already exists.\n");
        return existing;
    }
    if (m_layer_count >= s_max_count) {
        CORE_LOG_WARNING("OfChannelManager.add_layer: no room for the layer '" << name << "'.\n");
        return INVALID_INDEX;
    }
    const short index = static_cast<short>(m_layer_count);
    Layer layer{name, description, {CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE}, 0, separator,
                blending, filtering, visual_hint, bit_depth, bit_type};
    // A layer has four slots: further suffixes are not taken.
    const unsigned int count = suffixes.get_count() < 4 ? suffixes.get_count() : 4;
    for (unsigned int i = 0; i < count; ++i) {
        // The channel name is joined with a dot whatever separator the layer has; the separator is
        // just stored. Layer "beauty" with the suffixes "red" and "green" gets the channels
        // "beauty.red" and "beauty.green".
        CoreString channel = name;
        channel += '.';
        channel += suffixes[i];
        const short c = find_or_append_channel(channel);
        if (c != INVALID_INDEX) layer.channels[i] = c;
    }
    m_layers.push_back(layer);
    m_layer_count = static_cast<unsigned int>(m_layers.size());
    m_groups->add_value(name, index);
    // Index 0 is kept out of the AOV enumeration, matching rebuild_group_enums.
    if (index > 0) m_aovs->add_value(name, index);
    ChannelEventInfo info;
    info.type = CHANNEL_EVENT_LAYER_ADDED;
    info.layer_index = index;
    info.second_index = index;
    // Raised last, when the list, the count and the enumerations already contain the layer, so a
    // handler can query it. Unless a batch is open, handlers run right here, and the index
    // returned below may no longer name this layer.
    raise_change(info);
    return index;
}

short OfChannelManager::add_factory_layer(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                                          const AovBlendingMode& blending, const AovFilteringMode& filtering,
                                          const AovVisualHintMode& visual_hint, const CoreString& description,
                                          const char& separator, const short& bit_depth, const short& bit_type,
                                          const bool& legacy)
{
    const short existing = get_layer_index(name);
    // An existing layer keeps its flags; it is not turned into a factory layer.
    if (existing != INVALID_INDEX) return existing;
    const short index = add_layer(name, suffixes, blending, filtering, visual_hint, description, separator,
                                  bit_depth, bit_type, false);
    // Handlers of the added change may have removed it meanwhile.
    if (is_layer(index) && m_layers[index].name == name)
        m_layers[index].flags = legacy ? LAYER_FLAG_LOCKED | LAYER_FLAG_FACTORY | LAYER_FLAG_LEGACY
                                       : LAYER_FLAG_LOCKED | LAYER_FLAG_FACTORY;
    return index;
}

void OfChannelManager::remove_layer(const short& index)
{
    if (index == GROUP_INDEX_ALL) {
        CORE_LOG_WARNING("OfChannelManager.remove_layer: Cannot remove '" << GROUP_NAME_ALL << "' layer.\n");
        return;
    }
    if (!is_layer(index)) return;
    // A copy is needed: after the handlers have run, the name is compared with whatever layer then
    // sits at this index, and a reference into the list could be dangling by then.
    const CoreString name = m_layers[index].name;
    ChannelEventInfo info;
    info.type = CHANNEL_EVENT_LAYER_REMOVED;
    info.layer_name = name;
    info.layer_index = index;
    info.second_index = index;
    // Raised before the erase, so with no batch open the handlers can still read the layer. In a
    // batch they run after it has gone, and then the name carried in info identifies it.
    raise_change(info);
    // A handler may have changed the list: remove the layer the change named.
    if (!is_layer(index) || m_layers[index].name != name) return;
    // The layer goes but its channels stay in the channel list, where other layers may be using
    // them; remove_channel is the call that drops those.
    m_layers.erase(m_layers.begin() + index);
    m_layer_count = static_cast<unsigned int>(m_layers.size());
    rebuild_group_enums();
}

void OfChannelManager::remove_layer(const CoreString& name)
{
    if (name == GROUP_NAME_ALL) {
        CORE_LOG_WARNING("OfChannelManager.remove_group: Cannot remove '" << GROUP_NAME_ALL << "' group.\n");
        return;
    }
    const short index = get_layer_index(name);
    if (index == INVALID_INDEX) {
        CORE_LOG_WARNING("OfChannelManager.remove_group: Group '" << name << "' not found.\n");
        return;
    }
    remove_layer(index);
}

void OfChannelManager::clear_custom_channels()
{
    // Runs from the last layer down to 1, so an erase does not shift layers still to be visited;
    // with four layers it visits 3, 2 and 1 and leaves 0 alone. The count is tested again inside
    // because handlers of a removal may have shortened the list.
    for (unsigned int i = m_layer_count; i-- > 1;)
        if (i < m_layer_count && !(m_layers[i].flags & LAYER_FLAG_FACTORY)) remove_layer(static_cast<short>(i));
}

// Applies a full set of parameters to an unlocked layer and gathers the differences into one
// event. Layer 0, locked layers and unknown indices are refused with false; true means the
// parameters were accepted, even if nothing differed and no event was sent.
bool OfChannelManager::set_layer_parameters(const short& index, const LayerParameters& p, const bool&)
{
    if (index <= 0 || !is_layer(index) || (m_layers[index].flags & LAYER_FLAG_LOCKED)) return false;
    ChannelEventInfo info;
    info.layer_index = index;
    info.second_index = index;
    Layer& layer = m_layers[index];
    // The name has to be updated before the channel loop, which builds the expected channel names
    // from it. Renaming "old" to "new" thus also turns the channel "old.red" into "new.red".
    if (layer.name != p.name) {
        layer.name = p.name;
        info.type |= CHANNEL_EVENT_LAYER_RENAMED;
        rebuild_group_enums();
    }
    copy_if_changed(layer.description, p.description, info.type, CHANNEL_EVENT_DESCRIPTION_CHANGED);
    // Depth and type report through the same bit, so a listener cannot tell from the event which
    // of the two changed.
    copy_if_changed(layer.bit_depth, p.bit_depth, info.type, CHANNEL_EVENT_BIT_FORMAT_CHANGED);
    copy_if_changed(layer.bit_type, p.bit_type, info.type, CHANNEL_EVENT_BIT_FORMAT_CHANGED);
    copy_if_changed(layer.blending_mode, p.blending_mode, info.type, CHANNEL_EVENT_BLENDING_CHANGED);
    copy_if_changed(layer.filtering_mode, p.filtering_mode, info.type, CHANNEL_EVENT_FILTERING_CHANGED);
    copy_if_changed(layer.visual_hint_mode, p.visual_hint_mode, info.type, CHANNEL_EVENT_VISUAL_HINT_CHANGED);
    copy_if_changed(layer.separator, p.separator, info.type, CHANNEL_EVENT_SEPARATOR_CHANGED);
    const unsigned int n = p.channels.get_count();
    bool renamed_channel = false;
    for (unsigned int s = 0; s < 4; ++s) {
        short& slot = layer.channels[s];
        // A shorter suffix list empties the surplus slots: with two suffixes, slots 2 and 3 become
        // -1. The channels themselves remain in the channel list.
        if (slot != CHANNEL_NONE && s >= n) {
            slot = CHANNEL_NONE;
            info.type |= CHANNEL_EVENT_CHANNELS_CHANGED;
            continue;
        }
        if (s >= n) continue;
        CoreString expected = layer.name;
        expected += '.';
        expected += p.channels[s];
        if (slot == CHANNEL_NONE) {
            const short c = find_or_append_channel(expected);
            if (c == INVALID_INDEX) continue;
            slot = c;
            info.type |= CHANNEL_EVENT_CHANNELS_CHANGED;
        } else if (m_channels[slot] != expected) {
            // Renaming onto another channel's name would make two channels of
            // one name: the slot takes that channel instead.
            const short other = channel_exists(expected);
            if (other != INVALID_INDEX) {
                slot = other;
            } else {
                m_channels[slot] = expected;
                renamed_channel = true;
            }
            info.type |= CHANNEL_EVENT_CHANNELS_CHANGED;
        }
    }
    // Done once after the loop, as up to four channels can be renamed in one call.
    if (renamed_channel) rebuild_channel_enum();
    if (info.type) dispatch(info);
    return true;
}

void OfChannelManager::order_layer(const int& index)
{
    if (index < 0 || static_cast<unsigned int>(index) >= m_layer_count) return;
    Layer& layer = m_layers[index];
    // The length of the layer name plus its dot: for "beauty" it is 7, so "beauty.RED" leaves
    // "RED", compared in lower case as "red". A channel name no longer than that gives an empty
    // suffix and is sorted among the others.
    const unsigned int prefix = layer.name.get_length() + 1;
    // Positions 0-3 are red, green, blue and alpha; others follow in order.
    short claimed[8] = {CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE,
                        CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE};
    // Places 4 to 7 take suffixes that are not colours. A layer has four slots, so next_other
    // cannot run past the eight entries of claimed.
    unsigned int next_other = 4;
    for (const short& slot : layer.channels) {
        if (!is_channel(slot)) continue;
        const CoreString& channel = m_channels[slot];
        const CoreString suffix =
            channel.get_length() > prefix ? channel.sub_string(prefix).get_lower_case() : CoreString();
        int position;
        if (suffix == "r" || suffix == "red") position = 0;
        else if (suffix == "g" || suffix == "green") position = 1;
        else if (suffix == "b" || suffix == "blue") position = 2;
        else if (suffix == "a" || suffix == "alpha") position = 3;
        else position = static_cast<int>(next_other++);
        claimed[position] = slot;
    }
    unsigned int s = 0;
    // Closes the gaps while keeping the order. Suffixes "alpha", "z", "r" land in places 3, 4 and
    // 0 and are written back as "r", "alpha", "z", followed by one empty slot.
    for (const short& c : claimed)
        if (c != CHANNEL_NONE && s < 4) layer.channels[s++] = c;
    for (; s < 4; ++s) layer.channels[s] = CHANNEL_NONE;
    ChannelEventInfo info;
    info.type = CHANNEL_EVENT_CHANNELS_REORDERED;
    info.layer_index = static_cast<short>(index);
    info.second_index = 0;
    raise_change(info);
}

// Turns a flat list of channel names into layers. Names with a dot are grouped into a new layer by
// what precedes the last dot; names without one are collected for the "others" layer. Names
// already known as channels, and dotted names whose layer already exists, are passed over.
bool OfChannelManager::update_channels_from_list(const CoreArray<CoreString>& list)
{
    // Works on a copy, because entries are lowered or blanked on the way.
    CoreVector<CoreString> names(list);
    CoreVector<CoreString> others;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        if (names[i].is_empty() || channel_exists(names[i]) != INVALID_INDEX) continue;
        // Splitting at the last dot lets a layer name hold dots itself: "a.b.c" belongs to layer
        // "a.b" with the suffix "c".
        const unsigned int dot = names[i].rev_find('.');
        if (dot == CoreString::npos) {
            names[i] = names[i].get_lower_case();
            const CoreString& lower = names[i];
            // The plain colour letters create nothing here; other undotted names are kept in lower
            // case.
            if (lower == "r" || lower == "g" || lower == "b" || lower == "a") continue;
            others.add(lower);
            continue;
        }
        const CoreString layer = names[i].sub_string(0, dot);
        if (layer == GROUP_NAME_ALL || get_layer_index(layer) != INVALID_INDEX) continue;
        CoreString prefix = layer;
        prefix += '.';
        CoreVector<CoreString> suffixes;
        suffixes.add(names[i].sub_string(dot + 1));
        // Gathers the rest of the layer from the remaining names, so "N.x", "N.y", "N.z" make one
        // layer with three channels. The entries used are blanked, which makes the outer loop skip
        // them. Beyond four suffixes, add_layer ignores the surplus.
        for (unsigned int j = i + 1; j < names.get_count(); ++j) {
            if (!names[j].begins_with(prefix)) continue;
            suffixes.add(names[j].sub_string(prefix.get_length()));
            names[j] = CoreString();
        }
        const short index = add_layer(layer, suffixes, BLENDING_MODE_USE_FIRST_VALUE, FILTERING_MODE_USE_AA_FILTER,
                                      VISUAL_HINT_MODE_COLOR, CoreString(), 0, 4, 2, false);
        // The index is checked again because add_layer can fail, and because its handlers may have
        // changed the list.
        if (is_layer(index)) order_layer(index);
    }
    if (others.is_empty()) return true;
    short index = get_layer_index("others");
    // Created without channels; the loop below fills its slots with plain names that carry no
    // layer prefix.
    if (index == INVALID_INDEX)
        index = add_layer("others", CoreVector<CoreString>(), BLENDING_MODE_USE_FIRST_VALUE,
                          FILTERING_MODE_USE_AA_FILTER, VISUAL_HINT_MODE_COLOR, CoreString(), 0, 4, 2, false);
    for (const CoreString& name : others) {
        if (!is_layer(index) || get_channel_count(index) >= 4) break;
        // The earlier check used the spelling as given; this one uses the lowered name and also
        // catches repeats within the list. For "Z" and "z", the second finds the channel the first
        // one made.
        if (channel_exists(name) != INVALID_INDEX) continue;
        const short channel = find_or_append_channel(name);
        if (channel == INVALID_INDEX) break;
        for (short& slot : m_layers[index].channels)
            if (slot == CHANNEL_NONE) {
                slot = channel;
                break;
            }
    }
    return true;
}

const CoreString& OfChannelManager::get_layer_name(const short& index) const
{
    if (index == GROUP_INDEX_ALL) return GROUP_NAME_ALL;
    return is_layer(index) ? m_layers[index].name : CoreString::get_null_string();
}

// Returned by value, since the fallback is a temporary that a reference could not outlive.
CoreString OfChannelManager::get_layer_description(const short& index) const
{
    return is_layer(index) ? m_layers[index].description : CoreString("");
}

short OfChannelManager::get_layer_flags(const short& index) const { return is_layer(index) ? m_layers[index].flags : 0; }

bool OfChannelManager::is_layer_locked(const short& index) const
{
    // An unknown index counts as locked, so a caller that asks before editing is told no.
    return is_layer(index) ? (m_layers[index].flags & LAYER_FLAG_LOCKED) != 0 : true;
}

OfChannelManager::AovBlendingMode OfChannelManager::get_blending_mode(const short& index) const
{
    // The "all" group has no modes of its own and gives the invalid value like an unknown index;
    // the mode getters below do the same.
    return is_layer(index) ? m_layers[index].blending_mode : BLENDING_MODE_INVALID;
}

OfChannelManager::AovFilteringMode OfChannelManager::get_filtering_mode(const short& index) const
{
    return is_layer(index) ? m_layers[index].filtering_mode : FILTERING_MODE_INVALID;
}

OfChannelManager::AovVisualHintMode OfChannelManager::get_visual_hint_mode(const short& index) const
{
    return is_layer(index) ? m_layers[index].visual_hint_mode : VISUAL_HINT_MODE_INVALID;
}

char OfChannelManager::get_group_separator(const short& index) const
{
    return is_layer(index) ? m_layers[index].separator : 0;
}

int OfChannelManager::get_bit_depth(const short& index) const { return is_layer(index) ? m_layers[index].bit_depth : 0; }
int OfChannelManager::get_bit_type(const short& index) const { return is_layer(index) ? m_layers[index].bit_type : 0; }

// ---- Factory layers and the AOV configuration file -----------------------------------------------

void OfChannelManager::add_factory_builtin(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                                           const AovBlendingMode& blending, const AovVisualHintMode& visual_hint)
{
    // A layer already present is left as it is, including its flags.
    if (layer_exists(name)) return;
    const short index = add_layer(name, suffixes, blending, FILTERING_MODE_USE_AA_FILTER, visual_hint, "", '_', 4, 2,
                                  false);
    if (is_layer(index)) m_layers[index].flags = LAYER_FLAG_LOCKED | LAYER_FLAG_FACTORY;
}

// Every path returns true: a configuration file that is unset, missing or unreadable is logged,
// and the built-in "coordinates" layer is added instead. When the file loads, that layer exists
// only if the file defines it.
bool OfChannelManager::init_factory_layers()
{
    // Added first, so that in a new manager it takes index 0, the position other methods treat
    // specially. It also means that a block of the same name in the configuration file is skipped
    // as already present.
    add_factory_builtin(GROUP_NAME_RGBA, CoreVector<CoreString>{"red", "green", "blue", "alpha"},
                        BLENDING_MODE_USE_OPACITY, VISUAL_HINT_MODE_COLOR);
    if (m_application.get_use_aov_config_file()) {
        const CoreString& path = m_application.get_aov_config_file();
        if (path.is_empty()) {
            CORE_LOG_WARNING("OfChannelManager: the AOV configuration file is not set. Please check the preferences.\n");
        } else if (!SysFilesystem::file_exists(path)) {
            CORE_LOG_ERROR("OfChannelManager: the AOV configuration file '"
                           << path << "' could not be found! Please check the preferences.\n");
        } else {
            ParserFile file(path);
            if (file.read(path, CoreString(), nullptr)) {
                add_config_layers(file.get_root());
                return true;
            }
            CORE_LOG_ERROR("OfChannelManager: the AOV configuration file '"
                           << path << "' could not be loaded! Please check its contents.\n");
        }
    }
    add_factory_builtin("coordinates", CoreVector<CoreString>{"u", "v", "w"}, BLENDING_MODE_USE_FIRST_VALUE,
                        VISUAL_HINT_MODE_RAW);
    return true;
}

void OfChannelManager::add_config_layers(const ParserGroup& root)
{
    for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
        ParserEntry* entry = root.get_entry(i);
        if (!entry || !entry->is_group()) continue;
        const CoreString name = entry->get_name();
        // The first definition of a name wins, both over later blocks in the file and over the
        // built-in layer added before it.
        if (name == GROUP_NAME_ALL || layer_exists(name)) continue;
        const ParserGroup& group = *entry->get_group(0);
        LayerBlock block;
        block.blending = read_int(group, "blend_mode", 1);
        block.filtering = read_int(group, "filter_mode", 0);
        block.visual_hint = read_int(group, "visual_hint_mode", 1);
        read_channels(group, block);
        // The presence of the key decides, not its content: a "description" that holds a number
        // hides "comment", and the layer ends up without a description. The separator keys below
        // follow the same rule.
        const ParserEntry* description = group.get_entry("description") ? string_entry(group, "description")
                                                                        : string_entry(group, "comment");
        if (description) block.description = description->get_string(0);
        block.separator = first_char(group.get_entry("separator") ? string_entry(group, "separator")
                                                                  : string_entry(group, "group_separator"));
        read_bit_format(group, block);
        const short index = add_layer(name, block.suffixes, static_cast<AovBlendingMode>(block.blending),
                                      static_cast<AovFilteringMode>(block.filtering),
                                      static_cast<AovVisualHintMode>(block.visual_hint), block.description,
                                      block.separator, static_cast<short>(block.bit_depth),
                                      static_cast<short>(block.bit_type), false);
        // The name is compared as well because handlers run inside add_layer; if they moved the
        // layer, the flags would otherwise go to a different one.
        if (is_layer(index) && m_layers[index].name == name)
            m_layers[index].flags = LAYER_FLAG_LOCKED | LAYER_FLAG_FACTORY;
    }
}

// ---- Project AOV configuration -------------------------------------------------------------------

bool OfChannelManager::save_config(ParserGroup& group) const
{
    // Built aside, so that group stays as it was when nothing is written.
    ParserGroup holder;
    ParserGroup* layers = holder.add_group("channels");
    layers->add_entry("#version")->add_double(0.9);
    bool written = false;
    for (const Layer& layer : m_layers) {
        if (layer.flags & LAYER_FLAG_LOCKED) continue;
        // A name the text form cannot hold is refused with a warning.
        ParserGroup* keys = layers->add_group(layer.name);
        if (!keys) continue;
        keys->add_entry("blend_mode")->add_int(layer.blending_mode);
        // Stored as "filtering_mode", the key load_config reads; add_config_layers expects
        // "filter_mode", so the two formats are not interchangeable.
        keys->add_entry("filtering_mode")->add_int(layer.filtering_mode);
        keys->add_entry("visual_hint_mode")->add_int(layer.visual_hint_mode);
        keys->add_entry("bit_depth")->add_int(layer.bit_depth);
        keys->add_entry("bit_type")->add_int(layer.bit_type);
        keys->add_entry("description")->add_string(layer.description);
        // The separator is a single char without a terminating zero, hence the explicit length of
        // 1; a separator of 0 is written as an empty text and read back as 0.
        keys->add_entry("separator")->add_string(layer.separator ? CoreString(&layer.separator, 1) : CoreString(""));
        ParserEntry* suffixes = keys->add_entry("channels");
        // A suffix may hold dots itself ("beauty.AG"): what follows the
        // layer's own name is the suffix, not what follows the last dot.
        CoreString prefix = layer.name;
        prefix += '.';
        for (const short& slot : layer.channels) {
            if (!is_channel(slot)) break;
            const CoreString& channel = m_channels[slot];
            suffixes->add_string(channel.begins_with(prefix) ? channel.sub_string(prefix.get_length())
                                                             : CoreString::after_last(channel, '.'));
        }
        written = true;
    }
    if (!written) return false;
    // An earlier "channels" entry is removed first, so the new one replaces it. Entry 0 of holder
    // is the "channels" group, the only thing added to it.
    group.remove_entry("channels");
    holder.move_entry(0, group);
    return true;
}

// Recreates layers from a group written by save_config. False means there was no "channels" group;
// otherwise the result is true, even if no layer was added. The layers get no flags, so they stay
// editable and are written again by the next save.
bool OfChannelManager::load_config(const ParserGroup& group)
{
    ParserEntry* channels = group.get_entry("channels");
    if (!channels || !channels->is_group()) return false;
    const ParserGroup& layers = *channels->get_group(0);
    for (unsigned int i = 0; i < layers.get_entry_count(); ++i) {
        ParserEntry* entry = layers.get_entry(i);
        // This also steps over the "#version" entry, which is a plain value and not a group.
        if (!entry || !entry->is_group()) continue;
        const ParserGroup& keys = *entry->get_group(0);
        LayerBlock block;
        block.blending = read_int(keys, "blend_mode", 1);
        block.filtering = read_int(keys, "filtering_mode", 0);
        // A filtering mode outside 0 to 5 falls back to 0, so a stored 9 is read as 0.
        if (block.filtering < 0 || block.filtering > 5) block.filtering = 0;
        block.visual_hint = read_int(keys, "visual_hint_mode", 0);
        read_bit_format(keys, block);
        if (const ParserEntry* description = string_entry(keys, "description"))
            block.description = description->get_string(0);
        block.separator = first_char(string_entry(keys, "separator"));
        read_channels(keys, block);
        // Passes quiet as true: a layer that already exists keeps its current settings, and the
        // stored ones are dropped without a warning.
        add_layer(entry->get_name(), block.suffixes, static_cast<AovBlendingMode>(block.blending),
                  static_cast<AovFilteringMode>(block.filtering), static_cast<AovVisualHintMode>(block.visual_hint),
                  block.description, block.separator, static_cast<short>(block.bit_depth),
                  static_cast<short>(block.bit_type), true);
    }
    return true;
}

// ---- Names ------------------------------------------------------------------------------------

const char* OfChannelManager::get_aov_blending_mode_name(const AovBlendingMode& mode)
{
    static const char* const names[] = {"Use opacity", "Use first value", "Use last value", "Use min value",
                                        "Use max value"};
    // The invalid value is tested before the range, giving it its own text. The range test guards
    // the array access, since modes can be cast from integers read from a file and need not be one
    // of the five.
    if (mode == BLENDING_MODE_INVALID) return "Invalid value";
    return mode >= 0 && mode < 5 ? names[mode] : "BLENDING_MODE_UNKNOWN";
}

const char* OfChannelManager::get_aov_filtering_mode_name(const AovFilteringMode& mode)
{
    static const char* const names[] = {"Use AA Filter",  "Add values",    "Use first value",
                                        "Use last value", "Use min value", "Use max value"};
    if (mode == FILTERING_MODE_INVALID) return "Invalid value";
    return mode >= 0 && mode < 6 ? names[mode] : "FILTERING_MODE_UNKNOWN";
}

namespace {
// Shared by the name lookup and the list of names below, so they cannot drift apart. The order
// follows the mode values, and the bound of 7 in the lookup has to match the number of entries.
const char* const s_visual_hint_names[] = {"Color",    "Raw",
                                           "Black and White", "Black and White (Normalized)",
                                           "Heat Map", "Heat Map (Normalized)",
                                           "Normal"};
}

const char* OfChannelManager::get_aov_visual_hint_mode_name(const AovVisualHintMode& mode)
{
    if (mode == VISUAL_HINT_MODE_INVALID) return "Invalid value";
    return mode >= 0 && mode < 7 ? s_visual_hint_names[mode] : "VISUAL_HINT_MODE_UNKNOWN";
}

void OfChannelManager::get_aov_visual_hint_mode_names(CoreVector<CoreString>& names)
{
    // Appends to names without clearing it first, unlike get_channel_names.
    for (const char* name : s_visual_hint_names) names.add(name);
}

// Translates a name by an exact, case-sensitive match in the conversion table. Without a match the
// caller's own pointer comes back, so the result lives no longer than the argument; null gives an
// empty text.
const char* OfChannelManager::convert_channel_name(const char* name)
{
    if (!name) return "";
    const CoreBasicArray<const char* [2]>& table = get_channel_name_conversion_table();
    for (unsigned int i = 0; i < table.get_count(); ++i)
        if (std::strcmp(table[i][0], name) == 0) return table[i][1];
    return name;
}
