/*
 * Runs the shading of the legacy materials and keeps, per class, the AOV layers that the class
 * declares. The declarations sit in one registry under a mutex, and module_constructor copies
 * those of the object's class and its bases into the module, so shading does not touch the
 * registry. While shading, pre_shade resolves the requested layers into the class's evaluation
 * slot, the class's shade and post_shade callbacks fill the output, and compute_material_aovs then
 * runs the slot's records into the AOV list. The slot is built under its own lock and published by
 * an atomic flag, so pre_shade has to come before compute_material_aovs.
 */
#include "qd_legacy/module_legacy_material.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_legacy/module_light_legacy.h"
#include "qd_modules/aov_dirtiness_event_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/volume_properties.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Until this initialiser has run the variable holds 0, which is_legacy takes to match no material.
uint64_t ModuleLegacyMaterial::s_legacy_flag = ModuleMaterial::reserve_flag();

const CoreClassInfo& ModuleLegacyMaterial::class_info()
{
    // Made once, on the first call. The call to ModuleMaterial::class_info() in the arguments
    // makes the base's record exist first.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ModuleLegacyMaterial", &ModuleLightLegacy::___class_destructor__, &ModuleMaterial::class_info(), nullptr);
    return *s_info;
}
void ModuleLegacyMaterial::___class_destructor__(void* object, const bool& is_array)
{
    ModuleLightLegacy::___class_destructor__(object, is_array);
}

namespace {

// The comma expression calls class_info() during static initialisation, so the class record is
// made even if no other code asks for it.
const bool s_descriptor_made = (ModuleLegacyMaterial::class_info(), true);

typedef ModuleLegacyMaterial::AovClassDataStruct Declaration;

// The AOV declarations of classes. A class's custom data holds the serial
// of its entry, so that a later class at the same address (whose custom
// data starts empty) never inherits one.
struct Registry {
    // Guards the map and the serial counter, and also the vectors reached through the pointers
    // that declarations_of returns: hold it for as long as such a pointer is in use.
    std::mutex mutex;
    struct Entry {
        uint64_t serial = 0;
        std::vector<Declaration> declarations;
    };
    // The address alone does not identify a class; an entry counts only when its serial matches
    // the class's custom data. A rehash of an unordered_map does not move its elements, so a
    // vector pointer stays valid when other classes are added.
    std::unordered_map<const OfClass*, Entry> entries;
    uint64_t last_serial = 0;
};

Registry& registry()
{
    // Built on first use, so that classes registered from other static initialisers find it ready.
    static Registry s_registry;
    return s_registry;
}

const CoreCustomData::Key& declarations_key()
{
    static const CoreCustomData::Key s_key = CoreCustomData::get_custom_data_key("LegacyMaterialAovs");
    return s_key;
}

// The class's declarations, or null when none are attached (made and
// attached when create is true). Called with the registry locked.
std::vector<Declaration>* declarations_of(const OfClass& cls, const bool& create)
{
    Registry& r = registry();
    CoreString value;
    const bool tagged = cls.get_custom_data(declarations_key(), value);
    auto found = r.entries.find(&cls);
    // The tag, the entry and the serial must all agree. With an entry of serial 4, a class tagged
    // "4" gets its vector, while an untagged class at the same address is treated as having none.
    if (tagged && found != r.entries.end() && std::to_string(found->second.serial) == value.get_data())
        return &found->second.declarations;
    if (!create) return nullptr;
    // This may return the entry of an earlier class at the same address, hence the new serial and
    // the clear before the class is tagged. Serials start at 1, as the counter is incremented
    // first.
    Registry::Entry& entry = r.entries[&cls];
    entry.serial = ++r.last_serial;
    entry.declarations.clear();
    const_cast<OfClass&>(cls).set_custom_data(declarations_key(), CoreString(std::to_string(entry.serial).c_str()));
    return &entry.declarations;
}

OfChannelManager& channel_manager_of(const OfClass& cls)
{
    return cls.get_factory().get_objects().get_application().get_channel_manager();
}

struct NamedId {
    int id;
    const char* name;
};
// Each id here is a single bit, so a mask test needs only a non-zero result; the composite ids
// below need all of their bits compared.
const NamedId s_single_names[] = {
    {1, "CHANNEL_ID_K_DIFFUSE"},       {2, "CHANNEL_ID_DIFFUSE_ILLUMINATION"}, {4, "CHANNEL_ID_LUMINOSITY"},
    {8, "CHANNEL_ID_K_SPECULAR"},      {16, "CHANNEL_ID_SPECULAR_ILLUMINATION"}, {32, "CHANNEL_ID_K_REFLECTION"},
    {64, "CHANNEL_ID_RAW_REFLECTION"}, {128, "CHANNEL_ID_REFRACTION"},         {256, "CHANNEL_ID_BUMP"},
    {512, "CHANNEL_ID_INDIRECT_DIFFUSE"}, {1024, "CHANNEL_ID_INDIRECT_SPECULAR"}, {2048, "CHANNEL_ID_ALPHA"},
    {4096, "CHANNEL_ID_NORMAL_MAP"},   {8192, "CHANNEL_ID_SUB_SURFACE_SCATTERING"}};
// In the order the mask names list them.
const NamedId s_composite_names[] = {{3, "CHANNEL_ID_DIFFUSE"},     {24, "CHANNEL_ID_SPECULAR"},
                                     {18, "CHANNEL_ID_ILLUMINATION"}, {96, "CHANNEL_ID_REFLECTION"},
                                     {4352, "CHANNEL_ID_NORMAL"},     {2176, "CHANNEL_ID_TRANSMITTANCE"}};

const ModuleLegacyMaterialCallbacks& default_table()
{
    // Used by the shading path when the object's class has no legacy table; its pre_shade, shade
    // and post_shade do nothing.
    static const ModuleLegacyMaterialCallbacks s_table;
    return s_table;
}

} // namespace

