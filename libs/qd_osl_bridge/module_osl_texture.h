#pragma once
// ModuleOslTexture: a projected texture computed by a shading-language
// shader. It compiles the shader source, turns the shader's parameters into
// attributes of its object ("OSL_" + name in the group "input"), builds an
// execution handle from their values before shading and runs it once per
// sample; the chosen output ("OSL_output_name") is the texture's colour.

#include <cstdint>
#include <memory>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/of_attr_dyn_evaluator.h"
#include "qd_osl_bridge/osl_bridge.h"

class CtxEval;
class CtxFragment;
class CtxMotionBlur;
class CtxShader;
class CtxVolume;
class OfAttr;
class OfObject;
struct CtxGas;
struct TextureOutput;

// One per render thread: the record handed to the shader, reused for every
// sample, and the bridge's per-thread data.
struct OSLShaderThreadData {
    OSLShaderInputs inputs;
    void* thread_data = nullptr;
};

class ModuleOslTexture : public ModuleTextureSpatial {
public:
    // Status bits.
    static constexpr int STATUS_HANDLE_BUILT = 1;
    static constexpr int STATUS_PARAMETERS_DIRTY = 4;

    ModuleOslTexture();
    // The access data is duplicated, never shared; the handle is not copied.
    ModuleOslTexture(const ModuleOslTexture& other);
    ModuleOslTexture& operator=(const ModuleOslTexture& other);
    ~ModuleOslTexture() override;
    CORE_DECLARE_CLASS(ModuleOslTexture, ModuleTextureSpatial)

    bool compile_shader(const CoreString& filename, const bool& keep_matching, CoreVector<CoreString> include_paths);
    void dirty_parameters();
    bool pre_evaluate(const CtxEval& eval);
    // The texture's own evaluation stays callable beside the shader's.
    using ModuleTextureSpatial::evaluate;
    bool evaluate(const CtxEval& eval, const TextureOutput& output, CtxShader& shader, CtxFragment& fragment,
                  const CtxVolume& volume, const CtxMotionBlur& motion_blur, const CtxGas& gas,
                  const RUzuzRay::Type& ray_type, void* exec, OSLShaderThreadData* thread_data,
                  RUzuzVec3<float>& colour);

    OSLShaderThreadData* thread_data_create();
    void thread_data_destroy(OSLShaderThreadData* data);
    static void* thread_exec_create();
    static void thread_exec_destroy(void* exec);

    const CoreString& get_shader_filename() const { return m_shader_filename; }
    const int& get_status() const { return m_status; }
    // The compiled file the handle is built from; empty when there is none.
    const CoreString& get_compiled_shader_path() const { return m_compiled_path; }
    // The accessor of a dynamic input (its name without "OSL_"), or null.
    const OSLAttributeAccessor* get_accessor(const CoreString& name) const;

private:
    struct AccessData {
        // Made on the first insertion.
        std::unique_ptr<CoreHashTable<CoreString, OSLAttributeAccessor>> accessors;
        // Sized before the accessors point into it.
        CoreVector<OfAttrDynEvaluator> evaluators;
    };

    static bool update_osl_shader_params(const CoreString& oso_path, const bool& keep_matching, OfObject& object);
    static bool param_matching(const OSLShaderParamDesc& description, const OfAttr& attribute);
    static bool attrib_access_callback(void* user, OSLShaderInputState* state, RUzuzVec4<float>& value);

    // Tests reach the private statics.
    friend struct ModuleOslTextureTestAccess;

    void stop_evaluation() const;
    void release_handle();
    void clear_access_data();

    CoreString m_shader_filename;
    CoreString m_compiled_path;
    int m_status = 0;
    void* m_handle = nullptr;
    std::unique_ptr<AccessData> m_access;
};
