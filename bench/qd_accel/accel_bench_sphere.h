#pragma once
// The displaced spheres of the qd_accel benchmarks: rows x columns cells
// over a sphere of radius 1 + amplitude sin(a theta) sin(b phi), each cell
// two triangles or one quad, as our polygon mesh and as a committed Embree
// scene of the same primitives (medium quality). Embree is a benchmark
// peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_polymesh/poly_mesh.h"

namespace accel_bench {

struct DisplacedSphere {
    typedef RUzuzVec3<float> F3;

    DisplacedSphere(const unsigned& rows, const unsigned& columns, const double& amplitude, const double& a,
                    const double& b, const bool& quads)
        : quads(quads)
    {
        for (unsigned r = 0; r <= rows; ++r) {
            const double theta = 3.141592653589 * r / rows;
            for (unsigned c = 0; c <= columns; ++c) {
                const double phi = 6.283185307178 * c / columns;
                const double radius = 1.0 + amplitude * std::sin(a * theta) * std::sin(b * phi);
                points.push_back(F3(float(radius * std::sin(theta) * std::cos(phi)),
                                    float(radius * std::sin(theta) * std::sin(phi)), float(radius * std::cos(theta))));
            }
        }
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) {
                const unsigned p = r * (columns + 1) + c, q = p + 1, d = p + columns + 1, e = d + 1;
                if (quads) {
                    indices.insert(indices.end(), {p, d, e, q});
                    counts.push_back(4);
                    // Embree splits a quad along its corners 1-3, ours along
                    // 0-2: Embree gets the corners turned by one.
                    embree_indices.insert(embree_indices.end(), {d, e, q, p});
                } else {
                    indices.insert(indices.end(), {p, d, q, q, d, e});
                    counts.insert(counts.end(), {3, 3});
                    embree_indices.insert(embree_indices.end(), {p, d, q, q, d, e});
                }
            }
        std::vector<unsigned> groups(counts.size(), 0);
        CoreString name("default");
        // Every quad stays one primitive (no quad test).
        mesh.set(CoreBasicArray<F3>(points.data(), unsigned(points.size())), CoreBasicArray<F3>(),
                 CoreBasicArray<unsigned>(indices.data(), unsigned(indices.size())),
                 CoreBasicArray<unsigned>(counts.data(), unsigned(counts.size())),
                 CoreBasicArray<unsigned>(groups.data(), unsigned(groups.size())), CoreBasicArray<CoreString>(&name, 1),
                 CoreBasicArray<GeometryUvMap>(), CoreBasicArray<GeometryNormalMap>(),
                 CoreBasicArray<GeometryColorMap>(), false, nullptr);
        padded.reserve(points.size() * 3 + 1);
        for (const F3& p : points) padded.insert(padded.end(), {p.x, p.y, p.z});
        padded.push_back(0.0f);  // Embree reads 16 bytes at the last point
    }
    unsigned primitive_count() const { return unsigned(counts.size()); }

    RTCScene embree_scene(const RTCDevice& device) const
    {
        RTCScene rtc = rtcNewScene(device);
        rtcSetSceneBuildQuality(rtc, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device, quads ? RTC_GEOMETRY_TYPE_QUAD : RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, padded.data(), 0,
                                   3 * sizeof(float), points.size());
        const unsigned corners = quads ? 4 : 3;
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, quads ? RTC_FORMAT_UINT4 : RTC_FORMAT_UINT3,
                                   embree_indices.data(), 0, corners * sizeof(unsigned), primitive_count());
        rtcCommitGeometry(g);
        rtcAttachGeometry(rtc, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(rtc);
        return rtc;
    }

    bool quads;
    std::vector<F3> points;
    std::vector<float> padded;
    std::vector<unsigned> indices, counts, embree_indices;
    PolyMesh mesh;
};

}  // namespace accel_bench