// ---- Names -----------------------------------------------------------------------

CoreString ModuleLegacyMaterial::get_channel_id_name(const ChannelId& id)
{
    if (id == CHANNEL_ID_ALL) return CoreString("CHANNEL_ID_ALL");
    if (id == CHANNEL_ID_NONE) return CoreString("CHANNEL_ID_NONE");
    for (const NamedId& named : s_single_names)
        if (named.id == id) return CoreString(named.name);
    for (const NamedId& named : s_composite_names)
        if (named.id == id) return CoreString(named.name);
    // Only exact values have a name: 18 is found as CHANNEL_ID_ILLUMINATION, but 5 (1 + 4) is in
    // neither table and ends here.
    return CoreString("CHANNEL_ID_UNKNOWN");
}

CoreString ModuleLegacyMaterial::get_channel_id_names(const int& mask)
{
    std::string text = "[ ";
    if (mask == 0) {
        text += "CHANNEL_ID_NONE ";
    } else if (mask == -1) {
        // Taken apart from the loops below, since -1 has every bit set and would list all the
        // single and composite names.
        text += "CHANNEL_ID_ALL ";
    } else {
        for (const NamedId& named : s_single_names)
            if (mask & named.id) text += std::string(named.name) + " ";
        // A composite is listed after its parts and only when complete: mask 3 gives K_DIFFUSE,
        // DIFFUSE_ILLUMINATION and DIFFUSE, while mask 1 gives K_DIFFUSE alone. A mask with only
        // bits above 8192 gives "[ ]".
        for (const NamedId& named : s_composite_names)
            if ((mask & named.id) == named.id) text += std::string(named.name) + " ";
    }
    text += "]";
    return CoreString(text.c_str());
}

// ---- Life --------------------------------------------------------------------------

ModuleLegacyMaterial::ModuleLegacyMaterial() = default;

// Only the fields of this class are copied; the ModuleMaterial part is default constructed.
ModuleLegacyMaterial::ModuleLegacyMaterial(const ModuleLegacyMaterial& other)
    : ModuleMaterial(), m_channel_dirtiness(other.m_channel_dirtiness), m_legacy_class(other.m_legacy_class),
      m_class_factory_id(other.m_class_factory_id), m_aovs(other.m_aovs)
{
}

ModuleLegacyMaterial& ModuleLegacyMaterial::operator=(const ModuleLegacyMaterial& other)
{
    if (this == &other) return *this;
    m_channel_dirtiness = other.m_channel_dirtiness;
    m_legacy_class = other.m_legacy_class;
    m_class_factory_id = other.m_class_factory_id;
    m_aovs = other.m_aovs;
    return *this;
}

ModuleLegacyMaterial::~ModuleLegacyMaterial() = default;

// ---- Declarations --------------------------------------------------------------------

