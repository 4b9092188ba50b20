#pragma once
// The OSL texture plug-in (osl_texture.so): registers "OslTexture", wires
// its callbacks to the bridge's ModuleOslTexture and adds what the callback
// protocol needs around it: per-evaluation and per-thread data, the
// acceleration context of the shader's traces, the attribute cache of the
// projected-texture settings, the recompiling action, the "OSL"
// preferences and the statistics logger.

#include <atomic>
#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_oda.h"

class AppObject;
class CtxEval;
class CtxShader;
class GuiIcon;
class ModuleObject;
class OfAction;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
class OfObjectFactory;
struct TextureOutput;

// The class's icon, built once on first use and kept until the process ends.
const GuiIcon& get_osl_texture_icon();

// The projected-texture settings, cached per object.
class OdaOslTexture : public ModuleOda {
public:
    OdaOslTexture() = default;
    CORE_DECLARE_CLASS(OdaOslTexture, ModuleOda)
    unsigned long long get_memory_size() const override { return sizeof(*this); }
    void refresh(OfObject& object) override { update_from_object(object); }
    void update_from_object(OfObject& object);

    OfObject* m_object = nullptr;
    bool m_pass_through = false;
    CoreString m_master_input;
    bool m_invert = false;
    double m_opacity = 0.0;
    ShadingInput m_opacity_input;
    int32_t m_projection = 0, m_space = 0, m_axis = 0;
    OfObject* m_uv_slot = nullptr;
    int32_t m_object_space = 0;
    CoreString m_reference_positions, m_uv_property;
    OfObject* m_camera = nullptr;
    bool m_camera_occlusion = false;
    OfObject* m_camera_occluders = nullptr;
    bool m_sticky_projection = false;
    int32_t m_reference_frame = 0;
    double m_reference_time = 0.0;
    OfObject* m_reference_object = nullptr;
    RUzuzVec3<double> m_projection_translate, m_projection_rotate, m_projection_scale;
    RUzuzVec3<double> m_uv_translate;
    ShadingInput m_uv_translate_input;
    RUzuzVec3<double> m_uv_rotate;
    ShadingInput m_uv_rotate_input;
    RUzuzVec3<double> m_uv_scale;
    ShadingInput m_uv_scale_input;
    OfObject* m_geometries = nullptr;
    int32_t m_rays_type = 0;
};

ModuleOda* oda_osl_texture_new();

// One per object per evaluation.
struct OslTextureEvalData {
    CtxGas gas;
    RUzuzRay::Type ray_type = RUzuzRay::TYPE_CAMERA;
    bool has_group = false;
    OfClass* texture_class = nullptr;
};

// One per class per evaluation: the bridge execution context of each
// thread, made on its first sample.
struct OslTextureClassEvalData {
    CoreVector<void*> execs;
};

namespace OslTexturePlugin {
ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags);
void* create_class_eval_data(const OfClass& cls, const CtxEval& eval);
void destroy_class_eval_data(const OfClass& cls, const CtxEval& eval, void* data);
void* create_eval_data(const OfObject& object, const CtxEval& eval);
void destroy_eval_data(const OfObject& object, const CtxEval& eval, void* data);
void* create_thread_data(const OfObject& object, const CtxEval& eval);
void destroy_thread_data(const OfObject& object, const CtxEval& eval, void* data);
void init_class(OfClass& cls);
void pre_evaluate(OfObject& object, const CtxEval& eval, CtxShader& shader);
bool evaluate(OfObject& object, const CtxEval& eval, CtxShader& shader, TextureOutput& output);
CoreString log_statistics(const AppObject& app, void* data);
int force_compilation(const OfAction& action, OfObject& object, void* data);
}  // namespace OslTexturePlugin

// The class-definition text, enciphered at build time.
const char* get_osl_texture_class_text();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
