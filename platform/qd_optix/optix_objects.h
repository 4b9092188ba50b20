#pragma once
// Objects over the C-level calls (optix_api.h), with only the calls the GPU
// view manager makes.
//
// Handle<T> is shared: copies point to one wrapper, and releasing the last
// handle deletes the wrapper but never the object of the layer, which ends
// only through its destroy() or with its context. Every wrapped call checks
// its result and throws Exception with the layer's text for it; a context
// call also takes RT_RESULT_TIMEOUT_CALLBACK as success. Using an empty
// handle throws too.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qd_optix/optix_api.h"

namespace optix {

class Exception : public std::exception {
public:
    explicit Exception(const std::string& message, const RTresult& code = RT_RESULT_FAILED)
        : m_message(message), m_code(code)
    {
    }
    // The text the layer gives for the code (the context may be null).
    static Exception make_exception(const RTresult& code, RTcontext context);

    const std::string& get_error_string() const { return m_message; }
    RTresult get_error_code() const { return m_code; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
    RTresult m_code;
};

template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<T> object) : m_object(std::move(object)) {}

    T* operator->() const
    {
        if (!m_object) throw Exception("Invalid handle: the handle is empty", RT_RESULT_INVALID_VALUE);
        return m_object.get();
    }
    T* get() const { return m_object.get(); }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const Handle& other) const { return m_object == other.m_object; }
    bool operator!=(const Handle& other) const { return m_object != other.m_object; }
    // Drops this handle's share; the object of the layer stays.
    void reset() { m_object.reset(); }
    // Handles that share the wrapper (0 for an empty one).
    long use_count() const { return m_object.use_count(); }

private:
    std::shared_ptr<T> m_object;
};

class ProgramObj;
class BufferObj;
class MaterialObj;
class VariableObj;

// What every object keeps: its context, for the texts of failures.
class ScopedObj {
public:
    explicit ScopedObj(RTcontext context) : m_context(context) {}
    RTcontext get_context() const { return m_context; }

protected:
    void check(const RTresult& code) const;

private:
    RTcontext m_context;
};

class ContextObj : public ScopedObj {
public:
    explicit ContextObj(RTcontext context) : ScopedObj(context) {}
    // Wraps a context made with rtContextCreate.
    static Handle<ContextObj> create(RTcontext context);
    RTcontext get() const { return get_context(); }

    void set_devices(const std::vector<int>& devices);
    void set_ray_type_count(const unsigned int& count);
    void set_entry_point_count(const unsigned int& count);
    void set_usage_report_callback(RTusagereportcallback callback, const int& verbosity, void* data);
    void set_ray_generation_program(const unsigned int& entry, const Handle<ProgramObj>& program);
    void set_miss_program(const unsigned int& ray_type, const Handle<ProgramObj>& program);
    // An empty handle when the context has no variable of the name.
    Handle<VariableObj> query_variable(const std::string& name);
    Handle<VariableObj> declare_variable(const std::string& name);
    Handle<BufferObj> create_buffer(const unsigned int& type);
    Handle<ProgramObj> create_program_from_ptx_file(const std::string& path, const std::string& name);
    Handle<MaterialObj> create_material();
    void destroy();

protected:
    void check_context(const RTresult& code) const;
};

class BufferObj : public ScopedObj {
public:
    BufferObj(RTcontext context, RTbuffer buffer) : ScopedObj(context), m_buffer(buffer) {}
    RTbuffer get() const { return m_buffer; }
    void set_format(const unsigned int& format);
    void set_size(const size_t& width);
    void set_element_size(const size_t& size);
    void destroy();

private:
    RTbuffer m_buffer;
};

class ProgramObj : public ScopedObj {
public:
    ProgramObj(RTcontext context, RTprogram program) : ScopedObj(context), m_program(program) {}
    RTprogram get() const { return m_program; }
    void destroy();

private:
    RTprogram m_program;
};

class MaterialObj : public ScopedObj {
public:
    MaterialObj(RTcontext context, RTmaterial material) : ScopedObj(context), m_material(material) {}
    RTmaterial get() const { return m_material; }
    void set_closest_hit_program(const unsigned int& ray_type, const Handle<ProgramObj>& program);
    void set_any_hit_program(const unsigned int& ray_type, const Handle<ProgramObj>& program);
    void destroy();

private:
    RTmaterial m_material;
};

class VariableObj : public ScopedObj {
public:
    VariableObj(RTcontext context, RTvariable variable) : ScopedObj(context), m_variable(variable) {}
    RTvariable get() const { return m_variable; }
    // Binds the buffer to the variable.
    void set(const Handle<BufferObj>& buffer);

private:
    RTvariable m_variable;
};

} // namespace optix