void ModuleLegacyMaterial::register_class_aovs(OfClass& cls, const AovDefinition& definition)
{
    // These two layers keep their description as given; the others get the compatibility warning
    // in front of it, and the last argument of add_factory_layer is true for them.
    const bool own_description = definition.name == CoreString("opacity") || definition.name == CoreString("luminosity");
    const CoreString description =
        own_description ? definition.description
                        : CoreString((std::string("Do not use! Legacy AOV used for compatibility only. ") +
                                      definition.description.get_data())
                                         .c_str());
    // The layer is added before the registry lock is taken, so the mutex is not held during the
    // channel manager's work. The returned index is what ties the layer to its callback from here
    // on.
    const short index = channel_manager_of(cls).add_factory_layer(
        definition.name, definition.channels, definition.blend_mode, definition.filtering_mode,
        definition.visual_hint_mode, description, definition.separator, definition.bit_depth, definition.bit_type,
        !own_description);
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A definition without a callback does not create an entry for the class, but it still reaches
    // an existing one and sets the callback of that layer to null.
    std::vector<Declaration>* declarations = declarations_of(cls, definition.callback != nullptr);
    if (!declarations) return;
    for (Declaration& declaration : *declarations) {
        // Registering the same layer again replaces its callback, so a class holds at most one
        // declaration per layer.
        if (declaration.layer_index == index) {
            declaration.callback = definition.callback;
            return;
        }
    }
    if (definition.callback) declarations->push_back(Declaration{index, definition.callback});
}

void ModuleLegacyMaterial::unregister_class_aovs(OfClass& cls, const AovDefinition& definition)
{
    const short index = channel_manager_of(cls).get_layer_index(definition.name);
    // Indices up to the RGBA group are left alone, so only layers above it can be removed.
    if (index <= OfChannelManager::GROUP_INDEX_RGBA) return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::vector<Declaration>* declarations = declarations_of(cls, false);
    if (!declarations) return;
    for (auto it = declarations->begin(); it != declarations->end(); ++it) {
        if (it->layer_index == index) {
            // Only the declaration goes, not the channel manager's layer. Modules already
            // constructed keep their own copy in m_aovs.
            declarations->erase(it);
            return;
        }
    }
}

bool ModuleLegacyMaterial::is_legacy(const ModuleMaterial& material) { return is_legacy(material.get_flags()); }

bool ModuleLegacyMaterial::is_legacy(const unsigned long long& flags) { return s_legacy_flag != 0 && (flags & s_legacy_flag) != 0; }

bool ModuleLegacyMaterial::has_volume_properties() const
{
    // The table's pointer is null unless a class sets it, so a non-null one is the sign that the
    // class supports volumes.
    const ModuleLegacyMaterialCallbacks* table = get_callbacks<ModuleLegacyMaterialCallbacks>();
    return table && table->evaluate_volume_properties;
}

// ---- Object life -----------------------------------------------------------------

void ModuleLegacyMaterial::module_constructor(OfObject& object)
{
    ModuleMaterial::module_constructor(object);
    // May be null when no such class exists; get_slot then returns null and the AOV steps do
    // nothing.
    m_legacy_class = object.get_factory().get_classes().get(CoreString("LegacyMaterial"));
    m_class_factory_id = object.get_class().get_factory_id();
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Walks from the object's own class up to the root, so the most derived declaration is met
        // first and the contains test below keeps it. The copy is taken once: a declaration
        // registered later does not reach this module.
        for (const OfClass* cls = &object.get_class(); cls; cls = cls->get_base_class()) {
            const std::vector<Declaration>* declarations = declarations_of(*cls, false);
            if (!declarations) continue;
            // A derived class's declaration hides a base's of the same layer.
            for (const Declaration& declaration : *declarations)
                if (!m_aovs.contains(declaration.layer_index)) m_aovs.add(declaration.layer_index, declaration);
        }
    }
    // This bit is what is_legacy looks for in the module's flags.
    add_flags(s_legacy_flag);
}

void ModuleLegacyMaterial::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleMaterial::on_attribute_change(attr, dirtiness, flags);
    // -1 is CHANNEL_ID_ALL. The test comes after the base call because the base receives dirtiness
    // by reference and may change it.
    if (dirtiness != 0) m_channel_dirtiness = -1;
}

void ModuleLegacyMaterial::propagate_aov_event(const OfAttr& attr, int&, const int& flags)
{
    const_cast<int&>(flags) |= 8;
    attr.get_event_info().add_dg_info(new AovDirtinessEventInfo(2, CoreString()));
}

