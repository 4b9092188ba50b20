/*
 * Registers a class whose objects write their "input" colour into the channels of the layer that
 * "output" names. Each object's module data holds that name resolved to a layer index and to a
 * channel index array borrowed from the channel manager. Attribute edits and the manager's group
 * change event keep this data current, as the borrowed array can move. While rendering, pre_store
 * first decides whether the layer is wanted and leaves the answer in a per-evaluation flag; store
 * reads that flag, evaluates the input through the ODA and fills the channels.
 */
#include "aov_depot/aov_depot_module.h"

#include <cstring>
#include <memory>

#include "aov_depot/aov_depot_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_base/core_log.h"
#include "qd_base/core_version.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_events/event_object.h"
#include "qd_modules/aov_dirtiness_event_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(OdaAovDepot, ModuleOda)

typedef _ModuleAovDepotCallbacks_ Callbacks;

ModuleOda* oda_aov_depot_new() { return std::make_unique<OdaAovDepot>().release(); }  // the module system owns it

namespace {

// Connect and disconnect must use the same event name, so both take it from here.
const CoreString s_group_change("EVT_ID_CHANNELMANAGER_GROUP_CHANGE");

// An object without the attribute gives an empty name, which on_layer_changed takes as no layer to
// follow.
CoreString output_of(const OfObject& object)
{
    const OfAttr* attr = object.get_attribute(CoreString("output"));
    return attr ? attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}

// Resolves the name afresh and overwrites all four fields. The channel array stays the manager's:
// it is never freed here and must be fetched again when layers move.
void refresh(const OfObject& object, AovDepotModuleData& data)
{
    data.layer_name = output_of(object);
    const OfChannelManager& channels = object.get_channel_manager();
    data.layer_index = channels.get_layer_index(data.layer_name);
    // Clearing both fields makes is_valid() false and drops the pointer into the former layer's
    // storage.
    if (data.layer_index == OfChannelManager::INVALID_INDEX) {
        data.channel_count = 0;
        data.channel_indices = nullptr;
        return;
    }
    data.channel_count = channels.get_channel_count(data.layer_index);
    data.channel_indices = channels.get_channel_indices(data.layer_index);
}

// Callers test the result for null, since an object may have no module data yet.
AovDepotModuleData* module_data_of(const OfObject& object)
{
    return static_cast<AovDepotModuleData*>(object.get_module_data());
}

// Another layer came or goes: the data's index and the manager's storage of
// its channels may move with it. A layer added may have moved every layer's
// storage (the data then points at freed memory); a lower layer's removal,
// told before the layer goes, moves the data's layer down one index, into
// the storage that index holds once the removal is done. True when the
// data's layer index changed.
bool follow_other_layer(const OfChannelManager& manager, const OfChannelManager::ChannelEventInfo& info,
                        AovDepotModuleData& data)
{
    // An unresolved object has no index to move. The caller goes on to compare names, so a new
    // layer with the wanted name still gets resolved.
    if (data.layer_index == OfChannelManager::INVALID_INDEX) return false;
    // With the data on layer 2 and layer 5 added, the index stays 2 and just the pointer is
    // fetched again.
    if ((info.type & OfChannelManager::CHANNEL_EVENT_LAYER_ADDED) && info.layer_index != data.layer_index) {
        if (data.channel_indices) data.channel_indices = manager.get_channel_indices(data.layer_index);
        return false;
    }
    // With the data on layer 3, removing layer 1 makes the index 2. Removing layer 3 itself or
    // layer 4 does not enter here. As the removed index is at least 0 and below the data's, the
    // decrement cannot go under 0.
    if ((info.type & OfChannelManager::CHANNEL_EVENT_LAYER_REMOVED) && info.layer_index >= 0 &&
        info.layer_index < data.layer_index) {
        --data.layer_index;
        if (data.channel_indices) data.channel_indices = manager.get_channel_indices(data.layer_index);
        return true;
    }
    return false;
}

// The evaluation flag of the object's module in the evaluation of eval.
bool* eval_flag_of(const OfObject& object, const CtxEval& eval)
{
    // pre_store and store both find the flag through this lookup, so one reads what the other
    // wrote. When eval belongs to another module, a context for the object's own module is built
    // from it.
    const ModuleObject* module = object.get_module();
    if (!module) return nullptr;
    if (eval.get_module() == module) return static_cast<bool*>(eval.get_eval_data());
    const CtxEval own(module, eval, true);
    return static_cast<bool*>(own.get_eval_data());
}

}  // namespace

