#pragma once
// Attributes: one typed property of an object. The definition (name, kind,
// settings, presets, actions) is shared by every attribute made from one
// declaration; the values live in a share that instances borrow from their
// source until they localise.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_anim_curves/f_curve_key.h"
#include "qd_math/ruzuz_vec.h"

class AnimFCurve;
class FCurve;
class GuiIcon;
class OfTime;
namespace OfExpression {
class Expression;
class Binding;
struct QuietStores;
} // namespace OfExpression
class OfAction;
class OfAttr;
class OfAttrState;
class OfDirtinessEventInfo;
class OfEnum;
class OfObject;
class OfObjectFactory;
class OfCommandData;
struct OfSerialOptions;
struct OfAttrShared;
struct OfAttrRuntime;
struct OfAttrSubgraph;
struct OfAttrSubgraphNode;
class ParserEntry;
class ParserGroup;
class SysStatistic;
struct OfAttrDef;
struct OfAttrValueEntry;

// Frees a saved state (defined with it).
struct OfAttrStateDeleter {
    void operator()(OfAttrState* state) const;
};

// A 32-bit handle of an attribute; 0xFFFFFFFF is the null handle.
struct OfAttrReference;
class OfAttrIsCyclicTask;

class OfAttrPtr {
public:
    static constexpr uint32_t s_null = 0xFFFFFFFFu;
    OfAttrPtr() = default;
    OfAttrPtr(const OfAttr* attr);
    explicit OfAttrPtr(const uint32_t& handle) : m_handle(handle) {}
    operator OfAttr*() const;
    OfAttr* operator->() const { return static_cast<OfAttr*>(*this); }
    bool is_null() const { return m_handle == s_null; }
    const uint32_t& get_handle() const { return m_handle; }
    bool operator==(const OfAttrPtr& other) const { return m_handle == other.m_handle; }
    bool designates(const OfAttr* attr) const { return *this == OfAttrPtr(attr); }

private:
    uint32_t m_handle = s_null;
};

// The record of one attribute change.
class OfAttrEvent {
public:
    enum Type : int32_t {
        TYPE_SLEEP_MARKER = -1, TYPE_SET_VALUE = 0, TYPE_ADD_VALUE = 1, TYPE_REMOVE_VALUE = 2, TYPE_MOVE_VALUE = 3,
        TYPE_PERMUTE_VALUE = 4, TYPE_REMOVE_ALL = 5, TYPE_SET_COUNT = 6, TYPE_TEXTURE = 7, TYPE_ANIMATE = 8,
        TYPE_LOCALIZE = 9, TYPE_LOCK = 10, TYPE_SETTINGS = 11, TYPE_OVERRIDEN = 12, TYPE_READ_ONLY = 13,
        TYPE_PRESET = 14, TYPE_HIDDEN = 15, TYPE_PROMOTED = 16, TYPE_PROPAGATE = 17, TYPE_UNKNOWN = 18
    };
    enum Flag : uint8_t {
        EVENT_FLAG_LIVE = 0x01, EVENT_FLAG_INDIRECT = 0x02, EVENT_FLAG_DISABLE = 0x04, EVENT_FLAG_REFERENCES = 0x08,
        EVENT_FLAG_FROM_SOURCE = 0x10, EVENT_FLAG_VALUE_STATE = 0x20, EVENT_FLAG_REVERT = 0x40
    };
    // Dependency-graph information of a change, filed by the class of each record.
    // Holds one reference on every record: a copy adds one to each, and the last
    // holder to let go deletes the record.
    class DgInfo {
    public:
        // Moving and dropping an empty one, as almost every change record is,
        // stays inline: only a table calls out.
        DgInfo() noexcept = default;
        DgInfo(const DgInfo& other);
        DgInfo(DgInfo&& other) noexcept = default;
        DgInfo& operator=(const DgInfo& other);
        DgInfo& operator=(DgInfo&& other) noexcept = default;
        ~DgInfo() = default;
        // Takes over the caller's reference.
        void add(OfDirtinessEventInfo* info);
        const CoreVector<OfDirtinessEventInfo*>* find(const CoreClassInfo& class_info) const;
        bool is_empty() const { return !m_table; }

    private:
        struct Table;
        // Lets go of the table's references, then of the table.
        struct Release {
            void operator()(Table* table) const;
        };
        std::unique_ptr<Table, Release> m_table;
    };

    OfAttrEvent() = default;
    explicit OfAttrEvent(const int32_t& type) : m_type(type) {}
    static CoreString get_type_name(const int& type);
    const CoreVector<OfDirtinessEventInfo*>& get_dg_info() const { return m_empty_vec; }
    // The event takes over the caller's reference on the record.
    void add_dg_info(OfDirtinessEventInfo* info) const { m_dg_info.add(info); }
    // The records of that class, or an empty vector.
    const CoreVector<OfDirtinessEventInfo*>& get_dg_info(const CoreClassInfo& class_info) const;
    // The requester of changes that the user did not make.
    static void* driven_requester();

    int32_t m_type = TYPE_UNKNOWN;
    int32_t m_flags = 0;
    CoreVector<unsigned int> m_indices;
    // The keys that a curve-value edit touched.
    CoreVector<FCurveKeyId> m_key_ids;
    unsigned int m_count = 0;
    void* m_requester = nullptr;
    mutable DgInfo m_dg_info;
    static const CoreVector<OfDirtinessEventInfo*> m_empty_vec;
};

