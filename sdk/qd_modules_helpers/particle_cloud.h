#pragma once
// The geometry of a particle object: a point cloud shown as a geometry. It
// has the cloud's points as vertices, the box of their positions, and no
// primitive or shading group (the particle acceleration reaches the points
// through the cloud). Header-only, over the geometry library (see
// ctx_helpers.h).

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"

class ParticleCloud : public GeometryObject {
public:
    ParticleCloud() = default;
    // Shares the cloud's records, as a copy of the cloud does.
    explicit ParticleCloud(const GeometryPointCloud& cloud) : m_cloud(cloud) {}
    ParticleCloud(const ParticleCloud& other) = default;
    ParticleCloud& operator=(const ParticleCloud& other) = default;
    ~ParticleCloud() override = default;

    GeometryObject* get_copy() const override { return new ParticleCloud(*this); }
    RUzuzBbox3<double> get_bbox() const override
    {
        RUzuzBbox3<double> box;
        if (!m_cloud.has_positions()) return box;
        for (unsigned int i = 0; i < m_cloud.get_point_count(); ++i) {
            const GeometryPointCloud::F3 p = m_cloud.get_position(i);
            box.extend(RUzuzVec3<double>(p.x, p.y, p.z));
        }
        return box;
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        static const CoreBasicArray<CoreString> s_none;
        return s_none;
    }
    bool is_animated() const override { return m_cloud.is_animated(); }
    const GeometryPointCloud* get_point_cloud() const override { return &m_cloud; }
    // Takes a copy (sharing its records).
    bool set_point_cloud(const GeometryPointCloud& cloud, AppProgressBar*) override
    {
        m_cloud = cloud;
        return true;
    }
    unsigned int get_vertex_count() const override { return m_cloud.get_point_count(); }
    unsigned int get_primitive_count() const override { return 0; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    // There are no primitives to ask about: the box is left as it is and the
    // sample untouched.
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

private:
    GeometryPointCloud m_cloud;
};
