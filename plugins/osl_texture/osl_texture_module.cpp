/*
 * Registers the OSL texture class and shades through its module. Registration fills the callback
 * table, and the callbacks then work on data of three kinds: for the class, one execution context
 * per thread; for each object, the traced geometry and ray type; for a thread, data the module
 * makes itself. pre_evaluate sets the object's data and has the module prepare, and evaluate then
 * reads that data to shade one fragment. Two mutex-guarded sets of objects keep warnings from
 * repeating, and an object leaves both when its module is destroyed.
 */
#include "osl_texture/osl_texture_module.h"

#include <memory>
#include <mutex>
#include <set>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_base/core_log.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_osl_bridge/module_osl_texture.h"
#include "qd_osl_bridge/osl_bridge.h"

CORE_IMPLEMENT_CLASS(OdaOslTexture, ModuleOda)

ModuleOda* oda_osl_texture_new() { return std::make_unique<OdaOslTexture>().release(); }

namespace {

const CoreString s_category("OSL");
const CoreString s_include_paths("include_paths");
const CoreString s_log_level("statistics_log_level");
const CoreString s_rays_type("rays_type");
const CoreString s_geometries("geometries");
// Bounds both the presets offered for "rays_type" and the values checked_ray_type accepts, 0 to 7.
constexpr int s_ray_type_count = 8;

// One table for the life of the process, since the class goes on using it after registration
// returns.
ModuleTextureCallbacks& callbacks()
{
    static ModuleTextureCallbacks s_callbacks;
    return s_callbacks;
}

// Null when the object has no module or one of another kind, so callers test the result before
// using it.
ModuleOslTexture* module_of(const OfObject& object)
{
    ModuleObject* module = object.get_module();
    return module && module->is_kindof(ModuleOslTexture::class_info()) ? static_cast<ModuleOslTexture*>(module)
                                                                      : nullptr;
}

std::mutex& warned_mutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}
// The addresses are compared, never followed. Callers hold warned_mutex().
std::set<const OfObject*>& warned()
{
    static std::set<const OfObject*> s_warned;
    return s_warned;
}

// A hand-edited "rays_type" outside the eight types would index past the
// shading context's acceleration contexts: such a value is taken as camera.
RUzuzRay::Type checked_ray_type(const OfObject& object, const int32_t& value)
{
    if (value >= 0 && value < s_ray_type_count) return static_cast<RUzuzRay::Type>(value);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(warned_mutex());
        // insert() reports true for a first entry only, so an object is warned of once until
        // destroy_module: with 9 and then 12 in "rays_type", 9 is logged and 12 passes in silence,
        // both traced as camera.
        first = warned().insert(&object).second;
    }
    // Logged after the lock is released, so that no logger runs while it is held.
    if (first)
        CORE_LOG_WARNING("OSL texture '" << object.get_full_name() << "' has an unknown rays_type " << value
                                         << ": camera rays are traced instead.\n");
    return RUzuzRay::TYPE_CAMERA;
}

// The pre-evaluation failure is reported once per failed build of a given
// shader and parameter set (until the object changes or recompiles), not at
// every evaluation that retries it.
std::mutex& failures_mutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}
// Guarded by failures_mutex(), and apart from warned() because its entries have a shorter life: a
// change, a recompilation or a successful pre-evaluation removes them.
std::set<const OfObject*>& reported()
{
    static std::set<const OfObject*> s_reported;
    return s_reported;
}
void forget_failures(const OfObject& object)
{
    std::lock_guard<std::mutex> lock(failures_mutex());
    reported().erase(&object);
}
// True for the first failure since the last forget_failures(), which is when the caller logs it.
bool report_failure(const OfObject& object)
{
    std::lock_guard<std::mutex> lock(failures_mutex());
    return reported().insert(&object).second;
}
}  // namespace

// ---- Attribute cache ---------------------------------------------------------------------------