class OfAttr : public CoreBaseObject {
public:
    enum Type : int32_t {
        TYPE_BOOL = 0, TYPE_LONG = 1, TYPE_DOUBLE = 2, TYPE_STRING = 3, TYPE_FILE = 4,
        TYPE_REFERENCE = 5, TYPE_OBJECT = 6, TYPE_CURVE = 7, TYPE_ACTION = 8
    };
    static constexpr unsigned int TYPE_COUNT = 9;
    enum Container : int32_t { CONTAINER_SINGLE = 0, CONTAINER_ARRAY = 1, CONTAINER_LIST = 2 };
    static constexpr unsigned int CONTAINER_COUNT = 3;
    enum VisualHint : int32_t {
        VISUAL_HINT_ENUM = 0, VISUAL_HINT_COLOR, VISUAL_HINT_FILENAME_SAVE, VISUAL_HINT_FILENAME_OPEN,
        VISUAL_HINT_FOLDER, VISUAL_HINT_PERCENTAGE, VISUAL_HINT_SCALE, VISUAL_HINT_DISTANCE, VISUAL_HINT_ANGLE,
        VISUAL_HINT_FREQUENCY, VISUAL_HINT_TIME, VISUAL_HINT_FRAME, VISUAL_HINT_SUBFRAME, VISUAL_HINT_SECOND,
        VISUAL_HINT_AREA, VISUAL_HINT_WATT, VISUAL_HINT_SAMPLE, VISUAL_HINT_SUBSAMPLE, VISUAL_HINT_SAMPLE_PER_PIXEL,
        VISUAL_HINT_SUBPIXEL, VISUAL_HINT_PIXEL, VISUAL_HINT_PARENT_REFERENCE, VISUAL_HINT_CONTEXT, VISUAL_HINT_L,
        VISUAL_HINT_LA, VISUAL_HINT_RGB, VISUAL_HINT_RGBA, VISUAL_HINT_GRADIENT, VISUAL_HINT_MEMSIZE, VISUAL_HINT_TAG,
        VISUAL_HINT_TAG_MENU, VISUAL_HINT_SCRIPT, VISUAL_HINT_MULTILINE, VISUAL_HINT_GROUP, VISUAL_HINT_CUSTOM_UI,
        VISUAL_HINT_DEFAULT
    };
    static constexpr unsigned int VISUAL_HINT_COUNT = 36;
    enum Flag : int32_t {
        FLAG_PRIVATE = 1, FLAG_HIDDEN = 2, FLAG_SAVEABLE = 4, FLAG_TEXTURABLE = 8, FLAG_ANIMATABLE = 16,
        FLAG_SLIDER = 32, FLAG_NUMERIC_RANGE = 64, FLAG_UI_RANGE = 128, FLAG_DG_ACTIVE = 256, FLAG_DG_CYCLIC = 512,
        FLAG_DIRTINESS_PASS_THROUGH = 1024, FLAG_READ_ONLY = 2048, FLAG_SHADING_VARIABLE = 4096,
        FLAG_EXPERIMENTAL = 8192, FLAG_ADVANCED = 16384, FLAG_OVERRIDEN = 32768, FLAG_PROMOTE_ATTRIBUTE = 65536,
        FLAG_ALLOW_EXPRESSION = 131072
    };
    static constexpr unsigned int FLAG_COUNT = 18;
    // A declared attribute starts with FLAG_SAVEABLE, FLAG_DG_ACTIVE and FLAG_ALLOW_EXPRESSION.
    static constexpr int s_default_flags = FLAG_SAVEABLE | FLAG_DG_ACTIVE | FLAG_ALLOW_EXPRESSION;
    enum Dirtiness : int32_t {
        DIRTINESS_NONE = 0, DIRTINESS_MOTION_TRANSLATE = 1, DIRTINESS_MOTION_ROTATE = 2, DIRTINESS_MOTION_SCALE = 4,
        DIRTINESS_MOTION = 7, DIRTINESS_PARENTING = 8, DIRTINESS_SHADING_MATERIAL = 16, DIRTINESS_SHADING_LIGHT = 32,
        DIRTINESS_SHADING_GROUP_MATERIAL = 64, DIRTINESS_SHADING_GROUP_VISIBILITY = 128, DIRTINESS_SHADING_GROUP = 192,
        DIRTINESS_SHADING_VARIABLE = 256, DIRTINESS_SHADING = 496, DIRTINESS_GEOMETRY_BASE = 512,
        DIRTINESS_GEOMETRY_DEFORMED = 1024, DIRTINESS_GEOMETRY = 1536, DIRTINESS_IMAGE = 2048, DIRTINESS_GL = 4096,
        DIRTINESS_MOTION_BLUR = 8192, DIRTINESS_ALL = 16383
    };
    static constexpr unsigned int DIRTINESS_COUNT = 20;
    enum TextureMode : int32_t {
        TEXTURE_MODE_REPLACE = 0, TEXTURE_MODE_MULTIPLY = 1, TEXTURE_MODE_ADD = 2, TEXTURE_MODE_ALPHA_BLEND = 3
    };
    static constexpr unsigned int TEXTURE_MODE_COUNT = 4;
    enum ValuePage : int32_t { VALUE_PAGE_LIVE = 0, VALUE_PAGE_COMMITTED = 1 };
    enum State : uint16_t {
        STATE_INITIALIZED = 0x01, STATE_LOCAL_MUTED = 0x02, STATE_CAN_MUTE_LOCAL = 0x04, STATE_DISABLED = 0x08,
        STATE_CAN_DISABLE = 0x10, STATE_OVERRIDABLE = 0x20, STATE_LOCKED = 0x40, STATE_WEAK_REFERENCING = 0x80,
        STATE_REVERT_DIRTY = 0x100
    };
    static constexpr uint16_t s_initial_state = STATE_CAN_MUTE_LOCAL | STATE_CAN_DISABLE | STATE_OVERRIDABLE;

    // Whether an object setter checks the new references against cycles:
    // 0 checks and reports refusals, 1 checks silently, 2 does not check.
    struct CyclicCheckInfo {
        enum Policy : int32_t { CHECK_AND_REPORT = 0, CHECK_SILENTLY = 1, NO_CHECK = 2 };
        CyclicCheckInfo(const int32_t& value = CHECK_AND_REPORT) : policy(value) {}
        int32_t policy;
    };
    typedef void (*TagCandidateCallback)(const OfObject&, const OfAttr&, CoreVector<CoreString>&, CoreArray<bool>&);

    ~OfAttr() override;
    CORE_DECLARE_CLASS(OfAttr, CoreBaseObject)

    // ---- Identity ----------------------------------------------------------
    const CoreString& get_name() const;
    CoreString get_full_name() const;
    OfObject* get_parent_object() const { return m_object; }
    const Type& get_type() const;
    const Container& get_container() const;
    const VisualHint& get_visual_hint() const;
    const CoreString& get_group_name() const;
    bool is_array() const { return get_container() == CONTAINER_ARRAY; }
    bool is_single() const { return get_container() == CONTAINER_SINGLE; }
    bool is_list() const { return get_container() == CONTAINER_LIST; }
    // The definition does not come from the object's class prototype.
    bool is_custom() const;
    bool is_value_proto() const;
    bool is_local() const { return m_share_owner == m_handle && m_handle != OfAttrPtr::s_null; }
    bool is_instance() const { return !is_local(); }
    void initialize() { m_state |= STATE_INITIALIZED; }
    bool is_initialized() const { return (m_state & STATE_INITIALIZED) != 0; }
    void ensure_source();
    // Copies the definition settings and values of another attribute.
    OfAttr& operator=(const OfAttr& other);
    void copy_from(const OfAttr& other);
    const uint32_t& get_handle() const { return m_handle; }
    unsigned long long get_memory_size() const override;

    // ---- Names and tables --------------------------------------------------
    static CoreString get_type_name(const Type& type);
    static const CoreString& get_container_name(const Container& container);
    static Container get_container_from_name(const CoreString& name);
    static const CoreString& get_visual_hint_name(const VisualHint& hint);
    static VisualHint get_visual_hint_from_name(const CoreString& name);
    static const Flag& get_flag(const unsigned int& index);
    static CoreString get_flag_name(const Flag& flag);
    static bool get_flag_default_value(const Flag& flag);
    static const Dirtiness& get_dirtiness(const unsigned int& index);
    static CoreString get_dirtiness_name(const Dirtiness& dirtiness);
    static void get_dirtiness_names(CoreVector<CoreString>& names, const int& dirtiness);
    static CoreString get_texture_mode_name(const TextureMode& mode);
    // What a hint implies; false (type untouched) when it implies nothing.
    // A container of 3 means that the hint implies none.
    static bool get_info_from_visual_hint(const VisualHint& hint, Type& type, int& container, bool& fixed_count,
                                          unsigned int& count);
    static CoreString get_unit_from_visual_hint(const VisualHint& hint);
    static VisualHint get_visual_hint_from_unit(const CoreString& unit);
    static void get_type_min(const Type& type, double& out);
    static void get_type_max(const Type& type, double& out);

    // ---- Flags, ranges, filters and presets ----------------------------------
    int get_flags() const { return static_cast<int>(m_flags); }
    void set_flags(const int& flags);
    void set_hidden(const bool& hidden);
    void set_saveable(const bool& saveable);
    bool is_saveable() const { return (m_flags & FLAG_SAVEABLE) != 0; }
    bool is_texturable() const { return (m_flags & FLAG_TEXTURABLE) != 0; }
    bool is_dg_active() const { return (m_flags & FLAG_DG_ACTIVE) != 0; }
    bool is_dg_cyclic() const { return (m_flags & FLAG_DG_CYCLIC) != 0; }
    bool is_read_only() const { return (m_flags & FLAG_READ_ONLY) != 0; }
    bool is_private() const { return (m_flags & FLAG_PRIVATE) != 0; }
    bool is_slider() const { return (m_flags & FLAG_SLIDER) != 0; }
    bool is_range_enabled() const { return (m_flags & FLAG_NUMERIC_RANGE) != 0; }
    bool is_ui_range_enabled() const { return (m_flags & FLAG_UI_RANGE) != 0; }
    bool is_experimental() const { return (m_flags & FLAG_EXPERIMENTAL) != 0; }
    bool is_advanced() const { return (m_flags & FLAG_ADVANCED) != 0; }
    void set_slider(const bool& slider);
    void set_overridable(const bool& overridable);
    bool is_numeric_type() const;
    bool is_vec3d() const;
    bool is_vec4d() const;
    const CoreString& get_doc() const;
    const uint16_t& get_state() const { return m_state; }

