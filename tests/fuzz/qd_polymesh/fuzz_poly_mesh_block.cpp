// Reads a mesh's byte block from arbitrary bytes, copied so that the reader
// meets no alignment. A refused block changes nothing; an accepted one
// writes back the same bytes (less velocities of another count than the
// positions, which the mesh drops).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_polymesh/poly_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;
    std::vector<uint8_t> copy(size + 1);
    if (size) std::memcpy(copy.data() + 1, data, size);
    PolyMesh mesh;
    if (!mesh.deserialize(copy.data() + 1, size)) {
        if (mesh.get_vertex_count() != 0 || mesh.get_polygon_count() != 0) std::abort();
        return 0;
    }
    unsigned long long written = 0;
    void* block = mesh.serialize(written);
    if (written == size) {
        if (size && std::memcmp(block, data, size) != 0) std::abort();
    } else {
        // Velocities of another count than the positions are dropped: the
        // block written is shorter, and it reads back into itself.
        if (written > size || !block) std::abort();
        PolyMesh again;
        if (!again.deserialize(block, written)) std::abort();
        unsigned long long rewritten = 0;
        void* again_block = again.serialize(rewritten);
        if (rewritten != written || std::memcmp(again_block, block, written) != 0) std::abort();
        std::free(again_block);
    }
    std::free(block);
    return 0;
}
