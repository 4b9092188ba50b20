// An instanced scene as one piece of resource data: the geometries (bundle
// slots) and the items placing them with a transform, a name, a kinematic
// path and a visibility, with the shading groups numbered per item or, when
// merged, per geometry.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"

class GeometrySceneInfo : public GeometryObjectBundle {
public:
    enum ShadingGroupMode : int { SHADING_GROUP_MODE_ITEM_NAME = 0, SHADING_GROUP_MODE_KINEMATIC_PATH = 1 };
    typedef RUzuzMatrix4x4<double> Matrix;
    typedef RUzuzBbox3<double> Box;

    explicit GeometrySceneInfo(ResourceBundleManager* manager);
    GeometrySceneInfo(const GeometrySceneInfo& other);
    GeometrySceneInfo& operator=(const GeometrySceneInfo& other);
    ~GeometrySceneInfo() override;

    unsigned long long get_memory_size() const override;

    // Releases the items held before and sizes every array.
    virtual void init(const unsigned int& geometry_count, const unsigned int& item_count, const int& animation_mode,
                      const int& visibility_mode);
    virtual void build_shading_groups();
    // Appends one name per shading group, in group order.
    virtual void build_shading_group_names(CoreVector<CoreString>& names, const ShadingGroupMode& mode) const;
    virtual Box get_shading_group_bbox(const unsigned int& group) const;
    virtual void get_matrices_at(const double& time, Matrix* out) const;

    // Items and arrays stay until init or destruction.
    void clear() {}
    // Releases what this one held, then copies the other.
    void copy_from(const GeometrySceneInfo& other);

    void set_geometry(ResourceBundleItem* item, const CoreString& name, const int& anim_type, const bool& is_subdiv,
                      const unsigned int& index);
    // Nothing for an item or geometry index beyond the arrays.
    void set_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix,
                  const CoreString& name, const CoreString& kinematic_path, const bool& visible);
    // The same, taking the texts over.
    void set_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix, CoreString&& name,
                  CoreString&& kinematic_path, const bool& visible);
    void set_merge_shading_groups(const bool& merge) { m_merge_shading_groups = merge; }
    void set_visibility(const unsigned int& index, const bool& visible) { m_visibilities[index] = visible; }
    void update_matrix(const unsigned int& index, const Matrix& matrix);
    void build_bounding_boxes();

    unsigned int get_items_count() const { return m_geometry_indices.get_count(); }
    unsigned int get_item_count() const { return m_item_names.get_count(); }
    const CoreString& get_item_name(const unsigned int& i) const { return m_item_names[i]; }
    const CoreString& get_kinematic_path(const unsigned int& i) const { return m_kinematic_paths[i]; }
    const CoreString& get_geometry_name(const unsigned int& i) const { return m_geometry_names[i]; }
    const int& get_geometry_anim_type(const unsigned int& i) const { return m_geometry_anim_types[i]; }
    const bool& is_geometry_subdiv(unsigned int i) const { return m_geometry_subdiv[i]; }
    const int& get_animation_mode() const { return m_animation_mode; }
    const bool& is_merge_shading_groups() const { return m_merge_shading_groups; }
    const CoreArray<Matrix>& get_matrices() const { return m_matrices; }
    const CoreArray<Matrix>& get_inv_matrices() const { return m_inv_matrices; }
    const CoreArray<bool>& get_visibilities() const { return m_visibilities; }
    const CoreArray<unsigned int>& get_geometry_indices() const { return m_geometry_indices; }
    const CoreArray<unsigned int>& get_instance_indices() const { return m_instance_indices; }
    const CoreVector<unsigned int>& get_shading_group_offsets() const { return m_shading_group_offsets; }
    const CoreVector<unsigned int>& get_shading_group_items() const { return m_shading_group_items; }
    const unsigned int& get_shading_group_offset(unsigned int item) const;
    const Matrix& get_shading_group_matrix(const unsigned int& group) const
    {
        return m_matrices[m_shading_group_items[group]];
    }
    const Matrix& get_shading_group_inverse_matrix(const unsigned int& group) const
    {
        return m_inv_matrices[m_shading_group_items[group]];
    }

    // The box around the eight corners of box mapped by matrix.
    static Box transform_box(const Box& box, const Matrix& matrix);
    static Box empty_box();

private:
    const GeometryObject* get_item_geometry(const unsigned int& item) const;
    // set_item but for the texts; false for an index beyond the arrays.
    bool place_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix,
                    const bool& visible);

    CoreVector<CoreString> m_geometry_names;
    CoreArray<int> m_geometry_anim_types;
    CoreArray<bool> m_geometry_subdiv;
    CoreArray<unsigned int> m_geometry_indices;
    CoreArray<unsigned int> m_instance_indices;
    CoreArray<Matrix> m_matrices;
    CoreArray<Matrix> m_inv_matrices;
    CoreArray<CoreString> m_item_names;
    CoreArray<CoreString> m_kinematic_paths;
    CoreArray<bool> m_visibilities;
    CoreVector<unsigned int> m_shading_group_items;
    CoreVector<unsigned int> m_shading_group_offsets;
    CoreArray<Box> m_shading_group_bboxes;
    bool m_merge_shading_groups = false;
    int m_animation_mode = 0;
};
