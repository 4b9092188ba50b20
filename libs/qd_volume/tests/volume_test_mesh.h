/*
 * Holds a triangle or polygon mesh in memory and hands it out through the geometry interface.
 * Points go in through a setter that also derives the box, while polygon sizes and indices are
 * public vectors the caller fills directly. Nothing checks that the three agree, so the sizes must
 * sum to the number of indices and each index must name a set point.
 */
#pragma once
// Test support: a polygon mesh as the bake reads one (points, polygon sizes,
// vertex indices and a box), without any other geometry behaviour.

#include <memory>
#include <vector>

#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"

class VolumeTestMesh : public GeometryObject {
public:
    typedef RUzuzVec3<float> F3;

    // No point cloud until points are set.
    void set_points(const std::vector<F3>& points)
    {
        m_cloud = std::make_unique<GeometryPointCloud>();
        m_cloud->init(static_cast<unsigned>(points.size()), points.data(), nullptr, nullptr);
        // Restarting from a fresh box keeps the points of an earlier call from widening the new
        // one.
        m_box = RUzuzBbox3<double>();
        for (const F3& p : points) m_box.extend(RUzuzVec3<double>(p.x, p.y, p.z));
    }
    // The box, sizes and indices stay as they were; only the cloud becomes null.
    void clear_points() { m_cloud.reset(); }
    std::vector<unsigned> sizes;    // vertex count of each polygon
    std::vector<unsigned> indices;  // all polygons' indices one after the other

    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return m_box; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        // Static because the caller receives a reference that must outlive the call.
        static CoreString name("default");
        static const CoreBasicArray<CoreString> names(&name, 1);
        return names;
    }
    void get_primitive_indices(CoreArray<unsigned int>& out) const override
    {
        out.set_count(static_cast<unsigned>(indices.size()));
        for (unsigned i = 0; i < indices.size(); ++i) out[i] = indices[i];
    }
    const GeometryPointCloud* get_point_cloud() const override { return m_cloud.get(); }
    unsigned int get_primitive_count() const override { return static_cast<unsigned>(sizes.size()); }
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override { return sizes[primitive]; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        // Each polygon reports the whole mesh's box, a bound that is not tight.
        box = m_box;
    }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

    // The unit cube [0, 1]^3 as 12 triangles, outward facing.
    static void make_unit_cube(VolumeTestMesh& mesh)
    {
        mesh.set_points({F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(0, 0, 1), F3(1, 0, 1), F3(1, 1, 1),
                         F3(0, 1, 1)});
        // Winding gives the outward normal: 0, 2, 1 yields (1,1,0) x (1,0,0) = (0,0,-1) on the z =
        // 0 face.
        mesh.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                        2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
        mesh.sizes.assign(12, 3);
    }

private:
    std::unique_ptr<GeometryPointCloud> m_cloud;
    RUzuzBbox3<double> m_box;
};
