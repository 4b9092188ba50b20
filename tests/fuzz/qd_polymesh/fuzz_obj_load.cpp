// Reads OBJ text from arbitrary bytes; what the reader accepts builds a mesh.
#include <cstdint>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_obj_format/obj.h"
#include "qd_polymesh/poly_mesh.h"

// Gives the parser the input's length explicitly, since fuzzer data has no terminating zero, and
// asserts nothing itself, so a run fails only through a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression puts the call inside a static's initialiser, so it runs once per
    // process instead of once per input.
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;
    CoreArray<RUzuzVec3<float>> positions;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> names;
    CoreArray<GeometryUvMap> uvs;
    CoreArray<GeometryNormalMap> normals;
    CoreArray<GeometryColorMap> colors;
    if (!Obj::parse(reinterpret_cast<const char*>(data), size, CoreString("fuzz"), positions, indices, counts,
                    groups, names, uvs, normals, colors, nullptr))
        return 0;
    PolyMesh mesh;
    mesh.set(positions, CoreBasicArray<RUzuzVec3<float>>(), indices, counts, groups, names, uvs, normals, colors,
             true, nullptr);
    return 0;
}
