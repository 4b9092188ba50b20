#pragma once
// Test support: a backend that records every call the bridge makes (as
// text, in order, with the values) and answers from a script: whether
// compiling, loading and running succeed, what the compiler writes, and the
// symbols a run leaves. OslScriptedBackendScope installs one for its life.
//
//     OslScriptedBackendScope scope;
//     scope.backend().outputs["Cout"] = OslScriptedSymbol::color(1, 0.5f, 0);
//     void* h = osl_get_exec_handle(path, params, names);
//     EXPECT_EQ(scope.backend().parameters[0].name, "Kd");

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qd_osl_bridge/osl_backend.h"

struct OslScriptedSymbol {
    OIIO::TypeDesc type;
    std::vector<float> floats;
    std::vector<int> ints;

    static OslScriptedSymbol floating(const float& f);
    static OslScriptedSymbol color(const float& r, const float& g, const float& b);
    static OslScriptedSymbol integer(const int& i);
    static OslScriptedSymbol string();
};

struct OslScriptedParameter {
    std::string name;
    OIIO::TypeDesc type;
    bool lockgeom = true;
    std::vector<float> floats;  // float components
    std::vector<int> ints;      // an int
    std::string text;           // a string
};

struct OslScriptedCompile {
    std::string source;
    std::vector<std::string> options;
    std::string standard_header;
};

class OslScriptedBackend : public OslBackend {
public:
    struct Group : OslBackendGroup {
        std::string name;
    };

    bool attribute(const std::string& name, const int& value) override;
    bool attribute(const std::string& name, const std::string& value) override;
    bool attribute(const std::string& name, const std::vector<std::string>& values) override;
    bool compile(const std::string& source, const std::vector<std::string>& options, const std::string& standard_header,
                 OIIO::ErrorHandler& handler) override;
    std::shared_ptr<OslBackendGroup> group_begin(const std::string& name) override;
    bool parameter(OslBackendGroup& group, const std::string& name, const OIIO::TypeDesc& type, const void* value,
                   const bool& lockgeom) override;
    bool shader(OslBackendGroup& group, const std::string& usage, const std::string& name,
                const std::string& layer) override;
    bool group_end(OslBackendGroup& group) override;
    void* create_thread_info() override;
    void destroy_thread_info(void* info) override;
    void* get_context(void* thread_info) override;
    void release_context(void* context) override;
    bool execute_init(void* context, OslBackendGroup& group, OSLShaderGlobals& globals, const bool& run) override;
    bool execute(void* context, OslBackendGroup& group, OSLShaderGlobals& globals, const bool& run) override;
    const void* get_symbol(void* context, const std::string& name, OIIO::TypeDesc& type) override;
    int raytype_bit(const std::string& name) override;
    std::string getstats(const int& level) override;

    // The script.
    bool compile_result = true;
    // Written to the "-o" file by a compile that succeeds.
    std::string compiled_text = "OpenShadingLanguage 1.00\nshader compiled\n";
    // Sent to the handler by every compile: (code, text).
    std::vector<std::pair<int, std::string>> compile_messages;
    bool shader_result = true;
    bool execute_result = true;
    std::map<std::string, OslScriptedSymbol> outputs;
    // Called by execute with the globals it received (shaders that call back).
    std::function<void(OSLShaderGlobals&)> on_execute;
    std::string stats = "stats";

    // The record, under one lock (execute runs on many threads).
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<OslScriptedCompile> compiles;
    std::vector<OslScriptedParameter> parameters;
    std::vector<std::vector<std::string>> renderer_outputs;
    // The ray-type names the system was given, in bit order.
    std::vector<std::string> raytypes;
    std::vector<OSLShaderGlobals> executed;
    int thread_infos = 0;
    int contexts = 0;

    // calls, without the lock (only once no thread runs).
    std::vector<std::string> get_calls() const;
};

class OslScriptedBackendScope {
public:
    OslScriptedBackendScope();
    ~OslScriptedBackendScope();
    OslScriptedBackendScope(const OslScriptedBackendScope&) = delete;
    OslScriptedBackendScope& operator=(const OslScriptedBackendScope&) = delete;

    OslScriptedBackend& backend() { return *m_backend; }

private:
    OslScriptedBackend* m_backend;
    std::unique_ptr<OslBackend> m_previous;
};