const GuiIcon& get_aov_depot_icon()
{
    // The icon is built from pointers into the rasters, so these come first and are static too.
    static GuiPluginIconRasters s_rasters(90, 60, 150, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

// Without a table nothing is filled in. Otherwise the slots set here are how the static callbacks
// get called.
extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    Callbacks* table = register_gui_plugin_class<Callbacks>(app, classes, get_aov_depot_class_text(),
                                                            get_aov_depot_icon(), "AovDepot");
    if (!table) return;
    ModuleAovDepotCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_aov_depot_new;
    slots.create_module = &Callbacks::declare_module;
    slots.create_module_data = &Callbacks::create_module_data;
    slots.destroy_module_data = &Callbacks::destroy_module_data;
    slots.create_eval_data = &Callbacks::create_eval_data;
    slots.destroy_eval_data = &Callbacks::destroy_eval_data;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.pre_store = &Callbacks::pre_store;
    slots.store = &Callbacks::store;
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    slots.deserialize_user_data = &Callbacks::deserialize_user_data;
    slots.get_aov_desc = &Callbacks::get_aov_desc;
}

ModuleObject* Callbacks::declare_module(OfObject& object, OfObjectFactory&)
{
    auto module = std::make_unique<ModuleAovDepot>();
    module->set_object(object);
    return module.release();
}

bool Callbacks::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

void* Callbacks::create_module_data(const OfObject& object)
{
    // The layer is resolved before the event is connected. The handler gets the object, not the
    // data, and looks the data up at each event, so it copes with data not yet attached.
    auto data = std::make_unique<AovDepotModuleData>();
    refresh(object, *data);
    EventObject::connect(object.get_channel_manager(), s_group_change, &Callbacks::on_layer_changed,
                         const_cast<OfObject*>(&object));
    return data.release();  // handed back to destroy_module_data
}

bool Callbacks::destroy_module_data(const OfObject& object, void* data)
{
    // Takes the same arguments as the connect. It comes before the data is freed, so that no later
    // event reaches the handler for this object.
    EventObject::disconnect(object.get_channel_manager(), s_group_change, &Callbacks::on_layer_changed,
                            const_cast<OfObject*>(&object));
    std::unique_ptr<AovDepotModuleData> owned(static_cast<AovDepotModuleData*>(data));
    return true;
}

void* Callbacks::create_eval_data(const OfObject&, const CtxEval&)
{
    // Starts false, so store writes nothing unless pre_store has set the flag.
    return std::make_unique<bool>(false).release();  // handed back to destroy_eval_data
}

void Callbacks::destroy_eval_data(const OfObject&, const CtxEval&, void* data)
{
    // The cast restores the type that create_eval_data allocated, which the delete needs.
    std::unique_ptr<bool> owned(static_cast<bool*>(data));
}

void Callbacks::on_layer_changed(OfChannelManager& manager, const CoreString&, void* user)
{
    OfObject& object = *static_cast<OfObject*>(user);
    const CoreString output = output_of(object);
    if (output.is_empty()) return;
    const OfChannelManager::ChannelEventInfo* info = manager.get_last_event_info();
    // The type is a set of bits: this equality skips an event that is a description change and
    // nothing else.
    if (!info || info->type == OfChannelManager::CHANNEL_EVENT_DESCRIPTION_CHANGED) return;
    AovDepotModuleData* held = module_data_of(object);
    // True means a lower layer is going and the index has already moved. The object's own layer is
    // unchanged, so no name lookup is needed, but users of the old index must be told.
    if (held && follow_other_layer(manager, *info, *held)) {
        object.propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);
        return;
    }
    // A removal carries the layer's name in the event; for other changes the manager is asked for
    // the name at that index.
    const CoreString changed = (info->type & OfChannelManager::CHANNEL_EVENT_LAYER_REMOVED)
                                   ? info->layer_name
                                   : manager.get_layer_name(info->layer_index);
    // A renamed layer no longer has the name "output" holds, but it is the
    // layer the data points at: the data must follow it too.
    AovDepotModuleData* data = module_data_of(object);
    // Say "output" is "glow", resolved to layer 2, and layer 2 is renamed "haze". The names differ
    // but the index matches, so refresh runs, and the data becomes invalid if no other layer is
    // called "glow".
    const bool resolved_layer =
        data && data->layer_index != OfChannelManager::INVALID_INDEX && data->layer_index == info->layer_index;
    if (changed != output && !resolved_layer) return;
    if (data && (info->type & OfChannelManager::CHANNEL_EVENT_LAYER_REMOVED)) {
        // The change comes before the layer goes: looking the name up now
        // would find the layer still there.
        data->layer_name = output;
        data->layer_index = OfChannelManager::INVALID_INDEX;
        data->channel_indices = nullptr;
        data->channel_count = 0;
    } else if (data) {
        refresh(object, *data);
    }
    object.propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const OfAttrEvent& event = attr.get_event_info();
    if (attr.get_name() == "output") {
        const CoreString value = attr.get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
        // Added before the data is looked up, so the new name is passed on even for an object
        // without module data.
        event.add_dg_info(new AovDirtinessEventInfo(1, value));  // the event takes it over
        AovDepotModuleData* data = module_data_of(object);
        if (!data) return;
        refresh(object, *data);
        // is_valid() also fails for a layer that exists but has no channels, so that case warns
        // too. An empty name is a plain "no layer" and stays silent.
        if (!data->is_valid() && !value.is_empty())
            CORE_LOG_WARNING("AOV Depot: " << object.get_full_name() << " the selected AOV layer is invalid.\n");
    } else if (attr.get_name() == "input") {
        const AovDepotModuleData* data = module_data_of(object);
        event.add_dg_info(new AovDirtinessEventInfo(0, data ? data->layer_name : CoreString()));
    }
}

