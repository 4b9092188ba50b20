/*
 * Copies a cage into buffers that Embree allocates and owns, so the cage need not outlive the
 * call. The geometry comes back uncommitted, and the caller holds the reference and has to release
 * it.
 */
#pragma once
// A cage as Embree 3 subdivision geometry: its face counts, vertex indices
// and positions (topology 0). The caller adds attributes and commits.

#include <embree3/rtcore.h>

#include <algorithm>

#include "qd_subdiv/testing/sds_cages.h"

inline RTCGeometry sds_embree_cage(RTCDevice device, const sds_cages::Cage& c)
{
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SUBDIVISION);
    const unsigned int faces = static_cast<unsigned int>(c.counts.size());
    const unsigned int corners = static_cast<unsigned int>(c.indices.size());
    auto* face_counts = static_cast<unsigned int*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT, sizeof(unsigned int), faces));
    std::copy(c.counts.begin(), c.counts.end(), face_counts);
    auto* vertex_indices = static_cast<unsigned int*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, sizeof(unsigned int), corners));
    std::copy(c.indices.begin(), c.indices.end(), vertex_indices);
    // Vertices lie four floats apart: vertex 2 starts at float 8. The fourth float is padding
    // outside the FLOAT3 format and is set to zero.
    auto* positions = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                  RTC_FORMAT_FLOAT3, 4 * sizeof(float), c.vertex_count));
    for (unsigned int v = 0; v < c.vertex_count; ++v) {
        positions[4 * v] = c.positions[v].x;
        positions[4 * v + 1] = c.positions[v].y;
        positions[4 * v + 2] = c.positions[v].z;
        positions[4 * v + 3] = 0.0f;
    }
    return geometry;
}