void OdaOslTexture::update_from_object(OfObject& object)
{
    ModuleOda::refresh(object);
    m_object = &object;
    // Null for an attribute the object lacks, in which case the member below keeps the value it
    // had.
    auto attr = [&object](const char* name) { return object.attribute_exists(CoreString(name)); };
    if (const OfAttr* a = attr("pass_through")) m_pass_through = a->get_bool();
    if (const OfAttr* a = attr("master_input")) m_master_input = a->get_string();
    if (const OfAttr* a = attr("invert")) m_invert = a->get_bool();
    if (const OfAttr* a = attr("opacity")) {
        m_opacity = a->get_double();
        read_scalar_input(*a, m_opacity_input);
    }
    if (const OfAttr* a = attr("projection")) m_projection = a->get_long();
    if (const OfAttr* a = attr("space")) m_space = a->get_long();
    if (const OfAttr* a = attr("axis")) m_axis = a->get_long();
    if (const OfAttr* a = attr("uv_slot")) m_uv_slot = a->get_object();
    if (const OfAttr* a = attr("object_space")) m_object_space = a->get_long();
    if (const OfAttr* a = attr("reference_positions")) m_reference_positions = a->get_string();
    if (const OfAttr* a = attr("uv_property")) m_uv_property = a->get_string();
    if (const OfAttr* a = attr("camera")) m_camera = a->get_object();
    if (const OfAttr* a = attr("camera_occlusion")) m_camera_occlusion = a->get_bool();
    if (const OfAttr* a = attr("camera_occluders")) m_camera_occluders = a->get_group();
    if (const OfAttr* a = attr("sticky_projection")) m_sticky_projection = a->get_bool();
    if (const OfAttr* a = attr("reference_frame")) m_reference_frame = a->get_long();
    if (const OfAttr* a = attr("reference_time")) m_reference_time = a->get_double();
    if (const OfAttr* a = attr("reference_object")) m_reference_object = a->get_object();
    if (const OfAttr* a = attr("projection_translate")) m_projection_translate = a->get_vec3d();
    if (const OfAttr* a = attr("projection_rotate")) m_projection_rotate = a->get_vec3d();
    if (const OfAttr* a = attr("projection_scale")) m_projection_scale = a->get_vec3d();
    if (const OfAttr* a = attr("uv_translate")) {
        m_uv_translate = a->get_vec3d();
        read_color_input(*a, m_uv_translate_input);
    }
    if (const OfAttr* a = attr("uv_rotate")) {
        m_uv_rotate = a->get_vec3d();
        read_color_input(*a, m_uv_rotate_input);
    }
    if (const OfAttr* a = attr("uv_scale")) {
        m_uv_scale = a->get_vec3d();
        read_color_input(*a, m_uv_scale_input);
    }
    if (const OfAttr* a = attr("geometries")) m_geometries = a->get_group();
    if (const OfAttr* a = attr("rays_type")) m_rays_type = a->get_long();
}

// ---- Registration ------------------------------------------------------------------------------

