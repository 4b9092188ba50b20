#pragma once
// OsoReader: our reader of compiled-shader text (".oso"): the header, the
// shader's type and name with its metadata, and each parameter's type,
// name, output flag, defaults and metadata. The code that follows the
// parameters is not read. It reads the subset of the format described in
// docs/osl-oso-format.md and refuses anything else: every line, count,
// array length and nesting is bounded before use, and a file is read whole
// or refused with a message naming the line.

#include <cstddef>
#include <string>
#include <vector>

#include <OpenImageIO/typedesc.h>

#include "qd_base/core_string.h"

struct OsoParameter {
    std::string name;
    // Base type INT, FLOAT, STRING or NONE (void); aggregate SCALAR, VEC3 or
    // MATRIX44; a triple's semantics; arraylen 0, n, or -1 for "[]".
    OIIO::TypeDesc type;
    bool is_output = false;
    bool is_closure = false;
    std::vector<int> idefault;
    std::vector<float> fdefault;
    std::vector<std::string> sdefault;
    std::vector<OsoParameter> metadata;
};

class OsoReader {
public:
    static constexpr size_t s_max_file_size = 16u << 20;
    static constexpr size_t s_max_line_length = 1u << 16;
    static constexpr size_t s_max_parameters = 1u << 14;
    static constexpr size_t s_max_metadata = 1u << 10;
    static constexpr int s_max_array_length = 1 << 16;

    // False, with the reason in get_error, when the file is no compiled
    // shader this reader takes.
    bool open(const CoreString& path);
    bool read(const char* text, const size_t& size);

    const std::string& get_shader_type() const { return m_shader_type; }
    const std::string& get_shader_name() const { return m_shader_name; }
    const std::vector<OsoParameter>& get_metadata() const { return m_metadata; }
    const std::vector<OsoParameter>& get_parameters() const { return m_parameters; }
    // The reason of the last failure, emptied by the call.
    std::string get_error();

private:
    void clear();
    bool fail(const size_t& line, const std::string& what);

    std::string m_shader_type;
    std::string m_shader_name;
    std::vector<OsoParameter> m_metadata;
    std::vector<OsoParameter> m_parameters;
    std::string m_error;
};
