#pragma once
// The scenes of the tree benchmarks, shared by the build and traversal
// runs: a displaced sphere of 10^6 triangles and a random soup of 10^5,
// with one box per triangle, and the Embree devices.

#include <embree3/rtcore.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_math/ruzuz_bbox.h"

namespace gas_bench {

struct Scene {
    std::vector<float> vertices;  // x y z, padded for Embree's 16-byte reads
    std::vector<unsigned> triangles;
    std::vector<RUzuzBbox3<float>> boxes;
    unsigned count() const { return static_cast<unsigned>(triangles.size() / 3); }

    void finish()
    {
        vertices.push_back(0.0f);
        boxes.resize(count());
        for (unsigned t = 0; t < count(); ++t) {
            RUzuzBbox3<float> b;
            for (unsigned k = 0; k < 3; ++k) {
                const float* v = &vertices[3 * triangles[3 * t + k]];
                b.extend(RUzuzVec3<float>(v[0], v[1], v[2]));
            }
            boxes[t] = b;
        }
    }
};

inline Scene displaced_sphere()
{
    const unsigned rows = 500, columns = 1000;  // 2 x 500 x 1000 triangles
    Scene s;
    for (unsigned r = 0; r <= rows; ++r) {
        const double theta = 3.141592653589 * r / rows;
        for (unsigned c = 0; c <= columns; ++c) {
            const double phi = 6.283185307178 * c / columns;
            const double radius = 1.0 + 0.05 * std::sin(12.0 * theta) * std::sin(9.0 * phi);
            s.vertices.push_back(float(radius * std::sin(theta) * std::cos(phi)));
            s.vertices.push_back(float(radius * std::sin(theta) * std::sin(phi)));
            s.vertices.push_back(float(radius * std::cos(theta)));
        }
    }
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            const unsigned a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
            s.triangles.insert(s.triangles.end(), {a, d, b, b, d, e});
        }
    }
    s.finish();
    return s;
}

inline Scene random_soup()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-1.0f, 1.0f), offset(-0.05f, 0.05f);
    Scene s;
    for (unsigned t = 0; t < 100000; ++t) {
        const float cx = pos(rng), cy = pos(rng), cz = pos(rng);
        for (unsigned k = 0; k < 3; ++k) {
            s.vertices.insert(s.vertices.end(), {cx + offset(rng), cy + offset(rng), cz + offset(rng)});
            s.triangles.push_back(3 * t + k);
        }
    }
    s.finish();
    return s;
}

inline const Scene& scene(const int& which)
{
    static const Scene sphere = displaced_sphere();
    static const Scene soup = random_soup();
    return which == 0 ? sphere : soup;
}

// Our builds run on one thread: the like-for-like device builds on one
// thread too. The default device, which builds on every hardware thread,
// is kept as a second figure.
inline RTCDevice device()
{
    static RTCDevice d = rtcNewDevice("threads=1");
    return d;
}
inline RTCDevice device_all_threads()
{
    static RTCDevice d = rtcNewDevice(nullptr);
    return d;
}

// A scene of the triangles at the build quality, committed.
inline RTCScene embree_scene(const Scene& s, const RTCBuildQuality& quality, RTCDevice on = device())
{
    RTCScene rtc = rtcNewScene(on);
    rtcSetSceneBuildQuality(rtc, quality);
    RTCGeometry g = rtcNewGeometry(on, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(g, quality);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, s.vertices.data(), 0, 3 * sizeof(float),
                               (s.vertices.size() - 1) / 3);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.triangles.data(), 0,
                               3 * sizeof(unsigned), s.count());
    rtcCommitGeometry(g);
    rtcAttachGeometry(rtc, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(rtc);
    return rtc;
}

// The traversal cases, registered by the traversal benchmark.
void add_traversal_pairs(bench_report::RatioReporter& reporter);
// Its agreement lines, after the runs.
void print_agreement();

}  // namespace gas_bench
