#pragma once
// What the trace benchmarks against Embree 3 share: the torus cage of
// 100 x 100 quads (10^4 faces, closed, every vertex of valence four),
// tilted towards the camera so that the hole and the inside show, and
// Embree's scene of one geometry, as the cage's subdivision surface or over
// other primitives. The including benchmark links Embree; Embree is a
// benchmark peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qd_math/ruzuz_vec.h"

namespace bench_torus {

constexpr unsigned RING = 100, TUBE = 100;

// Appends the cage's RING x TUBE positions and its quads, four indices each.
inline void torus_cage(std::vector<RUzuzVec3<float>>& positions, std::vector<uint32_t>& indices)
{
    for (unsigned i = 0; i < RING; ++i) {
        const double a = 6.283185307179586 * i / RING;
        for (unsigned j = 0; j < TUBE; ++j) {
            const double b = 6.283185307179586 * j / TUBE;
            const double r = 1.0 + 0.4 * std::cos(b);
            const double x = r * std::cos(a), y = r * std::sin(a), z = 0.4 * std::sin(b);
            positions.push_back(RUzuzVec3<float>(float(x), float(0.8 * y - 0.6 * z), float(0.6 * y + 0.8 * z)));
        }
    }
    for (unsigned i = 0; i < RING; ++i)
        for (unsigned j = 0; j < TUBE; ++j) {
            const unsigned a = i * TUBE + j, b = ((i + 1) % RING) * TUBE + j;
            const unsigned c = ((i + 1) % RING) * TUBE + (j + 1) % TUBE, d = i * TUBE + (j + 1) % TUBE;
            indices.insert(indices.end(), {a, b, c, d});
        }
}

// A committed scene of one geometry of the type at medium build quality;
// fill(geometry) sets its buffers before the geometry is committed.
template <class Fill>
RTCScene embree_scene(const RTCDevice& device, const RTCGeometryType& type, const Fill& fill)
{
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry g = rtcNewGeometry(device, type);
    rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
    fill(g);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

// The buffers of a subdivision geometry over a cage's positions, face
// corner counts and indices at a number of segments per edge. vertices
// holds the positions Embree shares (filled when empty) and must outlive
// the scene.
inline void set_subdivision(const RTCGeometry& g, const std::vector<RUzuzVec3<float>>& positions,
                            const std::vector<uint32_t>& counts, const std::vector<uint32_t>& indices,
                            const float& segments, std::vector<float>& vertices)
{
    if (vertices.empty()) {
        for (const RUzuzVec3<float>& p : positions) vertices.insert(vertices.end(), {p.x, p.y, p.z});
        vertices.push_back(0.0f);  // Embree reads 16 bytes at the last point
    }
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0, 3 * sizeof(float),
                               positions.size());
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT, counts.data(), 0, sizeof(uint32_t),
                               counts.size());
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, indices.data(), 0, sizeof(uint32_t),
                               indices.size());
    rtcSetGeometryTessellationRate(g, segments);
}

}  // namespace bench_torus