    void set_texture_mode(const TextureMode& mode);
    TextureMode get_texture_mode() const;
    void enable_range(bool enable);
    void enable_ui_range(bool enable);
    void set_numeric_range(const double& min, const double& max);
    void set_numeric_ui_range(const double& min, const double& max);
    void get_numeric_range(double& min, double& max) const;
    void get_numeric_ui_range(double& min, double& max) const;
    double get_numeric_range_min() const;
    double get_numeric_range_max() const;
    double get_ui_range_min() const;
    double get_ui_range_max() const;
    void set_numeric_range_min(const double& min, const bool& reset);
    void set_numeric_range_max(const double& max, const bool& reset);
    void set_ui_range_min(const double& min, const bool& reset);
    void set_ui_range_max(const double& max, const bool& reset);

    void set_enum_type(const CoreString& name);
    const CoreString& get_enum_type() const;
    void set_context_filter(const CoreString& filter);
    const CoreString& get_context_filter() const;
    void set_scripting_filter(const CoreString& filter);
    const CoreString& get_scripting_filter() const;
    void set_group_filter(const CoreString& filter);
    const CoreString& get_group_filter() const;
    void set_null_label(const CoreString& label);
    const CoreString& get_null_label() const;
    void set_null_value(const CoreString& value);
    const CoreString& get_null_value() const;
    // The file-name extensions and the object filters share one array.
    void set_filename_extensions(const CoreBasicArray<CoreString>& extensions);
    const CoreVector<CoreString>& get_filename_extensions() const;
    void set_object_filters(const CoreBasicArray<CoreString>& filters, void* requester);
    const CoreVector<CoreString>& get_object_filters() const;

    void add_preset(const CoreString& label, const CoreString& value, const GuiIcon* icon);
    unsigned int get_preset_count() const;
    const CoreString& get_preset_label(const unsigned int& index) const;
    const CoreString& get_preset_value(const unsigned int& index) const;
    const GuiIcon* get_preset_icon(const unsigned int& index) const;
    void remove_all_presets();
    void remove_preset(const unsigned int& index);
    void remove_preset(const CoreString& label);
    void apply_preset(const unsigned int& index);
    void apply_preset(const CoreString& label);
    bool has_preset() const;
    // -1 when no preset has the label.
    int get_preset_index(const CoreString& label) const;
    const CoreString& get_preset_value(const CoreString& label) const;
    void set_preset_label(const unsigned int& index, const CoreString& label);
    void set_preset_value(const unsigned int& index, const CoreString& value);
    void set_preset_value(const CoreString& label, const CoreString& value);
    // The first preset whose value is the current first value; 0xFFFFFFFF for none.
    unsigned int get_applied_preset_index() const;
    CoreString get_applied_preset_label() const;
    void get_preset_hints(CoreArray<bool>& hints) const;
    void populate_presets_from_enum();
    void set_tag_candidate_callback(TagCandidateCallback callback);
    TagCandidateCallback get_tag_candidate_callback() const;
    // The callback's candidates, or the preset labels of an enumeration with
    // the module's hints.
    void get_tag_candidates(CoreVector<CoreString>& candidates, CoreArray<bool>& hints) const;

    OfAction* add_action(const CoreString& name);
    bool has_actions() const;
    const CoreVector<OfAction*>& get_actions() const;

    OfEnum* get_enum() const;

