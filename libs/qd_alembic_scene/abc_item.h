#pragma once
// The import's record of one Alembic object: what was read from the archive
// (names, sample counts, time ranges, visibility, transform, data keys,
// shading groups) and the scene object made for it. Once the objects exist,
// set_object_attributes writes the record into its object's attributes; the
// kinds differ in what they write. Items are owned by the import (one
// owner each) and are not copied.

#include <cstdint>
#include <memory>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class OfObject;

class AbcItem {
public:
    enum PivotMode : int32_t { PIVOT_MODE_MATRIX = 0, PIVOT_MODE_PIVOTS = 1 };
    enum Type : int32_t { TYPE_LOCATOR = 1, TYPE_MESH = 2, TYPE_CURVE = 3, TYPE_POINT_CLOUD = 4, TYPE_CAMERA = 5 };

    explicit AbcItem(Type type);
    virtual ~AbcItem();
    AbcItem(const AbcItem&) = delete;
    AbcItem& operator=(const AbcItem&) = delete;

    // Writes the item into m_object's attributes (missing ones skipped after
    // the lookup's warning, "valid_data" without one); always true. The base
    // writes what every kind shares, and every override calls it first.
    virtual bool set_object_attributes(const PivotMode& pivot_mode);

    Type m_type;
    OfObject* m_object = nullptr;  // not owned
    AbcItem* m_parent = nullptr;   // not owned
    bool m_to_create = true;
    bool m_is_instance = false;
    CoreString m_instance_source;
    // The archive's files and their times are the same for every item of
    // one import: it keeps them once and points every item at them (not
    // owned); an item without them has its own.
    AbcFileList m_file_list;
    const AbcFileList* m_shared_file_list = nullptr;
    CoreString m_name;
    CoreString m_full_name;
    uint32_t m_sample_count = 0;
    uint32_t m_anim_frame_count = 0;
    CoreArray<double> m_anim_range;
    AbcVisibilityHeader m_visibility;
    CoreArray<int32_t> m_timestamps;
    const CoreArray<int32_t>* m_shared_timestamps = nullptr;
    bool m_configured = false;

    const AbcFileList& get_file_list() const { return m_shared_file_list ? *m_shared_file_list : m_file_list; }
    const CoreArray<int32_t>& get_timestamps() const
    {
        return m_shared_timestamps ? *m_shared_timestamps : m_timestamps;
    }

protected:
    // The transform: decomposed through AbcSceneTools in pivot mode, else
    // "base_matrix" and "inherit_transform".
    void set_transform_attributes(const PivotMode& pivot_mode, const AbcPivotData& pivot_data);
};

class AbcLocator : public AbcItem {
public:
    AbcLocator();
    ~AbcLocator() override;
    // Writes only when the item is to be created and has its object; marked
    // configured either way.
    bool set_object_attributes(const PivotMode& pivot_mode) override;

    AbcPivotData m_pivot_data;
};

class AbcCamera : public AbcItem {
public:
    AbcCamera();
    ~AbcCamera() override;
    // Lens and film back from the sample nearest to the factory's current
    // time; the schema is released afterwards.
    bool set_object_attributes(const PivotMode& pivot_mode) override;

    CoreArray<double> m_deform_range;
    const AbcPivotData* m_parent_pivot = nullptr;  // not owned
    std::unique_ptr<Alembic::AbcGeom::ICameraSchema> m_camera_schema;
};

class AbcGeometry : public AbcItem {
public:
    explicit AbcGeometry(Type type);
    ~AbcGeometry() override;
    bool set_object_attributes(const PivotMode& pivot_mode) override = 0;
    // What meshes, curves and point clouds share; always true.
    bool set_geometry_attributes(const PivotMode& pivot_mode);

    CoreString m_base_data_hash_key;
    CoreString m_data_hash_key;
    CoreString m_properties_hash_key;
    CoreArray<double> m_deform_range;
    const AbcPivotData* m_parent_pivot = nullptr;  // not owned
    CoreVector<CoreString> m_shading_groups;
    CoreString m_uv_map;
    int32_t m_deformation_type = 0;
};

class AbcMesh : public AbcGeometry {
public:
    AbcMesh();
    ~AbcMesh() override;
    // The geometry attributes, then "enable_subdivision_surface" only when
    // it differs from m_subdivision.
    bool set_object_attributes(const PivotMode& pivot_mode) override;

    // The data keys of the archive reader (one grammar with the resync and
    // the bundles): the base key at the first sample, the data key at time
    // when the positions have several samples (the base key within 1e-8 of
    // the first), the properties key at time. The face set names join
    // m_shading_groups and a valid UV parameter names m_uv_map. A polygon
    // mesh without a position sample sets nothing; a subdivision mesh keys
    // as "ABC" then. Reads digests only.
    void read_keys(const Alembic::AbcGeom::IPolyMeshSchema& schema, double time);
    void read_keys(const Alembic::AbcGeom::ISubDSchema& schema, double time);
    // As read_keys for a reader that keeps no properties key (the bundles):
    // its walk reads every array's digest, so it is made only where it
    // could log its error (its compounds past the archive's walk bound);
    // m_properties_hash_key stays empty otherwise.
    void read_data_keys(const Alembic::AbcGeom::IPolyMeshSchema& schema, double time);
    void read_data_keys(const Alembic::AbcGeom::ISubDSchema& schema, double time);

    bool m_subdivision = false;

private:
    // What both kinds share: shading groups, uv map, base and data keys.
    // False when the positions have no sample.
    bool read_mesh_keys(const Alembic::AbcGeom::IPolyMeshSchema& schema, double time);
    bool read_mesh_keys(const Alembic::AbcGeom::ISubDSchema& schema, double time);
};

class AbcCurve : public AbcGeometry {
public:
    AbcCurve();
    ~AbcCurve() override;
    bool set_object_attributes(const PivotMode& pivot_mode) override;

    // As for meshes, with the reader's curve key (positions, velocities,
    // vertex counts, UVs, normals, widths or a ".radius", colours, type,
    // basis and wrap, orders, knots, weights); nothing without a position
    // sample.
    void read_keys(const Alembic::AbcGeom::ICurvesSchema& schema, double time);
    // As for meshes.
    void read_data_keys(const Alembic::AbcGeom::ICurvesSchema& schema, double time);
};

class AbcPointCloud : public AbcGeometry {
public:
    AbcPointCloud();
    ~AbcPointCloud() override;
    bool set_object_attributes(const PivotMode& pivot_mode) override;

    // The base key ("ABC", then ":" and the positions' digest at the first
    // sample when they have one) and, when the positions or the ids have
    // several samples, the data key at *time (the base key within 1e-8 of
    // the first sample, or without a time). Nothing when neither has a
    // sample. Reads digests only.
    void read_keys(const Alembic::AbcGeom::IPointsSchema& schema, const double* time);
};