const GuiIcon& get_osl_texture_icon()
{
    static GuiPluginIconRasters s_rasters(200, 120, 40, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    // Everything after this needs the class; a refused text leaves classes untouched.
    OfClass* cls = app.get_factory().get_classes().add(get_osl_texture_class_text());
    if (!cls) {
        CORE_LOG_ERROR("osl_texture: the class factory refused the class-definition text; the class is not registered.\n");
        return;
    }
    OfAttr* force = cls->get_attribute(CoreString("force_compilation"));
    // The callback goes on the attribute's first action; without the attribute or an action the
    // class still registers.
    if (force && force->get_actions().get_count() > 0) force->get_actions()[0]->set_callback(&OslTexturePlugin::force_compilation);
    cls->set_icon(&get_osl_texture_icon());
    classes.add(cls);
    ModuleTextureCallbacks& table = callbacks();
    cls->set_callbacks(table);
    // Runs before the slots below are set, so that whatever it puts in the table cannot replace
    // the plug-in's own callbacks.
    table.init_parent_callbacks(*cls);
    table.create_oda = &oda_osl_texture_new;
    OslTexturePlugin::init_class(*cls);
    table.create_class_eval_data = &OslTexturePlugin::create_class_eval_data;
    table.destroy_class_eval_data = &OslTexturePlugin::destroy_class_eval_data;
    table.create_thread_data = &OslTexturePlugin::create_thread_data;
    table.destroy_thread_data = &OslTexturePlugin::destroy_thread_data;
    table.create_module = &OslTexturePlugin::declare_module;
    table.destroy_module = &OslTexturePlugin::destroy_module;
    table.create_eval_data = &OslTexturePlugin::create_eval_data;
    table.destroy_eval_data = &OslTexturePlugin::destroy_eval_data;
    table.on_attribute_change = &OslTexturePlugin::on_attribute_change;
    table.pre_evaluate = &OslTexturePlugin::pre_evaluate;
    table.evaluate = &OslTexturePlugin::evaluate;
    // The preferences and the statistics belong to AppObject; any other application gets the class
    // without them.
    if (app.is_kindof(AppObject::class_info())) {
        AppObject& host = static_cast<AppObject&>(app);
        AppPreferences& preferences = host.get_preferences();
        preferences.add_string(s_category, s_include_paths, CoreString("$ORVANTA_BIN_DIR/osl;"), nullptr, nullptr,
                               CoreString());
        if (AppItemPreferences* level =
                preferences.add_long(s_category, s_log_level, 1, nullptr, nullptr, CoreString())) {
            level->set_range(0.0, 10.0);
            level->set_ui_range(0.0, 10.0);
            level->enable_ui_range(true);
            level->enable_range(true);
            level->set_long_value(1);
        }
        host.add_statistic_logger(s_category, &OslTexturePlugin::log_statistics, nullptr);
    }
    // Reached for every kind of application, but not when the class was refused.
    osl_init();
}

// Fills the "rays_type" presets from the ray types themselves, so the labels follow their names; a
// class without the attribute is left as it is.
void OslTexturePlugin::init_class(OfClass& cls)
{
    OfAttr* rays = cls.get_attribute(s_rays_type);
    if (!rays) return;
    for (int i = 0; i < s_ray_type_count; ++i) {
        CoreString label(RUzuzRay::get_type_name(static_cast<RUzuzRay::Type>(i)));
        // Drops the five-character prefix: "TYPE_CAMERA" becomes "CAMERA", then "camera" and, as a
        // title, "Camera".
        label = label.sub_string(5);  // "TYPE_"
        label.lower_case();
        label.make_title();
        CoreString value;
        value += i;
        rays->add_preset(label, value, nullptr);
    }
}

// ---- Module ------------------------------------------------------------------------------------

ModuleObject* OslTexturePlugin::declare_module(OfObject& object, OfObjectFactory&)
{
    std::unique_ptr<ModuleOslTexture> module = std::make_unique<ModuleOslTexture>();
    module->set_object(object);
    return module.release();
}

bool OslTexturePlugin::destroy_module(OfObject& object, OfObjectFactory&, ModuleObject* module)
{
    std::unique_ptr<ModuleObject> owned(module);
    // Takes and releases failures_mutex() before warned_mutex() is locked, so the two are never
    // held together.
    forget_failures(object);
    // A later object at the same address is warned of its own.
    std::lock_guard<std::mutex> lock(warned_mutex());
    warned().erase(&object);
    return true;
}

void OslTexturePlugin::on_attribute_change(OfObject& object, const OfAttr&, int&, const int&)
{
    // An object in any state but 0 is left alone: neither its parameters nor its reported failure
    // are touched.
    if (object.get_state() != 0) return;
    if (ModuleOslTexture* module = module_of(object)) {
        module->dirty_parameters();
        // Changed parameters may mend a failed build, so the next failure is worth a new report.
        forget_failures(object);
    }
}

int OslTexturePlugin::force_compilation(const OfAction&, OfObject& object, void*)
{
    ModuleOslTexture* module = module_of(object);
    OfApp& app = object.get_application();
    // Evaluation is stopped before the shader is recompiled, since the evaluating threads use the
    // same module.
    app.stop_evaluation(true);
    // Stays empty if the application has no preferences; the compilation below still goes ahead.
    CoreVector<CoreString> include_paths;
    if (app.is_kindof(AppObject::class_info())) {
        const CoreString paths =
            static_cast<AppObject&>(app).get_preferences().get_string_value(s_category, s_include_paths);
        // An empty piece (a trailing ";" or ";;") names no folder.
        for (const CoreString& piece : paths.split(CoreString(";"), false))
            if (!piece.is_empty()) include_paths.add(piece);
    } else {
        CORE_LOG_WARNING("OSL Texture script module compilation failed to read preferences : app is not an AppObject\n");
    }
    if (module) {
        module->compile_shader(CoreString(module->get_shader_filename()), true, include_paths);
        forget_failures(object);
    }
    object.propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);
    return 1;
}

// ---- Evaluation data ---------------------------------------------------------------------------

void* OslTexturePlugin::create_class_eval_data(const OfClass&, const CtxEval& eval)
{
    std::unique_ptr<OslTextureClassEvalData> data = std::make_unique<OslTextureClassEvalData>();
    // One slot per thread, all null at first: evaluate() fills a slot when its thread first needs
    // it, and the array is not resized afterwards.
    data->execs.set_count(eval.get_thread_count());
    for (unsigned int i = 0; i < data->execs.get_count(); ++i) data->execs[i] = nullptr;
    return data.release();
}

void OslTexturePlugin::destroy_class_eval_data(const OfClass&, const CtxEval&, void* data)
{
    std::unique_ptr<OslTextureClassEvalData> owned(static_cast<OslTextureClassEvalData*>(data));
    if (!owned) return;
    // A thread that never shaded left its slot null. The contexts go first; the array holding them
    // is freed on return.
    for (void* exec : owned->execs)
        if (exec) ModuleOslTexture::thread_exec_destroy(exec);
}