    // ---- Values --------------------------------------------------------------
    // Getters read through overrides, disabling and muting (get_source_share);
    // an index past the count reads false, 0, 0.0 or "".
    unsigned int get_value_count(const bool& flag = false) const;
    void set_value_count(const unsigned int& count, void* requester);
    unsigned int get_serialized_value_count() const;
    bool get_bool(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const;
    int32_t get_long(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const;
    double get_double(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const;
    CoreString get_string(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE,
                          const bool& flag = false) const;
    RUzuzVec2<double> get_vec2d(const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec3<double> get_vec3d(const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec4<double> get_vec4d(const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_values(CoreVector<bool>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_values(CoreVector<int32_t>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_values(CoreVector<double>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_values(CoreVector<CoreString>& out, const ValuePage& page = VALUE_PAGE_LIVE, const bool& flag = false) const;
    // Stored values without the list's visible mapping.
    CoreString get_raw_string(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE,
                              const bool& flag = false) const;
    RUzuzVec2<double> get_raw_vec2d(const ValuePage& page = VALUE_PAGE_LIVE) const { return get_vec2d(page); }
    RUzuzVec3<double> get_raw_vec3d(const ValuePage& page = VALUE_PAGE_LIVE) const { return get_vec3d(page); }
    RUzuzVec4<double> get_raw_vec4d(const ValuePage& page = VALUE_PAGE_LIVE) const { return get_vec4d(page); }
    void get_raw_values(CoreArray<CoreString>& out, const ValuePage& page = VALUE_PAGE_LIVE,
                        const bool& flag = false) const;
    void get_raw_values(CoreVector<CoreString>& out, const ValuePage& page = VALUE_PAGE_LIVE,
                        const bool& flag = false) const;

    void set_bool(const bool& value, const unsigned int& index = 0, void* data = nullptr);
    void set_bool(const CoreBasicArray<bool>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void set_bool(const CoreBasicArray<bool>& values, void* data);
    void set_long(const int32_t& value, const unsigned int& index = 0, void* data = nullptr);
    void set_long(const CoreBasicArray<int32_t>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void set_long(const CoreBasicArray<int32_t>& values, void* data);
    void set_double(const double& value, const unsigned int& index = 0, void* data = nullptr);
    void set_double(const CoreBasicArray<double>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void set_double(const CoreBasicArray<double>& values, void* data);
    void set_string(const CoreString& value, const unsigned int& index = 0, void* data = nullptr);
    void set_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void set_string(const CoreBasicArray<CoreString>& values, void* data);
    void change_bool(const bool& value, const unsigned int& index = 0, void* data = nullptr);
    void change_long(const int32_t& value, const unsigned int& index = 0, void* data = nullptr);
    void change_double(const double& value, const unsigned int& index = 0, void* data = nullptr);
    void change_string(const CoreString& value, const unsigned int& index = 0, void* data = nullptr);
    void change_bool(const CoreBasicArray<bool>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void change_bool(const CoreBasicArray<bool>& values, void* data);
    void change_long(const CoreBasicArray<int32_t>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void change_long(const CoreBasicArray<int32_t>& values, void* data);
    void change_double(const CoreBasicArray<double>& values, const CoreBasicArray<unsigned int>& indices, void* data);
    void change_double(const CoreBasicArray<double>& values, void* data);
    void change_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<unsigned int>& indices,
                       void* data);
    void change_string(const CoreBasicArray<CoreString>& values, void* data);
    // The list forms replace all values, as the whole-array forms do.
    void set_bool(const CoreList<bool>& values, void* data);
    void set_long(const CoreList<int32_t>& values, void* data);
    void set_double(const CoreList<double>& values, void* data);
    void set_string(const CoreList<CoreString>& values, void* data);
    void change_bool(const CoreList<bool>& values, void* data);
    void change_long(const CoreList<int32_t>& values, void* data);
    void change_double(const CoreList<double>& values, void* data);
    void change_string(const CoreList<CoreString>& values, void* data);
    void set_vec3d(const RUzuzVec3<double>& value, void* data = nullptr);
    void set_vec4d(const RUzuzVec4<double>& value, void* data = nullptr);
    void change_vec3d(const RUzuzVec3<double>& value, void* data = nullptr);
    void change_vec4d(const RUzuzVec4<double>& value, void* data = nullptr);
    void add_bool(const bool& value, void* data = nullptr);
    void add_long(const int32_t& value, void* data = nullptr);
    void add_double(const double& value, void* data = nullptr);
    void add_string(const CoreString& value, void* data = nullptr);
    void add_string(const CoreBasicArray<CoreString>& values, void* data);
    // For embedded objects: the value is a class name, the name the embedded
    // object's, the model the path of an object whose flags it takes.
    void add_string(const CoreString& value, const CoreString& name, void* data);
    void add_string(const CoreString& value, const CoreString& name, const CoreString& model, void* data);
    void add_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<CoreString>& names, void* data);
    void add_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<CoreString>& names,
                    const CoreBasicArray<CoreString>& models, void* data);
    void inc_double(const double& delta, const unsigned int& index = 0, void* data = nullptr);
    void inc_long(const int32_t& delta, const unsigned int& index = 0, void* data = nullptr);
    void toggle_bool(const unsigned int& index = 0, void* data = nullptr);
    void remove_item(const unsigned int& index, void* data = nullptr);
    void remove_item(const CoreBasicArray<unsigned int>& indices, void* data);
    void remove_item(const CoreList<unsigned int>& indices, void* data);
    void remove_all(void* data = nullptr);
    void move_item(const unsigned int& from, const unsigned int& to, void* data = nullptr);
    void permute(const CoreBasicArray<unsigned int>& order, const bool& check, void* data);
    void permute(const CoreList<unsigned int>& order, const bool& check, void* data);
    void set_locked(const bool& locked, void* data = nullptr);
    bool is_locked() const { return (m_state & STATE_LOCKED) != 0; }
    bool is_editable(const int& mask) const;

    // ---- References and embedded objects ----------------------------------------
    void set_object(OfObject* object, const unsigned int& index = 0, void* data = nullptr,
                    const CyclicCheckInfo& policy = CyclicCheckInfo());
    void set_object(const CoreBasicArray<OfObject*>& objects, const CoreBasicArray<unsigned int>& indices, void* data,
                    const CyclicCheckInfo& policy = CyclicCheckInfo());
    // Replaces all values by the given objects.
    void set_object(const CoreBasicArray<OfObject*>& objects, void* data,
                    const CyclicCheckInfo& policy = CyclicCheckInfo());
    void set_object(const CoreList<OfObject*>& objects, void* data, const CyclicCheckInfo& policy = CyclicCheckInfo());
    void add_object(OfObject* object, void* data = nullptr);
    void add_object(const CoreBasicArray<OfObject*>& objects, void* data);
    // A TYPE_OBJECT value not made yet is made by this read.
    OfObject* get_object(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE,
                         const bool& enabled_only = false) const;
    OfObject* get_group(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE,
                        const bool& enabled_only = false) const;
    void remove_object(const OfObject& object, void* data = nullptr);
    CoreString get_object_filter() const;
    void set_weak_referencing(const bool& weak, void* data = nullptr);
    bool is_weak_referencing() const { return (m_state & STATE_WEAK_REFERENCING) != 0; }
    OfObject* get_top_object() const;

    // ---- Value states and validators --------------------------------------------
    typedef void (*Validator)(const OfAttr& attr, void* value, void* user_data);
    typedef void (*IndexValidator)(const OfAttr& attr, void* value, const unsigned int& index, void* user_data);
    // Validators get a pointer to the value by type (bool*, int32_t*, double*, CoreString*).
    void add_validator(IndexValidator validator, void* user_data);
    void add_validator(Validator validator, void* user_data);
    void remove_validator(void* validator, void* user_data);
    void enable_validator(void* validator, void* user_data);
    void disable_validator(void* validator, void* user_data);
    void enable_all_validators();
    void disable_all_validators();
    void remove_all_validators();
    unsigned int get_validator_count() const;
    bool is_value_locked(const unsigned int& index) const;
    void set_value_locked(const unsigned int& index, const bool& locked, void* requester = nullptr);
    void set_value_locked(const CoreBasicArray<unsigned int>& indices, const bool& locked, void* requester);
    bool is_value_disabled(const unsigned int& index) const;
    bool is_any_value_disabled() const;
    void set_value_disabled(const unsigned int& index, const bool& disabled, void* requester = nullptr);
    void set_value_disabled(const CoreBasicArray<unsigned int>& indices, const bool& disabled, void* requester);
    // Replaces the whole list of disabled values (empty: none).
    void set_disabled_values(const CoreBasicArray<unsigned int>& indices, void* requester);
    void set_disabled(const bool& disabled);
    bool is_disabled() const { return (m_state & STATE_DISABLED) != 0; }
    bool can_disable() const { return (m_state & STATE_CAN_DISABLE) != 0; }
    void set_can_disable(bool can);
    void set_read_only(const bool& read_only);
    void set_private(const bool& value);
    void set_texturable(const bool& on);
    void set_dg_active(const bool& on);
    void set_dg_cyclic(const bool& on);
    bool is_hidden() const;
    void set_container(const Container& container);
    CoreString get_flags_names() const;

    // ---- Sources and layering ------------------------------------------------------
    OfAttr* get_proto() const;
    bool is_proto() const;
    bool is_custom_root() const;
    bool is_custom_instance() const;
    bool is_default_value() const;
    OfAttr* get_source() const;
    OfAttr* get_serialized_source() const;
    bool is_value_equal_to(const OfAttr& other, const bool& visible) const;
    // Gives an instance attribute values of its own, copied from what it read
    // (true), or makes it follow its source again (false).
    void make_local(const bool& local, void* requester);

    // ---- Local values, saved states and reverting ------------------------------------
    void localize(const bool& local, void* data);
    void mute_local_value(const bool& mute);
    bool is_local_muted() const { return (m_state & STATE_LOCAL_MUTED) != 0; }
    bool can_mute_local_value() const { return (m_state & STATE_CAN_MUTE_LOCAL) != 0; }
    void set_can_mute_local_value(bool can);
    // Drops the override, the local value and the muted, disabled and locked bits.
    void reset();
    // The caller owns the state (free it with delete_state).
    OfAttrState* save_state(const ValuePage& page) const;
    void restore_state(OfAttrState* state, const bool& delete_after);
    void revert(OfAttrState* state, const bool& delete_after);
    // Takes ownership of state.
    void update_revert(const bool& force, OfAttrState* state);
    void release_revert();
    bool can_revert() const { return m_revert_state != nullptr; }
    const OfAttrState* get_revert_state() const { return m_revert_state.get(); }
    void print_revert_state() const;
    void dirty_revert(const bool& dirty);
    bool is_revert_dirty() const { return (m_state & STATE_REVERT_DIRTY) != 0; }
    static void delete_state(OfAttrState* state);

    // ---- Overrides -----------------------------------------------------------------------
    void override(OfAttr* attr, void* data);
    void remove_override(void* data);
    OfAttr* get_override() const;
    // Leaves the vector unchanged when this attribute overrides nothing.
    void get_override_users(CoreVector<OfAttr*>& users) const;
    bool is_override() const;
    bool is_override_user_protected() const;
    bool can_use_override() const { return (m_state & STATE_OVERRIDABLE) != 0; }
    bool can_use_override(const OfAttr* attr) const;
    bool is_overriden() const { return (m_flags & FLAG_OVERRIDEN) != 0; }
    void set_overriden(const bool& flag);
    static bool is_override_flag_change_event(const OfAttrEvent& event);
    static bool is_revert_event_info(const OfAttrEvent& event);
    bool is_promoted() const { return (m_flags & FLAG_PROMOTE_ATTRIBUTE) != 0; }
    void set_promoted(const bool& flag);

    // ---- Changes ------------------------------------------------------------------
    void asleep();
    void awake(const bool& discard);
    bool is_asleep() const;
    bool is_awake() const { return !is_asleep(); }
    const OfAttrEvent& get_event_info() const;
    const CoreBasicArray<OfAttrEvent>& get_event_infos() const;
    void raise_object_attr_changed();
    // Objects this attribute references or embeds were disabled or enabled:
    // bit 0x1 for references and embedded objects, 0x2 for the texture.
    void notify_object_disabled(const int& mode, void* requester);
    // File attributes with values of their own, for code that reloads files.
    void add_to_path_attrs();
    void remove_from_path_attrs() const;
    static const CoreSet<OfAttr*>& get_path_attrs();
    bool is_synchronized() const;
    void set_output_dirtiness(const int& dirtiness) { m_output_dirtiness = dirtiness; }
    void set_input_dirtiness(const int& dirtiness) { m_input_dirtiness = dirtiness; }
    static void get_dirtinesses(CoreVector<Dirtiness>& out, const int& mask);
    void remove_dependency(CoreString name);
    static void clear_subgraph_cache();
    // Attributes of the cached dependent set, parents first (for inspection).
    static unsigned int get_cached_subgraph_count();
    // The attributes the subgraphs built on this thread so far held, each
    // counted once a graph (what the sends' walks cost, for the tests).
    static unsigned long long get_subgraph_nodes_built();
    void get_dependents(CoreVector<OfAttr*>& out);

    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // ---- Dirtiness and dependencies -----------------------------------------
    int get_input_dirtiness() const { return m_input_dirtiness; }
    int get_output_dirtiness() const { return m_output_dirtiness; }
    void set_def_input_dirtiness(const int& dirtiness);
    int get_def_input_dirtiness() const;
    void set_def_output_dirtiness(const int& dirtiness);
    int get_def_output_dirtiness() const;
    void add_dependency(CoreString name);
    unsigned int get_dependency_count() const;
    OfAttr* get_dependency(const unsigned int& index) const;

    // ---- Animation ------------------------------------------------------------------
    // A value's own animation curve, driven by the scene time.
    AnimFCurve* add_fcurve(const unsigned int& index, void* data);
    AnimFCurve* add_fcurve(const ParserEntry& entry, const unsigned int& index, void* data);
    AnimFCurve* add_fcurve_with_key(const unsigned int& index, void* data);
    // index -1: every value.
    void remove_fcurve(const unsigned int& index, void* data);
    void remove_anim(const unsigned int& index, void* data);
    void set_key(const double& time, const unsigned int& index, void* data);
    AnimFCurve* get_fcurve(const unsigned int& index) const;
    bool has_fcurve(const unsigned int& index) const;
    bool is_animated(const unsigned int& index) const;
    bool is_driver_anim_fcurve(const unsigned int& index) const;
    bool is_animatable() const { return (m_flags & FLAG_ANIMATABLE) != 0; }
    void set_animatable(const bool& animatable);
    void set_time(const double& time);
    // Safe from any thread while nothing edits the attributes read.
    double get_double_at(const double& time, const unsigned int& index) const;
    RUzuzVec3<double> get_vec3d_at(const double& time);
    RUzuzVec4<double> get_vec4d_at(const double& time);
    void drive_bool(const bool& value, const unsigned int& index, void* data);

    // ---- Curve values (TYPE_CURVE) -----------------------------------------------------
    void add_curve_key(const int& type, const double& x, const double& y, const unsigned int& index, void* data);
    void add_curve_key(const int& type, const double& x, const CoreBasicArray<double>& ys, void* data);
    void remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index, void* data);
    void remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void remove_curve_key(const FCurveKeyId& id, const unsigned int& index, void* data);
    void remove_curve_key(const FCurveKeyId& id, void* data);
    void change_curve(const FCurve& curve, const unsigned int& index, void* data);
    void set_curve(const FCurve& curve, const unsigned int& index, void* data);
    void set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                            void* data);
    void set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void set_curve_key_type(const int& type, const FCurveKeyId& id, const unsigned int& index, void* data);
    void set_curve_key_type(const int& type, const FCurveKeyId& id, void* data);
    void change_curve_key_x(const double& x, const FCurveKeyId& id, const unsigned int& index, void* data);
    void change_curve_key_x(const double& x, const FCurveKeyId& id, void* data);
    void change_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                            const unsigned int& index, void* data);
    void change_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void set_curve_key_x(const double& x, const FCurveKeyId& id, const unsigned int& index, void* data);
    void set_curve_key_x(const double& x, const FCurveKeyId& id, void* data);
    void set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                         const unsigned int& index, void* data);
    void set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void change_curve_key_y(const double& y, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                            void* data);
    void change_curve_key_y(const double& y, const FCurveKeyId& id, const unsigned int& index, void* data);
    void change_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void change_curve_key_y(const CoreBasicArray<double>& ys, const FCurveKeyId& id, void* data);
    void set_curve_key_y(const double& y, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                         void* data);
    void set_curve_key_y(const double& y, const FCurveKeyId& id, const unsigned int& index, void* data);
    void set_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids, void* data);
    void set_curve_key_y(const CoreBasicArray<double>& ys, const FCurveKeyId& id, void* data);
    FCurve* get_curve(const unsigned int& index, const ValuePage& page = VALUE_PAGE_LIVE) const;
    double get_curve_double(const double& x, const unsigned int& index, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_curve_values(CoreArray<double>& out, const double& x, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_curve_values(CoreArray<double>& out, const CoreBasicArray<double>& xs,
                          const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec2<double> get_curve_vec2d(const double& x, const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec3<double> get_curve_vec3d(const double& x, const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec4<double> get_curve_vec4d(const double& x, const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec2<double> get_curve_vec2d(const RUzuzVec2<double>& v, const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec3<double> get_curve_vec3d(const RUzuzVec3<double>& v, const ValuePage& page = VALUE_PAGE_LIVE) const;
    RUzuzVec4<double> get_curve_vec4d(const RUzuzVec4<double>& v, const ValuePage& page = VALUE_PAGE_LIVE) const;

    // ---- Expressions, shading variables and textures ----------------------------------
    void set_expression(const CoreBasicArray<CoreString>& texts, const CoreBasicArray<unsigned int>& indices,
                        const CoreBasicArray<bool>& activated, void* data);
    void set_expression(const CoreString& text, unsigned int index, bool activated, void* data);
    void activate_expression(const CoreBasicArray<bool>& activated, const CoreBasicArray<unsigned int>& indices,
                             void* data);
    void activate_expression(bool activated, unsigned int index, void* data);
    void enable_expression(bool enable);
    bool is_expression_enabled() const { return (m_flags & FLAG_ALLOW_EXPRESSION) != 0; }
    bool can_manage_expression() const;
    const CoreString& get_expression(unsigned int index) const;
    bool is_expression_bound(unsigned int index) const;
    bool is_expression_activated(unsigned int index) const;
    bool is_expression_legacy(unsigned int index) const;
    bool is_any_expression_bound() const;
    // Whether the value's expression reads itself, at once or through other
    // expressions: each evaluation would then build on the last one.
    bool is_expression_cyclic(unsigned int index) const;
    void bind_shading_variable(const CoreString& name, void* data);
    void unbind_shading_variable(void* data);
    void activate_shading_variable(const bool& activated, void* data);
    void enable_shading_variable(const bool& enabled);
    const CoreString& get_bound_shading_variable() const;
    bool is_bound_to_shading_variable() const;
    bool is_shading_variable_activated() const;
    bool is_shading_variable_enabled() const { return (m_flags & FLAG_SHADING_VARIABLE) != 0; }
    void set_texture(OfObject* texture, void* data);
    OfObject* get_texture(const bool& enabled_only) const;
    bool is_textured(const bool& enabled_only) const { return get_texture(enabled_only) != nullptr; }
    void set_texture_channel_group(const short& group, void* data);
    short get_texture_channel_group() const;
    // Driven by an enabled texture or an activated shading variable.
    bool is_shading_dependent() const { return is_textured(true) || is_shading_variable_activated(); }
    bool is_using_override() const { return m_override != OfAttrPtr::s_null; }
    bool is_depending_on_variable(const CoreString&) const { return false; }

    // ---- Raw reads: the values as the typed getters give them -----------------
    bool get_raw_bool(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const
    {
        return get_bool(index, page);
    }
    double get_raw_double(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const
    {
        return get_double(index, page);
    }
    int32_t get_raw_long(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE) const
    {
        return get_long(index, page);
    }
    OfObject* get_raw_object(const unsigned int& index = 0, const ValuePage& page = VALUE_PAGE_LIVE,
                             const bool& enabled_only = false) const
    {
        return get_object(index, page, enabled_only);
    }
    void get_raw_values(CoreArray<int32_t>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreVector<int32_t>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreArray<double>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreVector<double>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreArray<bool>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreVector<bool>& out, const ValuePage& page = VALUE_PAGE_LIVE) const;
    void get_raw_values(CoreArray<OfObject*>& out, const ValuePage& page = VALUE_PAGE_LIVE,
                        const bool& enabled_only = false) const;
    void get_raw_values(CoreVector<OfObject*>& out, const ValuePage& page = VALUE_PAGE_LIVE,
                        const bool& enabled_only = false) const;

    // ---- Serial form --------------------------------------------------------
    ParserEntry* serialize(const OfSerialOptions& options) const;
    bool deserialize(const ParserEntry& entry, const OfSerialOptions& options);
    void serialize_group(const OfSerialOptions& options, ParserGroup* group) const;
    bool deserialize_group(const ParserGroup& group, const OfSerialOptions& options);
    // Written by the object layer when local or when this holds.
    static bool is_serialization_needed(const OfAttr& attr, const OfSerialOptions& options);
    bool is_serialize_group_needed(const OfSerialOptions& options) const;
    void serialize_value(const OfSerialOptions& options, ParserEntry* entry) const;
    void serialize_value(const OfSerialOptions& options, ParserEntry* entry, const unsigned int& index) const;
    void serialize_flags(ParserGroup* group) const;
    ParserEntry* serialize_uidata() const;
    // Creates one embedded object from its entry and appends it as the last value.
    void add_entry(const ParserEntry& entry, void* requester, const OfSerialOptions& options);

    // ---- Settings and UI data ---------------------------------------------------
    // Settings live in the value share and travel with the values; the plain
    // reads look at the share the getters read, the serialized ones at our own.
    void add_settings(const CoreString& key, const ParserEntry& entry, void* data);
    void remove_settings(const CoreString& key, void* data);
    void remove_all_settings(void* data);
    ParserEntry* settings_exists(const CoreString& key) const;
    ParserEntry* get_settings(const CoreString& key) const;
    unsigned int get_settings_count() const;
    void get_settings_keys(CoreVector<CoreString>& keys) const;
    ParserEntry* serialized_settings_exists(const CoreString& key) const;
    ParserEntry* get_serialized_settings(const CoreString& key) const;
    unsigned int get_serialized_settings_count() const;
    void get_serialized_settings_keys(CoreVector<CoreString>& keys) const;
    // UI data: string pairs kept per attribute outside it, in one process-wide table.
    void set_ui_data(const CoreString& key, const CoreString& value);
    CoreString* get_ui_data(const CoreString& key);
    bool has_ui_data() const;
    void clear_ui_data(const CoreString& key);
    void clear_ui_data();

    // ---- Saved values: the own share only, as written to files ------------------
    bool get_serialized_bool(const unsigned int& index, const ValuePage& page) const;
    int32_t get_serialized_long(const unsigned int& index, const ValuePage& page) const;
    double get_serialized_double(const unsigned int& index, const ValuePage& page) const;
    CoreString get_serialized_string(const unsigned int& index, const ValuePage& page) const;
    OfObject* get_serialized_object(const unsigned int& index, const ValuePage& page) const;
    void get_serialized_values(CoreArray<int32_t>& out, const ValuePage& page) const;
    void get_serialized_values(CoreArray<double>& out, const ValuePage& page) const;
    void get_serialized_values(CoreArray<OfObject*>& out, const ValuePage& page) const;
    void get_serialized_values(CoreArray<CoreString>& out, const ValuePage& page) const;
    void get_serialized_values(CoreArray<bool>& out, const ValuePage& page) const;
    void get_serialized_values(CoreVector<int32_t>& out, const ValuePage& page) const;
    void get_serialized_values(CoreVector<double>& out, const ValuePage& page) const;
    void get_serialized_values(CoreVector<OfObject*>& out, const ValuePage& page) const;
    void get_serialized_values(CoreVector<CoreString>& out, const ValuePage& page) const;
    void get_serialized_values(CoreVector<bool>& out, const ValuePage& page) const;
    RUzuzVec2<double> get_serialized_vec2d(const ValuePage& page) const;
    RUzuzVec3<double> get_serialized_vec3d(const ValuePage& page) const;
    RUzuzVec4<double> get_serialized_vec4d(const ValuePage& page) const;
    OfObject* get_serialized_group(const unsigned int& index, const ValuePage& page) const;
    bool is_serialized_value_equal_to(const OfAttr& attr) const;
    bool is_serialized_animated(const unsigned int& index) const;
    const FCurve* get_serialized_curve(const unsigned int& index, const ValuePage& page) const;
    double get_serialized_curve_double(const double& x, const unsigned int& index, const ValuePage& page) const;
    void get_serialized_curve_values(CoreArray<double>& out, const double& x, const ValuePage& page) const;
    void get_serialized_curve_values(CoreArray<double>& out, const CoreBasicArray<double>& xs,
                                     const ValuePage& page) const;
    void get_serialized_curve_values(CoreVector<double>& out, const double& x, const ValuePage& page) const;
    RUzuzVec3<double> get_serialized_curve_vec3d(const double& x, const ValuePage& page) const;
    AnimFCurve* get_serialized_fcurve(const unsigned int& index) const;
    bool has_serialized_fcurve(const unsigned int& index) const;
    double get_serialized_double_at(const double& time, const unsigned int& index) const;
    RUzuzVec3<double> get_serialized_vec3d_at(const double& time) const;
    const CoreString& get_serialized_expression(unsigned int index) const;
    bool is_serialized_expression_bound(unsigned int index) const;
    bool is_serialized_expression_activated(unsigned int index) const;
    bool is_any_serialized_expression_bound() const;
    bool is_serialized_driver_anim_fcurve(const unsigned int& index) const;
    const CoreString& get_serialized_bound_shading_variable() const;
    bool is_serialized_bound_to_shading_variable() const;
    bool is_serialized_shading_variable_activated() const;
    OfObject* get_serialized_texture() const;
    bool is_serialized_textured() const { return get_serialized_texture() != nullptr; }
    const int16_t& get_serialized_texture_channel_group() const;
    bool is_serialized_value_locked(const unsigned int& index) const;
    bool is_any_serialized_value_locked() const;
    bool is_serialized_value_disabled(const unsigned int& index) const;
    bool is_any_serialized_value_disabled() const;

    void get_statistics(SysStatistic& statistic) const;

    static const OfAttrEvent m_default_event_info;

protected:
    bool has_flag_overrides() const;
    bool has_expression_overrides(const unsigned int& index) const;
    void _mute_local_value(const bool& mute);

private:
    friend class OfObject;
    friend class OfContext;
    friend class OfAttrPtr;
    friend struct OfAttrCommands;
    friend class OfOverrides;
    friend class OfAttrIsCyclicTask;
    friend class OfAttrValueManager;
    OfAttr(OfObject& owner, OfAttr& source);
    OfAttr(OfObject& owner, const CoreString& name, const Type& type, const Container& container,
           const VisualHint& hint, const CoreString& group);
    OfAttr(const OfAttr&) = delete;
    // The sleep and the wake once the evaluation test and the queue's replay
    // were done for them; the wake says whether it sent anything.
    void fall_asleep();
    bool wake(const bool& discard);
    // The wake of an attribute whose changes nobody hears, where nothing is
    // queued or evaluating on the application's thread and no attribute
    // overrides or reaches another: the object's date is left to the caller.
    void wake_unheard();

    // Serial form
    static char get_default_private_flags() { return static_cast<char>(s_initial_state); }
    void deserialize_flags(const ParserGroup& group);
    void deserialize_uidata(const ParserGroup& group);
    bool deserialize_value(const OfSerialOptions& options, const ParserEntry& entry);
    bool deserialize_value(const OfSerialOptions& options, const ParserEntry& entry, const unsigned int& position,
                           const unsigned int& index, CoreVector<OfObject*>& objects,
                           CoreVector<unsigned int>& object_indices, CoreVector<CoreString>& strings,
                           CoreVector<unsigned int>& string_indices);
    void _deserialize_embedded(const ParserEntry* names, const ParserEntry* indices);
    void store_collected(const CoreVector<OfObject*>& objects, const CoreVector<unsigned int>& object_indices,
                         const CoreVector<CoreString>& strings, const CoreVector<unsigned int>& string_indices);
    // A number or plain text read into this attribute's own storage as its set
    // would store it; false when the set must do it (animated, other types, ...).
    bool read_number_in_place(const ParserEntry& source, const unsigned int& index);
    // Plain numbers or texts read into a sleeping attribute that shares its
    // class's values: made local at their final size and written with one
    // change record; false, having done nothing, when the general read must.
    bool read_shared_values(const ParserEntry& source);
    CoreString write_object_path(const OfObject& object, const OfSerialOptions& options, const bool& texture,
                                 bool& skip) const;
    const OfAttr* get_declaring_attr() const;
    // The local mute bit as read from a file, with its change record.
    void set_local_mute_state(const bool& muted);
    // Saved-value primitives over one share, with the getters' conversions.
    bool _get_bool(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const;
    int32_t _get_long(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const;
    double _get_double(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const;
    CoreString _get_string(const OfAttrShared* share, const unsigned int& index, const ValuePage& page,
                           const bool& raw) const;
    // The object a reference text names: embedded (".name"), external
    // ("ext://..."), in the context, or a new pending object.
    OfObject* resolve_reference_path(const CoreString& text) const;
    void set_reference_paths(const CoreString* values, const unsigned int* indices, const unsigned int& count,
                             void* data, const int& page, const unsigned int& origin);

    // Enumerations
    friend class OfEnum;
    friend class OfObjectFactory;
    void set_enum(OfEnum* enumeration);
    void relink_enum(OfEnum* enumeration);
    // The owner of a definition leaves its enumeration and any wait for one.
    void release_enum();

    // Storage
    void init_share();
    void init_generation();
    void release_share();
    void construct_share(const OfAttrShared* model);
    const OfAttrShared* get_source_share() const;
    OfAttr* get_same_attr(OfObject* object) const;
    OfAttr* get_serialized_source_attr() const;
    OfAttr* get_serialized_source_attr_to_set() const;
    OfAttr* get_source_attr(const int& flags) const;
    void copy_values_from(const OfAttr& other);
    // Differs from the declaring attribute in the flags and states that are written out.
    bool has_flag_modifications() const;
    void adopt_copy(const uint32_t& old_owner);
    void refresh_instancing(const uint32_t& old_owner);
    void resize_values(const unsigned int& count);

    // Typed primitives
    void _set_bool(const bool* values, const unsigned int* indices, const unsigned int& count, void* data,
                   const int& page, const bool& from_expression);
    void _set_long(const int32_t* values, const unsigned int* indices, const unsigned int& count, void* data,
                   const int& page);
    void _set_double(const double* values, const unsigned int* indices, const unsigned int& count, void* data,
                     const int& page, const unsigned int& origin);
    void _set_string(const CoreString* values, const unsigned int* indices, const unsigned int& count, void* data,
                     const int& page, const unsigned int& origin);
    template <typename T, typename Access>
    void store_plain(const T* values, const unsigned int* indices, const unsigned int& count, void* data,
                     const int& page, Access access, const unsigned int& event_flags);
    template <typename T>
    void set_all(const CoreBasicArray<T>& values, void* data, const int& page);
    void _set_vec(const double* values, const unsigned int& size, void* data, const int& page);
    template <typename T>
    void add_value(const T& value, void* data);
    void _add_string(const CoreString* values, const unsigned int& count, void* data);
    void _add_string(const CoreString* values, const CoreString* names, const CoreString* models,
                     const unsigned int& count, void* data);
    void add_embedded_values(const CoreString* values, const CoreString* names, const CoreString* models,
                             const unsigned int& count, void* data);
    bool _check_valid_indices(const unsigned int* indices, const unsigned int& count) const;
    template <typename T>
    bool validate(T& value, const unsigned int& index) const;
    bool stored_equal(const double& value, const unsigned int& index) const;
    void store_double(OfAttrValueEntry& entry, const double& value, const int& page);
    void set_lock_bits(const CoreVector<unsigned int>& indices, const bool& locked, void* requester);

    // References and embedded objects
    void _set_object(OfObject* const* objects, const unsigned int* indices, const unsigned int& count, void* data,
                     const ValuePage& page, const CyclicCheckInfo& policy, const unsigned int& origin);
    void _set_reference(OfAttrReference** references, const int& kind, const unsigned int* indices,
                        OfObject** objects, const unsigned int& count);
    void set_all_objects(const CoreBasicArray<OfObject*>& given, void* data, const CyclicCheckInfo& policy);
    void _add_object(OfObject* const* objects, const unsigned int& count, void* data);
    OfObject* _get_object(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const;
    OfObject* _get_object(const OfAttrShared* share, const unsigned int& index, const ValuePage& page,
                          const bool& enabled_only) const;
    void _remove_object(const CoreBasicArray<unsigned int>& indices);
    void _do_remove_references(const CoreBasicArray<unsigned int>& indices, const bool& remove, void* data);
    void _do_remove_embedded(const CoreBasicArray<unsigned int>& indices, const bool& remove, bool send_event,
                             void* data);
    void _do_set_value_count_reference(const unsigned int& count, const bool& send_event, void* data);
    void _do_set_value_count_embedded(const unsigned int& count, CoreVector<OfObject*>& dropped,
                                      const bool& send_event, void* data);
    void _do_set_value_count_embedded(const unsigned int& count, const bool& send_event, void* data);
    void cleanup_embedded_object(const CoreBasicArray<OfObject*>& objects);
    void set_object_filters_now(const CoreBasicArray<CoreString>& filters, void* data);
    void _set_weak_referencing(const bool& weak, void* data);
    bool must_check_cyclic() const;
    int _check_cyclic(OfObject* const* objects, const unsigned int* indices, const unsigned int& count,
                      void* requester, const ValuePage& page, const CyclicCheckInfo& policy,
                      CoreVector<OfObject*>& accepted_objects, CoreVector<unsigned int>& accepted_indices);
    bool validate_object(OfObject*& object, const unsigned int& index) const;
    void adopt_embedded(OfObject& object, const unsigned int& index) const;
    // An instance's embedded objects kept in step with those of its source.
    void synchronize_instance2(const OfAttrEvent& event, const int& dirtiness, const int& flags);
    void localize_embedded();
    void relink_embedded(OfAttr& source);
    void keep_embedded(const uint32_t& old_owner);
    // The object's source goes while the object stays.
    void keep_source_values();
    // Edges of this attribute's own values, kept in step with the object side.
    OfAttrReference* own_reference(const unsigned int& index) const;
    void register_references();
    void renumber_object_values();
    void forget_dependency(void* const& handle, const unsigned int& index);
    void hand_over_dependency(const unsigned int& index, void* const& old_handle, OfObject& object, void* new_handle);
    void forget_embedded(const OfObject& object);
    // Local values and overrides
    void _do_make_unlocal(void* data);
    bool can_unlocalize() const;
    void reset_to_default();
    void update_saved_state(const int& page, const bool& unchanged);
    void change_local_count(const int& delta);
    void _override(OfAttr* attr, const bool& notify, void* data);
    void _remove_override(const bool& notify, void* data);
    void _start_remove_override(const bool& notify, void* data);
    void _end_remove_override(OfAttr* old);
    // Before the record goes: users of this attribute lose it, and it leaves its override.
    void release_overrides();
    void raise_on_override_users(OfAttrEvent& event);
    void send_to_override_users(const int& dirtiness, const int& flags);
    // Once a read is over: the object reacts to what the read recorded, without events.
    void on_attribute_change(int& dirtiness, const int& flags);
    bool reads_animated() const;
    bool reads_textured() const;

    // Changes
    bool stop_evaluation_if_locked(const bool& check_queue) const;
    void flush_queue() const;
    void defer(void (*replay)(OfCommandData*), OfCommandData* record);
    OfAttrRuntime& get_runtime();
    void release_runtime_if_idle();
    void add_event(OfAttrEvent event);
    void send_dirtiness(const int& dirtiness, const int& flags);
    bool wake_held(const bool& discard, const bool& unheard);
    void send_held_unheard(const int& dirtiness, const int& flags);
    void drop_subgraph_cache_for(const int& flags) const;
    // The send of one change whose record nothing would read, made without
    // the record; false (nothing done) when the full send is needed.
    bool send_unheard_change(const int32_t& type, const unsigned int* indices, const unsigned int& count,
                             const int& dirtiness, const int& flags, const int& event_flags);
    // Whether anything besides the object's own state would see a change of
    // this attribute (the expression bindings alone on the factory do not see
    // one that no expression reads).
    bool is_change_heard() const;
    // The same test skipping what a run of quiet stores found silent before
    // (null: nothing), which it notes of what it finds silent now.
    bool is_change_heard(OfExpression::QuietStores* quiet) const;
    // The factory's listeners' share of that test; of every attribute at once
    // when attr is null.
    static bool is_change_heard_by(const OfObjectFactory& factory, const OfAttr* attr);
    // Whether any attribute overrides another.
    static bool overrides_exist();
    // What the dispatch of one change leaves on the object when no hook or
    // listener sees it; the dirtiness it passes on.
    int take_unheard_change(const int32_t& type, const int& event_flags, const unsigned int* indices,
                            const unsigned int& count, const int& dirtiness, const int& flags,
                            const bool& dated = true);
    // The object layer's entries: an event appended before the send, and
    // the send itself (the collected attributes are the caller's own).
    void add_event_info(OfAttrEvent& event);
    void mark_as_dirty(const int& dirtiness, const int& flags, CoreVector<OfAttr*>& collected);
    bool is_context_option() const;
    void send_event_set_value(const unsigned int* indices, const unsigned int& count, const int& page,
                              void* requester, const unsigned int& dirtiness_flags, const unsigned int& event_flags);
    void send_event_add_value(void* requester);
    void queue_event(const int32_t& type, void* requester, const unsigned int& dirtiness_flags,
                     CoreVector<unsigned int> indices, const int& extra_flags = 0);
    // A one-index list in the storage the last dispatched event left behind.
    CoreVector<unsigned int> take_index_list(const unsigned int& index);
    // Empties the event list once dispatched, keeping an index list's storage.
    void clear_dispatched_events();
    void raise_object_attr_changed(OfAttrEvent& event);
    void raise_object_attr_error(OfAttrEvent* event);
    void dispatch_to_object(OfAttr& attr, const int& dirtiness, const int& flags, int& result);
    void send_through_subgraph(OfAttrSubgraph* graph, const int& accumulated, const int& dirtiness, const int& flags);
    OfAttrSubgraph* get_subgraph();
    static void compute_subgraph(OfAttr& attr, OfAttrSubgraph& graph, OfAttrSubgraphNode* parent,
                                 const unsigned int& index, const bool& follow, void* table);
    int indirect_flag() const;

    // Animation
    friend class OfTime;
    friend class OfExpression::Expression;
    friend class OfExpression::Binding;
    friend struct OfAttrAnimation;
    friend struct OfAttrExpressions;
    friend struct OfAttrCurves;
    AnimFCurve* add_fcurve(const ParserEntry* entry, const unsigned int& index, void* data, AnimFCurve* curve);
    AnimFCurve* _add_fcurve(const ParserEntry* entry, const unsigned int& index, void* data, AnimFCurve* curve);
    bool _remove_fcurve(const unsigned int& index, void* data);
    void set_value_time(const double& time);
    // Stores a value that follows its curve where nothing else can see the
    // write; false when the full setter must do it.
    bool store_followed_double(const unsigned int& index, const double& value);
    OfTime& get_time() const;
    static void on_anim_update(OfAttr& attr, AnimFCurve& curve);
    void _update_virtual_key(AnimFCurve* curve, const double& value);
    void push_key_update(const bool& follow);
    void pop_key_update();
    bool keys_follow() const;
    // Deletes what a value entry owns beside its pages (curves, expression).
    static void release_value_extra(OfAttrValueEntry& entry, OfAttr* attr);
    // The animation curves and expressions of another share, made this attribute's own.
    void copy_value_extras(const OfAttrShared& from);
    // New gradient values take value 0's keys at 0.
    void grow_gradient(const unsigned int& old_count);
    void tell_value_count_changed(const unsigned int& old_count);
    // Keying lists and expression bindings forget an attribute that goes.
    void forget_links();
    // Curve values
    void _add_curve_key(const int& type, const double& x, const CoreBasicArray<double>& ys,
                        const CoreBasicArray<unsigned int>& indices, void* data);
    void _remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, const CoreBasicArray<unsigned int>& indices,
                           void* data);
    void _set_curve(const FCurve& curve, const unsigned int& index, void* data, const ValuePage& page);
    void _set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids,
                             const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page);
    void _set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                          const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page);
    void _set_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids,
                          const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page);
    // The change of a curve edit: the values and keys touched, and what only
    // the live page saw (flag and dirtiness mode 16).
    void queue_curve_event(const int32_t& type, void* data, const CoreVector<unsigned int>& indices,
                           const CoreBasicArray<FCurveKeyId>& ids, const bool& live_flag, const bool& live_mode);
    // Expressions and textures
    OfExpression::Expression* get_expression_wrapper(unsigned int index) const;
    void _set_texture(OfObject* texture, void* data, const unsigned int& origin);
    // The texture object was deleted; null disconnects.
    void retarget_texture(OfObject* texture);
    void register_shading_variable_name(const CoreString& name);

    std::shared_ptr<OfAttrDef> m_def;
    OfAttrShared* m_shared = nullptr;
    OfAttrRuntime* m_runtime = nullptr;
    OfObject* m_object = nullptr;
    uint32_t m_source = OfAttrPtr::s_null;
    uint32_t m_share_owner = OfAttrPtr::s_null;
    uint32_t m_override = OfAttrPtr::s_null;
    uint32_t m_flags = s_default_flags;
    uint16_t m_state = s_initial_state;
    // The slot that operator new took for this record.
    uint32_t m_handle;
    // The slot's generation when this record took it; records queued for it
    // compare it with the pool's.
    uint32_t m_generation = 0;
    static uint32_t take_new_handle();
    friend struct OfAttrWeak;
    int32_t m_output_dirtiness = DIRTINESS_ALL;
    int32_t m_input_dirtiness = DIRTINESS_ALL;
    CoreVector<OfAttr*> m_dependencies;
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> m_revert_state;
};

// The record of a dirtiness change passed along the dependency graph.
// Other subsystems derive from it to tell listeners more about a change. A
// record starts with one reference, its creator's; the events holding it
// count theirs (on the application thread only).
class OfDirtinessEventInfo : public CoreBaseObject {
public:
    OfDirtinessEventInfo() = default;
    // A copy is a new record with its own single reference.
    OfDirtinessEventInfo(const OfDirtinessEventInfo&) : CoreBaseObject() {}
    OfDirtinessEventInfo& operator=(const OfDirtinessEventInfo&) { return *this; }
    ~OfDirtinessEventInfo() override = default;
    CORE_DECLARE_CLASS(OfDirtinessEventInfo, CoreBaseObject)
    const int32_t& get_ref_counter() const { return m_ref_counter; }

private:
    friend class OfAttrEvent::DgInfo;
    void increment_ref_counter() { ++m_ref_counter; }
    // True when the last reference went.
    bool decrement_ref_counter() { return --m_ref_counter <= 0; }
    int32_t m_ref_counter = 1;
};
