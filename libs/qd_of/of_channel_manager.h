#pragma once
// The application's AOV channel manager: the layers (also called groups) of
// render outputs, the channels they consist of, and the enumerations that
// attributes use to offer them. One per application, made on first request.
//
//     OfChannelManager& channels = app.get_channel_manager();
//     CoreVector<CoreString> suffixes{"R", "G", "B"};
//     short diffuse = channels.add_layer("diffuse", suffixes, ...);
//     channels.get_channel_names(diffuse, names);   // diffuse.R, diffuse.G, diffuse.B

#include <cstdint>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfApp;
class OfEnum;
class ParserGroup;

class OfChannelManager : public EventObject {
public:
    enum AovBlendingMode : int32_t {
        BLENDING_MODE_INVALID = -1,
        BLENDING_MODE_USE_OPACITY = 0,
        BLENDING_MODE_USE_FIRST_VALUE = 1,
        BLENDING_MODE_USE_LAST_VALUE = 2,
        BLENDING_MODE_USE_MIN_VALUE = 3,
        BLENDING_MODE_USE_MAX_VALUE = 4
    };
    enum AovFilteringMode : int32_t {
        FILTERING_MODE_INVALID = -1,
        FILTERING_MODE_USE_AA_FILTER = 0,
        FILTERING_MODE_ADD_VALUES = 1,
        FILTERING_MODE_USE_FIRST_VALUE = 2,
        FILTERING_MODE_USE_LAST_VALUE = 3,
        FILTERING_MODE_USE_MIN_VALUE = 4,
        FILTERING_MODE_USE_MAX_VALUE = 5
    };
    enum AovVisualHintMode : int32_t {
        VISUAL_HINT_MODE_INVALID = -1,
        VISUAL_HINT_MODE_COLOR = 0,
        VISUAL_HINT_MODE_RAW = 1,
        VISUAL_HINT_MODE_BLACK_AND_WHITE = 2,
        VISUAL_HINT_MODE_BLACK_AND_WHITE_NORMALIZED = 3,
        VISUAL_HINT_MODE_HEAT_MAP = 4,
        VISUAL_HINT_MODE_HEAT_MAP_NORMALIZED = 5,
        VISUAL_HINT_MODE_NORMAL = 6
    };
    enum LayerFlag : short { LAYER_FLAG_LOCKED = 1, LAYER_FLAG_FACTORY = 2, LAYER_FLAG_LEGACY = 4 };
    enum ChannelEventType : uint32_t {
        CHANNEL_EVENT_LAYER_REMOVED = 1,
        CHANNEL_EVENT_LAYER_ADDED = 2,
        CHANNEL_EVENT_LAYER_RENAMED = 4,
        CHANNEL_EVENT_CHANNELS_CHANGED = 8,
        CHANNEL_EVENT_CHANNELS_REORDERED = 16,
        CHANNEL_EVENT_BLENDING_CHANGED = 32,
        CHANNEL_EVENT_DESCRIPTION_CHANGED = 64,
        CHANNEL_EVENT_BIT_FORMAT_CHANGED = 128,
        CHANNEL_EVENT_SEPARATOR_CHANGED = 256,
        CHANNEL_EVENT_FILTERING_CHANGED = 512,
        CHANNEL_EVENT_VISUAL_HINT_CHANGED = 1024
    };

    // What set_layer_parameters gives a layer in one step.
    struct LayerParameters {
        CoreString name;
        CoreVector<CoreString> channels;  // suffixes
        AovBlendingMode blending_mode = BLENDING_MODE_USE_FIRST_VALUE;
        AovFilteringMode filtering_mode = FILTERING_MODE_USE_AA_FILTER;
        AovVisualHintMode visual_hint_mode = VISUAL_HINT_MODE_COLOR;
        CoreString description;
        char separator = 0;
        short bit_depth = 4;
        short bit_type = 2;
    };

    // One change, as a handler of "EVT_ID_CHANNELMANAGER_GROUP_CHANGE" gets
    // it from get_last_event_info.
    struct ChannelEventInfo {
        uint32_t type = 0;
        CoreString layer_name;  // filled for a removal only
        short layer_index = 0;
        short second_index = 0;
    };

    // A channel as a layer's selection lists it: its index first.
    struct Channel {
        short index = -2;  // INVALID_INDEX
    };

    static const short CHANNEL_NONE;
    static const short INVALID_INDEX;
    static const short GROUP_INDEX_ALL;
    static const short GROUP_INDEX_RGBA;
    static const short GROUP_INDEX_RGB;
    static const short GROUP_INDEX_RED;
    static const short GROUP_INDEX_GREEN;
    static const short GROUP_INDEX_BLUE;
    static const short GROUP_INDEX_ALPHA;
    static const CoreString GROUP_NAME_ALL;
    static const CoreString GROUP_NAME_ALPHA;
    static const CoreString GROUP_NAME_BLUE;
    static const CoreString GROUP_NAME_GREEN;
    static const CoreString GROUP_NAME_RED;
    static const CoreString GROUP_NAME_RGB;
    static const CoreString GROUP_NAME_RGBA;

    explicit OfChannelManager(OfApp& app);
    ~OfChannelManager() override;
    CORE_DECLARE_CLASS(OfChannelManager, EventObject)

    OfApp& get_application() const { return m_application; }
    OfEnum* get_aovs_enum() const { return m_aovs; }
    OfEnum* get_groups_enum() const { return m_groups; }

