#pragma once
// The seam between the bridge and the shading-language library. The bridge
// makes every call of the library through one process-wide OslBackend: the
// shading system's attributes, the compiler, shader groups, shading
// contexts and execution, symbols, per-thread information and statistics.
// Which backend the build has is chosen at configure time
// (QD_OSL_BACKEND); tests install their own with osl_set_backend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/errorhandler.h>
#include <OpenImageIO/typedesc.h>

#include "qd_base/core_string.h"
#include "qd_osl_bridge/osl_shader_globals.h"

class OSLErrorHandler;
class OSLRendererServices;
OIIO_NAMESPACE_BEGIN
class TextureSystem;
OIIO_NAMESPACE_END

// A shader group as the backend made it.
struct OslBackendGroup {
    virtual ~OslBackendGroup();
};

class OslBackend {
public:
    virtual ~OslBackend();

    // Shading-system attributes; false when the system refused one.
    virtual bool attribute(const std::string& name, const int& value) = 0;
    virtual bool attribute(const std::string& name, const std::string& value) = 0;
    // A list of strings, set as one attribute.
    virtual bool attribute(const std::string& name, const std::vector<std::string>& values) = 0;

    // Compiles source with the compiler's options; its messages go to
    // handler. False when it failed.
    virtual bool compile(const std::string& source, const std::vector<std::string>& options,
                         const std::string& standard_header, OIIO::ErrorHandler& handler) = 0;

    // Shader groups. value points to what the type holds (a string is an
    // OIIO::ustring).
    virtual std::shared_ptr<OslBackendGroup> group_begin(const std::string& name) = 0;
    virtual bool parameter(OslBackendGroup& group, const std::string& name, const OIIO::TypeDesc& type,
                           const void* value, const bool& lockgeom) = 0;
    virtual bool shader(OslBackendGroup& group, const std::string& usage, const std::string& name,
                        const std::string& layer) = 0;
    virtual bool group_end(OslBackendGroup& group) = 0;

    // Per-thread information; null when the backend keeps none.
    virtual void* create_thread_info() = 0;
    virtual void destroy_thread_info(void* info) = 0;

    // Shading contexts (thread_info may be null) and execution on them.
    virtual void* get_context(void* thread_info) = 0;
    virtual void release_context(void* context) = 0;
    virtual bool execute_init(void* context, OslBackendGroup& group, OSLShaderGlobals& globals, const bool& run) = 0;
    virtual bool execute(void* context, OslBackendGroup& group, OSLShaderGlobals& globals, const bool& run) = 0;
    // The data of a symbol of the last execution on the context and its
    // type; null when the group has no such symbol.
    virtual const void* get_symbol(void* context, const std::string& name, OIIO::TypeDesc& type) = 0;

    // The ray-type bit of a ray-type name (0 when it is not known).
    virtual int raytype_bit(const std::string& name) = 0;
    virtual std::string getstats(const int& level) = 0;
};

// The build's own backend: a shading system over the renderer services,
// the texture system and the error handler.
std::unique_ptr<OslBackend> osl_make_default_backend(OSLRendererServices& services, OIIO::TextureSystem* texture_system,
                                                     OSLErrorHandler& handler);
// The backend without a shading-language library: compiling reports "OSL
// support not built" through the handler and fails, as does loading a
// shader; no statistics.
std::unique_ptr<OslBackend> osl_make_unavailable_backend();

// The process-wide objects, made on first use: the renderer services, the
// error handler and the backend.
OSLRendererServices& osl_renderer_services();
OSLErrorHandler& osl_error_handler();
OslBackend& osl_backend();
// Installs backend in place of the current one and returns that one; null
// puts the build's own back. Only while no other thread uses the bridge.
std::unique_ptr<OslBackend> osl_set_backend(std::unique_ptr<OslBackend> backend);

// The unique part of a compiled file's name for an attempt (tests fix it;
// null gives the random one), and the clock read for the name.
typedef CoreString (*OslUniquePartSource)(const unsigned int& attempt);
void osl_set_unique_part_source(OslUniquePartSource source);
typedef void (*OslClockSource)(uint32_t& seconds, uint32_t& milliseconds);
void osl_set_clock_source(OslClockSource source);
