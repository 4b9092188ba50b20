/*
 * Wraps the raw handles of the C layer in shared objects and turns failing result codes into
 * exceptions. Buffers, programs, materials and variables are made through a ContextObj and are
 * given its raw context, which is later used to look up error texts. Context calls and creations
 * also accept the timeout code; calls on the other objects accept plain success only. Objects are
 * destroyed by an explicit destroy().
 */
#include "qd_optix/optix_objects.h"

namespace optix {

Exception Exception::make_exception(const RTresult& code, RTcontext context)
{
    const char* text = nullptr;
    // The text pointer starts as null, so a backend that leaves it alone leads to the fallback
    // text and not to a stray pointer.
    rtContextGetErrorString(context, code, &text);
    return Exception(text ? text : "Unknown error", code);
}

// The strict test: even the timeout code throws here.
void ScopedObj::check(const RTresult& code) const
{
    if (code != RT_RESULT_SUCCESS) throw Exception::make_exception(code, m_context);
}

// ---- Context -------------------------------------------------------------------

Handle<ContextObj> ContextObj::create(RTcontext context)
{
    // There is no context to ask for the text, so null is passed on. The code wraps an existing
    // context; it does not make one.
    if (!context) throw Exception::make_exception(RT_RESULT_INVALID_VALUE, nullptr);
    return Handle<ContextObj>(std::make_shared<ContextObj>(context));
}

void ContextObj::check_context(const RTresult& code) const
{
    // A timeout callback that ran counts as success, so the code 0x100 passes; any other code goes
    // to the strict test.
    if (code != RT_RESULT_TIMEOUT_CALLBACK) check(code);
}

void ContextObj::set_devices(const std::vector<int>& devices)
{
    // The count and the pointer come from the same vector, so they always match; an empty vector
    // is passed on as a count of 0.
    check_context(rtContextSetDevices(get(), static_cast<unsigned int>(devices.size()), devices.data()));
}

void ContextObj::set_ray_type_count(const unsigned int& count) { check_context(rtContextSetRayTypeCount(get(), count)); }

void ContextObj::set_entry_point_count(const unsigned int& count)
{
    check_context(rtContextSetEntryPointCount(get(), count));
}

void ContextObj::set_usage_report_callback(RTusagereportcallback callback, const int& verbosity, void* data)
{
    check_context(rtContextSetUsageReportCallback(get(), callback, verbosity, data));
}

void ContextObj::set_ray_generation_program(const unsigned int& entry, const Handle<ProgramObj>& program)
{
    // The program handle must hold an object, because its raw handle is read before the call is
    // made.
    check_context(rtContextSetRayGenerationProgram(get(), entry, program->get()));
}

void ContextObj::set_miss_program(const unsigned int& ray_type, const Handle<ProgramObj>& program)
{
    check_context(rtContextSetMissProgram(get(), ray_type, program->get()));
}

Handle<VariableObj> ContextObj::query_variable(const std::string& name)
{
    RTvariable variable = nullptr;
    check_context(rtContextQueryVariable(get(), name.c_str(), &variable));
    // A missing variable is an ordinary answer, given as an empty handle; callers test for it
    // before using the result.
    if (!variable) return Handle<VariableObj>();
    return Handle<VariableObj>(std::make_shared<VariableObj>(get(), variable));
}

Handle<VariableObj> ContextObj::declare_variable(const std::string& name)
{
    RTvariable variable = nullptr;
    check_context(rtContextDeclareVariable(get(), name.c_str(), &variable));
    // Unlike a query, a declaration must yield a variable. A null one after an accepted code, such
    // as the timeout code, becomes a failure, so callers never get an empty handle. The create
    // calls below keep the same rule.
    if (!variable) throw Exception::make_exception(RT_RESULT_FAILED, get());
    return Handle<VariableObj>(std::make_shared<VariableObj>(get(), variable));
}

Handle<BufferObj> ContextObj::create_buffer(const unsigned int& type)
{
    RTbuffer buffer = nullptr;
    check_context(rtBufferCreate(get(), type, &buffer));
    if (!buffer) throw Exception::make_exception(RT_RESULT_FAILED, get());
    return Handle<BufferObj>(std::make_shared<BufferObj>(get(), buffer));
}

Handle<ProgramObj> ContextObj::create_program_from_ptx_file(const std::string& path, const std::string& name)
{
    RTprogram program = nullptr;
    check_context(rtProgramCreateFromPTXFile(get(), path.c_str(), name.c_str(), &program));
    // A missing file or entry has already thrown above with its own code; this catches only a null
    // program behind an accepted code.
    if (!program) throw Exception::make_exception(RT_RESULT_FAILED, get());
    return Handle<ProgramObj>(std::make_shared<ProgramObj>(get(), program));
}

Handle<MaterialObj> ContextObj::create_material()
{
    RTmaterial material = nullptr;
    check_context(rtMaterialCreate(get(), &material));
    if (!material) throw Exception::make_exception(RT_RESULT_FAILED, get());
    return Handle<MaterialObj>(std::make_shared<MaterialObj>(get(), material));
}

// Only the object in the C layer goes. The wrapper is not cleared, so other handles sharing it
// must not be used for calls afterwards.
void ContextObj::destroy() { check_context(rtContextDestroy(get())); }

// ---- Buffers, programs, materials, variables -------------------------------------

void BufferObj::set_format(const unsigned int& format) { check(rtBufferSetFormat(m_buffer, format)); }
void BufferObj::set_size(const size_t& width) { check(rtBufferSetSize1D(m_buffer, width)); }
void BufferObj::set_element_size(const size_t& size) { check(rtBufferSetElementSize(m_buffer, size)); }
// Takes the strict test, so destroying a buffer the backend no longer knows throws when the
// backend reports it.
void BufferObj::destroy() { check(rtBufferDestroy(m_buffer)); }

void ProgramObj::destroy() { check(rtProgramDestroy(m_program)); }

// Programs are set per ray type, so closest-hit and any-hit programs for the same ray type are two
// separate calls.
void MaterialObj::set_closest_hit_program(const unsigned int& ray_type, const Handle<ProgramObj>& program)
{
    check(rtMaterialSetClosestHitProgram(m_material, ray_type, program->get()));
}

void MaterialObj::set_any_hit_program(const unsigned int& ray_type, const Handle<ProgramObj>& program)
{
    check(rtMaterialSetAnyHitProgram(m_material, ray_type, program->get()));
}

void MaterialObj::destroy() { check(rtMaterialDestroy(m_material)); }

void VariableObj::set(const Handle<BufferObj>& buffer)
{
    // The handle types are unrelated struct pointers, hence the cast; it changes the type but not
    // the pointer, and the backend has to recognise the object behind it.
    check(rtVariableSetObject(m_variable, reinterpret_cast<RTobject>(buffer->get())));
}

} // namespace optix
