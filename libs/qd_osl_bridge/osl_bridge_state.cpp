// The process-wide objects of the bridge and the backend without a
// shading-language library.
#include <mutex>

#include "qd_img_files/image_io_texture_stream.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_osl_bridge/osl_error_handler.h"
#include "qd_osl_bridge/osl_renderer_services.h"

namespace {

struct UnavailableGroup : OslBackendGroup {};

const char s_not_built[] = "OSL support not built";

// Answers every call without a library. Groups begin and parameters are accepted, but shader()
// returns false, and that is what makes osl_get_exec_handle return null while this backend is
// installed.
class UnavailableBackend : public OslBackend {
public:
    // osl_init and osl_get_exec_handle do not look at the results of attribute(), so a refusal
    // here does not stop the setup.
    bool attribute(const std::string&, const int&) override { return false; }
    bool attribute(const std::string&, const std::string&) override { return false; }
    bool attribute(const std::string&, const std::vector<std::string>&) override { return false; }
    bool compile(const std::string&, const std::vector<std::string>&, const std::string&,
                 OIIO::ErrorHandler& handler) override
    {
        // An OSLErrorHandler passed in by the caller logs this at level 1 as "OSL error : OSL
        // support not built".
        handler(OIIO::ErrorHandler::EH_ERROR, s_not_built);
        return false;
    }
    std::shared_ptr<OslBackendGroup> group_begin(const std::string&) override
    {
        return std::make_shared<UnavailableGroup>();
    }
    bool parameter(OslBackendGroup&, const std::string&, const OIIO::TypeDesc&, const void*, const bool&) override
    {
        return true;
    }
    // The bridge reports the failed load itself.
    bool shader(OslBackendGroup&, const std::string&, const std::string&, const std::string&) override { return false; }
    bool group_end(OslBackendGroup&) override { return true; }
    // Null is a legal answer: osl_thread_exec_destroy returns early on it, and get_context accepts
    // a null thread_info.
    void* create_thread_info() override { return nullptr; }
    void destroy_thread_info(void*) override {}
    void* get_context(void*) override { return nullptr; }
    void release_context(void*) override {}
    bool execute_init(void*, OslBackendGroup&, OSLShaderGlobals&, const bool&) override { return false; }
    bool execute(void*, OslBackendGroup&, OSLShaderGlobals&, const bool&) override { return false; }
    const void* get_symbol(void*, const std::string&, OIIO::TypeDesc&) override { return nullptr; }
    int raytype_bit(const std::string&) override { return 0; }
    std::string getstats(const int&) override { return std::string(); }
};

// Made on first use in the order services, handler, backend, so that the
// backend goes first and the services last.
struct BridgeState {
    // The backend is given references to services and handler. Members are built in declaration
    // order, so declaring backend above them would hand it objects that do not exist yet.
    BridgeState()
        : backend(osl_make_default_backend(
              services, ImageIOTextureStream::get_texture_stream()->get_oiio_texture_system(), handler))
    {}
    OSLRendererServices services;
    OSLErrorHandler handler;
    std::unique_ptr<OslBackend> backend;
};

BridgeState& state()
{
    // A local static is initialised once even when several threads arrive together. A backend
    // factory must not call state() or its accessors while BridgeState is being built, since
    // re-entering the initialisation is undefined.
    static BridgeState s_state;
    return s_state;
}

}  // namespace

OslBackendGroup::~OslBackendGroup() = default;
OslBackend::~OslBackend() = default;

std::unique_ptr<OslBackend> osl_make_unavailable_backend() { return std::make_unique<UnavailableBackend>(); }

// The arguments are ignored here, so the default backend is the unavailable one.
std::unique_ptr<OslBackend> osl_make_default_backend(OSLRendererServices&, OIIO::TextureSystem*, OSLErrorHandler&)
{
    return osl_make_unavailable_backend();
}

OSLRendererServices& osl_renderer_services() { return state().services; }
OSLErrorHandler& osl_error_handler() { return state().handler; }
// The reference is good only until osl_set_backend swaps the backend out and its returned owner is
// destroyed.
OslBackend& osl_backend() { return *state().backend; }

std::unique_ptr<OslBackend> osl_set_backend(std::unique_ptr<OslBackend> backend)
{
    BridgeState& s = state();
    // The replacement is complete before the swap, so an exception while making it leaves the
    // current backend installed.
    if (!backend)
        backend = osl_make_default_backend(
            s.services, ImageIOTextureStream::get_texture_stream()->get_oiio_texture_system(), s.handler);
    std::swap(s.backend, backend);
    return backend;
}