void Callbacks::pre_store(OfObject& object, const CtxEval& eval, CtxShader& shader)
{
    bool* flag = eval_flag_of(object, eval);
    if (!flag) return;
    // The order of the tests matters: valid data implies a resolved index, so the shader's layer
    // set is not asked about INVALID_INDEX.
    const AovDepotModuleData* data = module_data_of(object);
    *flag = data && data->is_valid() && shader.m_aov_layers.exists(data->layer_index);
}

// Returns true on every path, whether or not it wrote anything.
bool Callbacks::store(OfObject& object, const CtxEval& eval, CtxShader& shader, CoreBasicArray<float>& channels)
{
    const bool* flag = eval_flag_of(object, eval);
    if (!flag || !*flag) return true;
    const AovDepotModuleData* data = module_data_of(object);
    const ModuleObject* module = object.get_module();
    const OdaAovDepot* oda = nullptr;
    // The input belongs to this object's ODA. If eval is for another module, its ODA would be the
    // wrong one, so a context for this module is made.
    if (module && eval.get_module() == module) {
        oda = eval.get_oda<OdaAovDepot>();
    } else if (module) {
        const CtxEval own(module, eval, true);
        oda = own.get_oda<OdaAovDepot>();
    }
    // OdaAovDepot::refresh fills the input only when the attribute exists, so evaluate_value is
    // tested before the call.
    if (!data || !data->is_valid() || !oda || !oda->input.evaluate_value) return true;
    RUzuzVec4<float> value(0.0f, 0.0f, 0.0f, 0.0f);
    oda->input.evaluate_value(oda->input, eval, shader, value);
    const float components[4] = {value.x, value.y, value.z, value.w};
    // Channels past the fourth get nothing: the value has four components.
    const unsigned int count = data->channel_count < 4 ? data->channel_count : 4;
    // A layer with three channels gets x, y and z; one with six gets four values, and its last two
    // keep what they had.
    for (unsigned int i = 0; i < count; ++i) {
        const short index = data->channel_indices[i];
        // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
        // Indices outside the array are skipped.
        if (index >= 0 && static_cast<unsigned int>(index) < channels.get_count())
            channels[static_cast<unsigned int>(index)] = components[i];
    }
    return true;
}

bool Callbacks::get_aov_desc(OfObject& object, AovDepotDesc& desc)
{
    const AovDepotModuleData* data = module_data_of(object);
    // Tests the index rather than is_valid(), so a resolved layer without channels is still
    // described.
    if (data && data->layer_index != OfChannelManager::INVALID_INDEX) {
        desc.layer_index = data->layer_index;
        return true;
    }
    desc.layer_index = AovDepotDesc::INVALID_INDEX;
    return false;
}

void Callbacks::on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group)
{
    // The epsilon keeps a version of 0.92, inexact as a double, from counting as older. Only files
    // below it have their layer name converted.
    if (!(double(version) < 0.92 - CoreVersion::epsilon)) return;
    ParserEntry* output = nullptr;
    // The group's own "output" is tried only when there is no "user_data" entry. A "user_data"
    // that holds no group leaves the pointer null, and nothing is converted.
    if (ParserEntry* user_data = group.get_entry(CoreString("user_data"))) {
        if (user_data->get_value_count() > 0 && user_data->is_value_group(0))
            if (ParserGroup* inner = user_data->get_group(0)) output = inner->get_entry(CoreString("output"));
    } else {
        output = group.get_entry(CoreString("output"));
    }
    if (!output || output->get_value_count() == 0 || !output->is_value_string(0)) return;
    // No former name holds a NUL byte: a name that does is kept whole (its
    // text up to the NUL could match one).
    const CoreString& stored = output->get_string(0);
    if (stored.get_length() != 0 && std::memchr(stored.get_data(), '\0', stored.get_length())) return;
    // Replaces the name in the parsed entry itself, so whatever reads the entry afterwards gets
    // the converted one.
    output->set_string(CoreString(OfChannelManager::convert_channel_name(stored.get_data())), 0);
}

void Callbacks::deserialize_user_data(const OfObject& object, const ParserGroup& group)
{
    const ParserEntry* output = group.get_entry(CoreString("output"));
    // A missing, empty or non-string entry leaves the attribute at its present value.
    if (!output || output->get_value_count() == 0 || !output->is_value_string(0)) return;
    if (OfAttr* attr = const_cast<OfObject&>(object).get_attribute(CoreString("output")))
        attr->set_string(output->get_string(0), 0);
}

void OdaAovDepot::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    // Without an "input" attribute the former input stays in place, whereas the output below is
    // read again each time and may become empty.
    if (const OfAttr* attr = object.get_attribute(CoreString("input"))) {
        input_value = attr->get_vec3d(OfAttr::VALUE_PAGE_LIVE);
        read_color_input(*attr, input);
    }
    output = output_of(object);
}
