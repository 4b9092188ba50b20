/*
 * Lets tests read the stored maps, mode and base mesh pointer of an SdsMeshMaps, and call two of
 * its building steps on data of their own.
 */
#pragma once
// Test and benchmark access to SdsMeshMaps: its fields and its private
// building steps, forwarded as they are.

#include <utility>

#include "qd_subdiv/sds_mesh_maps.h"

struct SdsMeshMapsProbe {
    using SdsUvMap = SdsMeshMaps::SdsUvMap;
    using SdsColorMap = SdsMeshMaps::SdsColorMap;

    // Returns the stored pointer itself, so a test can compare it with the address of the mesh it
    // expects.
    static const SdsMeshBase* base_mesh(const SdsMeshMaps& m) { return m.m_base_mesh; }
    static SdsMeshMaps::InterpolationMode mode(const SdsMeshMaps& m) { return m.m_interpolation_mode; }
    static const CoreArray<SdsUvMap>& uv_maps(const SdsMeshMaps& m) { return m.m_uv_maps; }
    static const CoreArray<SdsColorMap>& color_maps(const SdsMeshMaps& m) { return m.m_color_maps; }

    // Needs no SdsMeshMaps object; arrays passed as lvalues reach the step as references.
    template <class... A> static void compute_subdivision_colors(A&&... a)
    {
        SdsMeshMaps::compute_subdivision_colors(std::forward<A>(a)...);
    }
    template <class... A> static void set_vertices_interpolation(A&&... a)
    {
        SdsMeshMaps::set_vertices_interpolation(std::forward<A>(a)...);
    }
};
