#pragma once
// TessellationMeshMaps: the uv and colour maps of a subdivision mesh laid on
// its tessellation (TessellationMeshBase, not owned; it must outlive the
// maps and their copies).
//
// Every uv map, and every colour map with indices of its own, is numbered by
// a topology built over its own index list, so across a seam each side has
// its own edge samples; an indexless colour map shares the base's topology.
// Uvs are the map's Bezier patches at the grid points; colours are bilinear
// in the patch parameters, truncated to bytes. A primitive id names the same
// quad in the positions and in every map.
//
// Built once by set, then read by any number of threads. A map past the
// count gives an empty name, zeros and false; a colour index past the
// colours reads as (0, 0, 0, 0).

#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_tessellate/tess_mesh_base.h"

class AppProgressBar;
class CtxEval;
class GeometryFragment;
class SdsMeshMaps;

class TessellationMeshMaps : public ResourceData {
public:
    typedef TessellationMeshBase::PatchesTopology PatchesTopology;

    struct UvMap {
        CoreString name;
        PatchesTopology topology;  // corner values: the map's uv values
        CoreArray<RUzuzVec3<float>> uvs;
    };

    struct ColorMap {
        ColorMap() = default;
        // A copy owns a copy of an owned topology and shares the base's.
        ColorMap(const ColorMap& other);
        ColorMap& operator=(const ColorMap& other);
        ColorMap(ColorMap&&) noexcept = default;
        ColorMap& operator=(ColorMap&&) noexcept = default;
        ~ColorMap() = default;

        CoreString name;
        // The base's topology (one colour per mesh vertex) or owned_topology.
        const PatchesTopology* topology = nullptr;
        CoreArray<RUzuzVec4<unsigned char>> colors;
        std::unique_ptr<PatchesTopology> owned_topology;
    };

    TessellationMeshMaps();
    TessellationMeshMaps(const TessellationMeshMaps& other);
    TessellationMeshMaps& operator=(const TessellationMeshMaps& other);
    ~TessellationMeshMaps() override;

    CORE_DECLARE_CLASS(TessellationMeshMaps, ResourceData)
    unsigned long long get_memory_size() const override;

    void set(const TessellationMeshBase& base, const SdsMeshMaps& source, AppProgressBar* progress);

    const TessellationMeshBase* get_base_mesh() const { return m_base; }
    unsigned int get_uv_map_count() const { return m_uv_maps.get_count(); }
    unsigned int get_color_map_count() const { return m_color_maps.get_count(); }
    const CoreString& get_uv_map_name(const unsigned int& map) const;
    const CoreString& get_color_map_name(const unsigned int& map) const;
    // Four value indices per primitive of the base (invalid ones for an
    // untessellated patch) and a copy of the values; false past the count.
    bool get_uv_map_data(const unsigned int& map, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const;
    bool get_color_map_data(const unsigned int& map, CoreArray<RUzuzVec4<unsigned char>>& values,
                            CoreArray<unsigned int>& indices) const;
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& map) const;

    // At a hit on a primitive's quad, split along its corner 0 - corner 2
    // diagonal (u = v in triangle 0, 2, 3). Untessellated: uvw (0, 0, 0)
    // with the derivatives untouched, colour (0, 0, 0, 0).
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du, RUzuzVec3<double>& duvw_dv) const;
    // Along edge k (corner k to corner k + 1) of a primitive.
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& map, const double& t, RUzuzVec3<double>& uvw) const;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& map,
                                RUzuzVec4<float>& color) const;

    unsigned int get_primitive_count() const { return m_base ? m_base->get_primitive_count() : 0u; }
    unsigned int get_primitive_edge_count(const unsigned int&) const { return 4; }
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const
    {
        return m_base ? m_base->get_primitive_shading_group_index(primitive) : 0u;
    }
    bool is_primitive_edge_visible(const unsigned int&, const unsigned int&) const { return true; }
    bool is_geometry_linear() const { return true; }
    bool is_primitive_linear(const unsigned int&) const { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const { return true; }

private:
    friend struct TessellationMeshMapsProbe;  // tests and benchmarks

    // Corner, edge and interior colours of a topology whose index list
    // runs parallel to its corner list.
    static void compute_colors(const PatchesTopology& topology, const CoreBasicArray<unsigned int>& indices,
                               const CoreBasicArray<RUzuzVec4<unsigned char>>& colors, const unsigned int& sample_count,
                               CoreBasicArray<RUzuzVec4<unsigned char>>& values, AppProgressBar* progress);
    // The four value indices of a primitive's quad in a topology; false
    // when its patch is missing or untessellated there.
    bool primitive_values(const PatchesTopology& topology, const unsigned int& primitive,
                          unsigned int (&indices)[4]) const;

    template <class Value>
    void map_data(const PatchesTopology& topology, const CoreArray<Value>& source, CoreArray<Value>& values,
                  CoreArray<unsigned int>& indices) const;

    const TessellationMeshBase* m_base;
    CoreArray<UvMap> m_uv_maps;
    CoreArray<ColorMap> m_color_maps;
};