// ---- AOVs ------------------------------------------------------------------------

void ModuleLegacyMaterial::build_aov_list(CoreSet<short>& layers) const
{
    ModuleMaterial::build_aov_list(layers);
    OfObject* object = get_object();
    if (!object) return;
    const OfChannelManager& channels = object->get_channel_manager();
    // Lists just the positive layer indices that still have channels in the channel manager.
    for (auto it = m_aovs.begin(); it != m_aovs.end(); ++it)
        if (it.get_key() > 0 && channels.get_channel_count(it.get_key()) != 0) layers.add(it.get_key());
}

LegacyAovClassSlot* ModuleLegacyMaterial::get_slot(const CtxEval& ctx) const
{
    if (!m_legacy_class) return nullptr;
    LegacyAovEvalData* data = static_cast<LegacyAovEvalData*>(ctx.get_class_eval_data(*m_legacy_class));
    // The slots are indexed by factory id, so an id equal to count is already outside the array.
    if (!data || m_class_factory_id >= data->count) return nullptr;
    return &data->slots[m_class_factory_id];
}

void ModuleLegacyMaterial::pre_compute_aovs(const CtxEval& ctx, CtxShader& shader) const
{
    ModuleMaterial::build_aov_list();
    OfObject* object = get_object();
    LegacyAovClassSlot* slot = get_slot(ctx);
    if (!slot || !object) return;
    // The fast path once the slot is built: this acquire pairs with the release below, so a thread
    // that sees true also sees the complete records.
    if (slot->ready.load(std::memory_order_acquire)) return;
    slot->lock.lock(SysThreadLockBase::DURATION_SHORT);
    // Another thread may have built the slot while this one waited for the lock; without the
    // second test the records would be replaced while others read them.
    if (slot->ready.load(std::memory_order_acquire)) {
        slot->lock.unlock();
        return;
    }
    const OfChannelManager& channels = object->get_channel_manager();
    CoreVector<LegacyAovRecord> records;
    for (auto it = m_aovs.begin(); it != m_aovs.end(); ++it) {
        const short layer = it.get_key();
        bool requested = false;
        // Only layers that the shading context asks for get a record, so the callbacks of the
        // others never run. The slot is shared by the materials of the class, and the first one to
        // get here decides its records.
        for (unsigned int i = 0; i < shader.m_aov_layers.get_count() && !requested; ++i)
            requested = shader.m_aov_layers[i] == layer;
        if (!requested) continue;
        LegacyAovRecord record;
        record.channel_indices = channels.get_channel_indices(layer);
        record.channel_count = static_cast<short>(channels.get_channel_count(layer));
        record.callback = it.get_value().callback;
        records.add(record);
    }
    slot->records = records;
    // Must stay after the assignment of the records: readers go by this flag alone and take no
    // lock.
    slot->ready.store(true, std::memory_order_release);
    slot->lock.unlock();
}

