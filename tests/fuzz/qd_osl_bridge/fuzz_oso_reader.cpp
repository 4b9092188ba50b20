// Arbitrary bytes as compiled-shader text: read directly, then as a file
// through the parameter scan. A reading that succeeds holds defaults of the
// declared counts; a refusal leaves nothing read and both tables empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "qd_base/testing/core_log_quiet.h"
#include "qd_osl_bridge/osl_param_scan.h"
#include "qd_osl_bridge/oso_reader.h"

namespace {

// The message goes to stderr before the abort, since several conditions share this function and
// the crash alone would not tell them apart.
void check(const bool& condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Defaults are counted over the integer, float and string lists together. A triple with array
// length 2 needs 3 * 2 = 6 values. Length 0 means no array and counts as one element; a negative
// length means an unsized array, where any whole number of elements will do.
void check_counts(const OsoParameter& p)
{
    const size_t values = p.idefault.size() + p.fdefault.size() + p.sdefault.size();
    // Closures return early, as they have no element size to measure against.
    if (p.is_closure || p.type.basetype == OIIO::TypeDesc::NONE) {
        check(values == 0, "no values for closures");
        return;
    }
    const size_t element = p.type.aggregate;
    if (p.type.arraylen < 0)
        check(values % element == 0, "whole elements");
    else
        check(values == element * size_t(p.type.arraylen > 0 ? p.type.arraylen : 1), "the declared count");
    check(p.type.arraylen <= OsoReader::s_max_array_length, "bounded arrays");
}

// The process id in the name keeps parallel fuzzing processes from overwriting each other's file.
// The path is made once and reused for every input.
const std::string& input_path()
{
    static const std::string s_path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_oso_reader_" + std::to_string(getpid()) +
               ".oso";
    }();
    return s_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_quiet = (core_log_quiet(CoreLogHandler::LEVEL_DEBUG), true);
    (void)s_quiet;
    if (size > 1 << 20) return 0;
    OsoReader reader;
    // The reader gets the raw bytes with their length, so the input needs no terminator and may
    // contain zero bytes.
    if (reader.read(reinterpret_cast<const char*>(data), size)) {
        check(reader.get_parameters().size() <= OsoReader::s_max_parameters, "bounded parameters");
        for (const OsoParameter& p : reader.get_parameters()) {
            check_counts(p);
            check(p.metadata.size() <= OsoReader::s_max_metadata, "bounded metadata");
            for (const OsoParameter& m : p.metadata) check_counts(m);
        }
    } else {
        check(!reader.get_error().empty(), "a reason");
        check(reader.get_parameters().empty() && reader.get_metadata().empty(), "nothing read");
    }

    // Mode "wb" truncates what a previous run left and writes the bytes unchanged. If the file
    // can't be opened, the scan is skipped without counting as a failure.
    FILE* file = std::fopen(input_path().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CoreHashTable<CoreString, OSLShaderParamDesc> params;
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
    // The scan's verdict is checked only against its own tables and isn't compared with the direct
    // reading above.
    if (osl_scan_params(CoreString(input_path().c_str()), params, metadata)) {
        check(metadata.contains(CoreString("shader_name")) && metadata.contains(CoreString("shader_type")),
              "the shader's name and type");
        for (auto it = params.begin(); it != params.end(); ++it) {
            const OSLShaderParamDesc& d = it.get_value();
            check(d.values.get_count() == d.value_count, "values of the count");
            check(d.value_count == 1 || d.value_count == 3 || d.value_count == 16, "1, 3 or 16 components");
        }
    } else {
        check(params.get_count() == 0 && metadata.get_count() == 0, "empty tables");
    }
    // Removal has to wait until the scan has read the file; a failed check aborts before this and
    // leaves it behind.
    std::remove(input_path().c_str());
    return 0;
}