void* OslTexturePlugin::create_eval_data(const OfObject& object, const CtxEval&)
{
    std::unique_ptr<OslTextureEvalData> data = std::make_unique<OslTextureEvalData>();
    // Looked up when the object's data is made, so that evaluate() need not search the class list
    // by name for each fragment.
    data->texture_class = object.get_factory().get_classes().get(CoreString("OslTexture"));
    return data.release();
}

void OslTexturePlugin::destroy_eval_data(const OfObject&, const CtxEval&, void* data)
{
    std::unique_ptr<OslTextureEvalData> owned(static_cast<OslTextureEvalData*>(data));
}

void* OslTexturePlugin::create_thread_data(const OfObject& object, const CtxEval&)
{
    ModuleOslTexture* module = module_of(object);
    // Null without a module; destroy_thread_data likewise needs the module, so the data must go
    // before it.
    return module ? module->thread_data_create() : nullptr;
}

void OslTexturePlugin::destroy_thread_data(const OfObject& object, const CtxEval&, void* data)
{
    if (ModuleOslTexture* module = module_of(object)) module->thread_data_destroy(static_cast<OSLShaderThreadData*>(data));
}

// ---- Shading -----------------------------------------------------------------------------------

void OslTexturePlugin::pre_evaluate(OfObject& object, const CtxEval& eval, CtxShader& shader)
{
    ModuleOslTexture* module = module_of(object);
    OslTextureEvalData* data = static_cast<OslTextureEvalData*>(eval.get_eval_data());
    if (!module || !data) return;
    const OfAttr* geometries = object.attribute_exists(s_geometries);
    OfObject* group = geometries ? geometries->get_group(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
    // Set even when the group's module is of another kind: gas then stays in its default state,
    // and evaluate() uses it in place of the shader's own.
    data->has_group = group != nullptr;
    data->gas = CtxGas();
    if (group) {
        ModuleObject* group_module = group->get_module();
        if (group_module && group_module->is_kindof(ModuleGroup::class_info()))
            static_cast<ModuleGroup*>(group_module)->get_shading_gas_ctx(eval, shader, data->gas);
    }
    const OfAttr* rays = object.attribute_exists(s_rays_type);
    // Checked here because evaluate() uses the stored value as it stands to pick the shader's
    // acceleration context. A missing attribute counts as 0.
    data->ray_type = checked_ray_type(object, rays ? rays->get_long() : 0);
    if (!module->pre_evaluate(eval)) {
        if (report_failure(object))
            CORE_LOG_WARNING("OSL texture pre-evaluation failure : " << module->get_shader_filename() << "\n");
    } else {
        // A success ends the run of failures, so a later one is logged again.
        forget_failures(object);
    }
}

bool OslTexturePlugin::evaluate(OfObject& object, const CtxEval& eval, CtxShader& shader, TextureOutput& output)
{
    OslTextureEvalData* data = static_cast<OslTextureEvalData*>(eval.get_eval_data());
    ModuleOslTexture* module = module_of(object);
    CtxFragment* fragment = shader.m_fragment;
    // Each of these may be missing; the return comes before output is touched.
    if (!data || !module || !fragment || !data->texture_class) return false;
    OslTextureClassEvalData* class_data =
        static_cast<OslTextureClassEvalData*>(eval.get_class_eval_data(*data->texture_class));
    if (!class_data) return false;
    const unsigned int thread = eval.get_thread_index();
    if (thread >= class_data->execs.get_count()) return false;
    // A reference to the slot, so the context made below is kept for the thread's next fragment.
    // No lock is taken, which relies on no two threads sharing an index.
    void*& exec = class_data->execs[thread];
    if (!exec) exec = ModuleOslTexture::thread_exec_create();
    OSLShaderThreadData* thread_data = static_cast<OSLShaderThreadData*>(eval.get_thread_data());
    // The chosen group's geometry if there is one, else what the shader holds for the ray type.
    const CtxGas& gas = data->has_group ? data->gas : shader.get_gas_ctx(data->ray_type);
    RUzuzVec3<float> colour(0.0f, 0.0f, 0.0f);
    if (!module->evaluate(eval, output, shader, *fragment, shader.get_volume_ctx(), shader.m_motion_blur, gas,
                          data->ray_type, exec, thread_data, colour))
        return false;
    // The module yields three channels; the fourth is fixed at 1.
    output.m_color = RUzuzVec4<float>(colour[0], colour[1], colour[2], 1.0f);
    return true;
}

CoreString OslTexturePlugin::log_statistics(const AppObject& app, void*)
{
    // The level is read at each call, so a changed preference takes effect at the next log.
    return osl_log_statistics(app.get_preferences().get_long_value(s_category, s_log_level));
}