void ModuleLegacyMaterial::compute_material_aovs(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const
{
    if (!shader.m_compute_aovs || !is_aov_enabled()) return;
    OfObject* object = get_object();
    const LegacyAovClassSlot* slot = get_slot(ctx);
    // An unset flag means that no pre-shade has completed the records, so there is nothing to read
    // yet.
    if (!slot || !object || !slot->ready.load(std::memory_order_acquire)) return;
    CoreArray<float>& aovs = shader.get_aov_list();
    for (unsigned int r = 0; r < slot->records.get_count(); ++r) {
        const LegacyAovRecord& record = slot->records[r];
        // A null callback comes from a layer registered without one; its channels keep what the
        // list already holds.
        if (!record.callback || !record.channel_indices) continue;
        // A record that points outside the AOV list is left out whole.
        bool inside = true;
        // All the indices are checked before the callback runs, so a layer is never written in
        // part.
        for (short j = 0; j < record.channel_count && inside; ++j) {
            const short index = record.channel_indices[j];
            inside = index >= 0 && static_cast<unsigned int>(index) < aovs.get_count();
        }
        if (!inside) continue;
        RUzuzVec4<float> value;
        record.callback(*object, ctx, shader, output, value);
        const float components[4] = {value.x, value.y, value.z, value.w};
        // The callback gives four components at most: a layer of five channels receives x, y, z, w
        // and then 0.
        for (short j = 0; j < record.channel_count; ++j)
            aovs[static_cast<unsigned int>(record.channel_indices[j])] = j < 4 ? components[j] : 0.0f;
    }
}

// ---- Shading ---------------------------------------------------------------------

void ModuleLegacyMaterial::pre_shade(const CtxEval& ctx, CtxShader& shader) const
{
    // When begin returns false, neither the AOV records nor the class callback are processed, and
    // end is not called. Past this point each path must reach pre_evaluate_end.
    if (!pre_evaluate_begin(ctx)) return;
    pre_compute_aovs(ctx, shader);
    OfObject* object = get_object();
    const ModuleLegacyMaterialCallbacks* table = get_callbacks<ModuleLegacyMaterialCallbacks>();
    if (object) (table ? *table : default_table()).pre_shade(*object, ctx, shader);
    pre_evaluate_end(ctx);
}

void ModuleLegacyMaterial::run_shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output,
                                     const bool& with_class) const
{
    output.clear();
    // Full shading starts from white, which stays if the callbacks do not set the color; AOV-only
    // shading leaves the color as clear() made it.
    if (with_class) output.get_color() = RUzuzVec3<float>(1.0f);
    CoreArray<float>& aovs = shader.get_aov_list();
    // Cleared before pre_shade, so values that a pre_shade callback puts in the list are kept.
    for (unsigned int i = 0; i < aovs.get_count(); ++i) aovs[i] = 0.0f;
    const CtxEval child(this, ctx, true);
    pre_shade(child, shader);
    OfObject* object = get_object();
    const ModuleLegacyMaterialCallbacks* table = get_callbacks<ModuleLegacyMaterialCallbacks>();
    // AOV-only shading skips shade and post_shade, yet pre_shade has run and the AOV callbacks
    // still follow.
    if (with_class && object) {
        const ModuleLegacyMaterialCallbacks& slots = table ? *table : default_table();
        slots.shade(*object, child, shader, output);
        slots.post_shade(*object, child, shader, output);
    }
    // Comes after the class callbacks because the AOV callbacks receive the output they filled;
    // aov_depot then takes the finished list.
    compute_material_aovs(child, shader, output);
    aov_depot(child, shader, aovs);
}

void ModuleLegacyMaterial::shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const
{
    run_shade(ctx, shader, output, true);
}

void ModuleLegacyMaterial::shade_aovs(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const
{
    run_shade(ctx, shader, output, false);
}

void ModuleLegacyMaterial::evaluate_volume_properties(const CtxEval& ctx, CtxShader& shader,
                                                      VolumeProperties& properties) const
{
    properties.clear();
    const CtxEval child(this, ctx, true);
    pre_shade(child, shader);
    OfObject* object = get_object();
    const ModuleLegacyMaterialCallbacks* table = get_callbacks<ModuleLegacyMaterialCallbacks>();
    // There is no default for this callback: without one the properties stay as clear() left them.
    if (object && table && table->evaluate_volume_properties)
        table->evaluate_volume_properties(*object, child, shader, properties);
}

// ---- Callbacks table ---------------------------------------------------------------

ModuleLegacyMaterialCallbacks::ModuleLegacyMaterialCallbacks() { get_aovs = &default_get_aovs; }

void ModuleLegacyMaterialCallbacks::init_callbacks(OfClassCallbacks& table)
{
    ModuleObjectCallbacks::init_callbacks(table);
    ModuleMaterialCallbacks* material = dynamic_cast<ModuleMaterialCallbacks*>(&table);
    // A table that is a material table but not a legacy one gets these two pointers and then
    // leaves at the null test below.
    if (material) {
        material->shade_basic = shade_basic;
        material->get_aovs = get_aovs;
    }
    ModuleLegacyMaterialCallbacks* target = dynamic_cast<ModuleLegacyMaterialCallbacks*>(&table);
    if (!target) return;
    target->pre_shade = pre_shade;
    target->post_shade = post_shade;
    target->shade = shade;
    target->evaluate_volume_properties = evaluate_volume_properties;
}

void ModuleLegacyMaterialCallbacks::default_get_aovs(OfObject&, CoreVector<short>&) {}
void ModuleLegacyMaterialCallbacks::default_pre_shade(OfObject&, const CtxEval&, CtxShader&) {}
void ModuleLegacyMaterialCallbacks::default_shade(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&) {}
