/*
 * Records each call the bridge makes as a line of text and answers from the fields a test has set.
 * Most methods take the one mutex, add to calls and return a scripted result; parameter, compile
 * and execute also keep copies of their arguments. Thread infos and contexts are small heap tokens
 * whose counters rise on creation and fall on release, so a test can look for leftovers.
 * OslScriptedBackendScope installs such a backend through osl_set_backend and gives the former one
 * back when it ends.
 */
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

#include <fstream>

#include <OpenImageIO/ustring.h>

namespace {

// Stands behind the opaque pointers handed out: kind is 1 for a thread info and 2 for a context.
// Each is allocated on its own and must go back to the matching release method, which deletes it.
struct Token {
    int kind;
};

std::string join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

}  // namespace

OslScriptedSymbol OslScriptedSymbol::floating(const float& f)
{
    // Only one of the two value lists is filled, since get_symbol chooses the data by which list
    // is not empty.
    return {OIIO::TypeDesc(OIIO::TypeDesc::FLOAT), {f}, {}};
}

OslScriptedSymbol OslScriptedSymbol::color(const float& r, const float& g, const float& b)
{
    return {OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::COLOR), {r, g, b}, {}};
}

OslScriptedSymbol OslScriptedSymbol::integer(const int& i) { return {OIIO::TypeDesc(OIIO::TypeDesc::INT), {}, {i}}; }

OslScriptedSymbol OslScriptedSymbol::string() { return {OIIO::TypeDesc(OIIO::TypeDesc::STRING), {}, {}}; }

bool OslScriptedBackend::attribute(const std::string& name, const int& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("attribute " + name + " " + std::to_string(value));
    return true;
}

bool OslScriptedBackend::attribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("attribute " + name + " \"" + value + "\"");
    return true;
}

bool OslScriptedBackend::attribute(const std::string& name, const std::vector<std::string>& values)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("attribute " + name + " [" + join(values) + "]");
    // Outputs are appended, so each setting stays visible in order, while raytypes is replaced,
    // because raytype_bit must answer from the latest list.
    if (name == "renderer_outputs") renderer_outputs.push_back(values);
    if (name == "raytypes") raytypes = values;
    return true;
}

bool OslScriptedBackend::compile(const std::string& source, const std::vector<std::string>& options,
                                 const std::string& standard_header, OIIO::ErrorHandler& handler)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("compile " + source);
        compiles.push_back({source, options, standard_header});
    }
    // The messages are sent after the lock is released, so a handler that calls the backend does
    // not deadlock. They are sent before compile_result is looked at, so a failing compile reports
    // them too.
    for (const auto& message : compile_messages) handler(message.first, message.second);
    if (!compile_result) return false;
    // Takes the word after the first "-o" as the file to write; the bound i + 1 keeps a trailing
    // "-o" from reading past the end. Without "-o" the compile succeeds and writes nothing.
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "-o") {
            std::ofstream out(options[i + 1], std::ios::binary | std::ios::trunc);
            out << compiled_text;
            return static_cast<bool>(out);
        }
    return true;
}

std::shared_ptr<OslBackendGroup> OslScriptedBackend::group_begin(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("group_begin " + name);
    auto group = std::make_shared<Group>();
    group->name = name;
    return group;
}

bool OslScriptedBackend::parameter(OslBackendGroup&, const std::string& name, const OIIO::TypeDesc& type,
                                   const void* value, const bool& lockgeom)
{
    OslScriptedParameter p;
    p.name = name;
    p.type = type;
    p.lockgeom = lockgeom;
    // value is untyped, so type decides how it is read and how much is copied: a color has
    // aggregate 3 and leaves three floats. The copy lets a test look at it after the call.
    if (type.basetype == OIIO::TypeDesc::FLOAT) {
        const float* f = static_cast<const float*>(value);
        p.floats.assign(f, f + type.aggregate);
    } else if (type.basetype == OIIO::TypeDesc::INT) {
        p.ints.push_back(*static_cast<const int*>(value));
    } else if (type.basetype == OIIO::TypeDesc::STRING) {
        p.text = static_cast<const OIIO::ustring*>(value)->string();
    }
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("parameter " + name + " " + type.c_str() + (lockgeom ? "" : " dynamic"));
    parameters.push_back(std::move(p));
    return true;
}