    // ---- Layers ---------------------------------------------------------------------
    // The new layer's index, or that of the layer that has the name already
    // (-1 for "all"). At most four suffixes are used.
    short add_layer(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                    const AovBlendingMode& blending, const AovFilteringMode& filtering,
                    const AovVisualHintMode& visual_hint, const CoreString& description, const char& separator,
                    const short& bit_depth, const short& bit_type, const bool& quiet);
    short add_factory_layer(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                            const AovBlendingMode& blending, const AovFilteringMode& filtering,
                            const AovVisualHintMode& visual_hint, const CoreString& description,
                            const char& separator, const short& bit_depth, const short& bit_type,
                            const bool& legacy);
    void remove_layer(const short& index);
    void remove_layer(const CoreString& name);
    void clear_custom_channels();
    bool set_layer_parameters(const short& index, const LayerParameters& parameters, const bool& unused = false);
    void order_layer(const int& index);
    bool update_channels_from_list(const CoreArray<CoreString>& names);

    const unsigned int& get_layer_count() const { return m_layer_count; }
    short get_layer_index(const CoreString& name) const;
    bool layer_exists(const CoreString& name) const { return get_layer_index(name) != INVALID_INDEX; }
    short get_layer_index_from_channel_name(const CoreString& channel) const;
    const CoreString& get_layer_name(const short& index) const;
    CoreString get_layer_description(const short& index) const;
    short get_layer_flags(const short& index) const;
    bool is_layer_locked(const short& index) const;
    AovBlendingMode get_blending_mode(const short& index) const;
    AovFilteringMode get_filtering_mode(const short& index) const;
    AovVisualHintMode get_visual_hint_mode(const short& index) const;
    char get_group_separator(const short& index) const;
    int get_bit_depth(const short& index) const;
    int get_bit_type(const short& index) const;

    // ---- Channels -------------------------------------------------------------------
    short add_channel(const CoreString& name);
    void remove_channel(const short& index);
    void remove_channel(const CoreString& name);
    short channel_exists(const CoreString& name) const;
    short channel_exists(const short& layer, const CoreString& name) const;
    short channel_exists(const CoreString& layer, const CoreString& name) const;
    short channel_exists(const short& layer, const short& channel) const;
    const unsigned int& get_channel_count() const { return m_channel_count; }
    unsigned int get_channel_count(const short& layer) const;
    unsigned int get_channel_count(const CoreString& layer) const;
    // The layer's four slots; for "all" an array 0..n-1 of every channel,
    // which stays valid (and keeps its address) whatever changes later.
    const short* get_channel_indices(const short& layer) const;
    const short* get_channel_indices(const CoreString& layer) const;
    const CoreString& get_channel_name(const short& channel) const;
    const CoreString& get_channel_name(const short& layer, const short& slot) const;
    void get_channel_names(const short& layer, CoreVector<CoreString>& names) const;
    void get_channel_names(const CoreString& layer, CoreVector<CoreString>& names) const;

    // ---- Events and batches ---------------------------------------------------------------
    // The change being dispatched (innermost first); null outside a handler.
    const ChannelEventInfo* get_last_event_info() const;
    void start_batch() { m_batching = true; }
    void end_batch();
    void add_batch_event(const ChannelEventInfo& info);

    // ---- Project AOV configuration ---------------------------------------------------------
    // Writes the unlocked layers into the entry "channels" of group; false
    // (group unchanged) when there is none.
    bool save_config(ParserGroup& group) const;
    // Adds the layers of group's "channels" entry; false when there is none.
    bool load_config(const ParserGroup& group);

    // ---- Names ------------------------------------------------------------------------------
    static const char* get_aov_blending_mode_name(const AovBlendingMode& mode);
    static const char* get_aov_filtering_mode_name(const AovFilteringMode& mode);
    static const char* get_aov_visual_hint_mode_name(const AovVisualHintMode& mode);
    static void get_aov_visual_hint_mode_names(CoreVector<CoreString>& names);
    static const char* convert_channel_name(const char* name);
    // 41 (old name, new name) channel pairs.
    static const CoreBasicArray<const char* [2]>& get_channel_name_conversion_table();

private:
    struct Layer {
        CoreString name;
        CoreString description;
        short channels[4];
        short flags;
        char separator;
        AovBlendingMode blending_mode;
        AovFilteringMode filtering_mode;
        AovVisualHintMode visual_hint_mode;
        int bit_depth;
        int bit_type;
    };

    bool init_factory_layers();
    void add_factory_builtin(const CoreString& name, const CoreBasicArray<CoreString>& suffixes,
                             const AovBlendingMode& blending, const AovVisualHintMode& visual_hint);
    void add_config_layers(const ParserGroup& root);
    bool is_layer(const short& index) const { return index >= 0 && static_cast<unsigned int>(index) < m_layer_count; }
    bool is_channel(const short& index) const
    {
        return index >= 0 && static_cast<unsigned int>(index) < m_channel_count;
    }
    // The index of the channel of that name, appended when new (INVALID_INDEX
    // when the table is full).
    short find_or_append_channel(const CoreString& name);
    void rebuild_group_enums();
    void rebuild_channel_enum();
    void raise_change(const ChannelEventInfo& info);
    void dispatch(const ChannelEventInfo& info);

    OfApp& m_application;
    OfEnum* m_aovs = nullptr;
    OfEnum* m_groups = nullptr;
    OfEnum* m_custom = nullptr;
    std::vector<Layer> m_layers;
    CoreVector<CoreString> m_channels;
    // Mirrors of the two sizes, for the getters that hand out references.
    unsigned int m_layer_count = 0;
    unsigned int m_channel_count = 0;
    std::vector<const ChannelEventInfo*> m_dispatching;
    bool m_batching = false;
    std::vector<ChannelEventInfo> m_batch_queue;
};