bool OslScriptedBackend::shader(OslBackendGroup&, const std::string& usage, const std::string& name,
                                const std::string& layer)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("shader " + usage + " " + name + " \"" + layer + "\"");
    return shader_result;
}

bool OslScriptedBackend::group_end(OslBackendGroup&)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("group_end");
    return true;
}

void* OslScriptedBackend::create_thread_info()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++thread_infos;
    calls.push_back("create_thread_info");
    return std::make_unique<Token>(Token{1}).release();
}

void OslScriptedBackend::destroy_thread_info(void* info)
{
    std::unique_ptr<Token> owned(static_cast<Token*>(info));
    std::lock_guard<std::mutex> lock(mutex);
    --thread_infos;
    calls.push_back("destroy_thread_info");
}

void* OslScriptedBackend::get_context(void* thread_info)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++contexts;
    calls.push_back(thread_info ? "get_context thread" : "get_context");
    return std::make_unique<Token>(Token{2}).release();
}

void OslScriptedBackend::release_context(void* context)
{
    std::unique_ptr<Token> owned(static_cast<Token*>(context));
    std::lock_guard<std::mutex> lock(mutex);
    --contexts;
    calls.push_back("release_context");
}

bool OslScriptedBackend::execute_init(void*, OslBackendGroup& group, OSLShaderGlobals&, const bool& run)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("execute_init " + static_cast<Group&>(group).name + (run ? " run" : ""));
    return true;
}

bool OslScriptedBackend::execute(void*, OslBackendGroup& group, OSLShaderGlobals& globals, const bool& run)
{
    // Runs before the lock is taken: the callback may call the backend again, and the mutex cannot
    // be locked twice by one thread. The globals are recorded afterwards, with the changes the
    // callback made.
    if (on_execute) on_execute(globals);
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("execute " + static_cast<Group&>(group).name + (run ? " run" : ""));
    executed.push_back(globals);
    return execute_result;
}

const void* OslScriptedBackend::get_symbol(void*, const std::string& name, OIIO::TypeDesc& type)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = outputs.find(name);
    // An unscripted name gives null and leaves type untouched.
    if (found == outputs.end()) return nullptr;
    type = found->second.type;
    if (!found->second.floats.empty()) return found->second.floats.data();
    if (!found->second.ints.empty()) return found->second.ints.data();
    // An entry without numbers, such as string() makes, still answers with a non-null address so
    // that it counts as found; it points to the entry itself, not to text. The pointers returned
    // here lead into outputs and last as long as the entry is unchanged.
    return &found->second;
}

int OslScriptedBackend::raytype_bit(const std::string& name)
{
    // As the shading system: a name has a bit only once "raytypes" named it.
    std::lock_guard<std::mutex> lock(mutex);
    // The position in the list is the bit: with three names the last gives 1 << 2 = 4. The limit
    // of 31 keeps the result a positive int; unknown names give 0.
    for (size_t i = 0; i < raytypes.size() && i < 31; ++i)
        if (name == raytypes[i]) return 1 << i;
    return 0;
}

std::string OslScriptedBackend::getstats(const int& level)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("getstats " + std::to_string(level));
    return stats;
}

std::vector<std::string> OslScriptedBackend::get_calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

OslScriptedBackendScope::OslScriptedBackendScope()
{
    auto backend = std::make_unique<OslScriptedBackend>();
    // Taken before the move, which leaves backend empty.
    m_backend = backend.get();
    m_previous = osl_set_backend(std::move(backend));
}

// Scopes that overlap must end in reverse order, or an older backend would be put back too early.
OslScriptedBackendScope::~OslScriptedBackendScope() { osl_set_backend(std::move(m_previous)); }
