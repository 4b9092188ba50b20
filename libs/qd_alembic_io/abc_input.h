#pragma once
// AbcInput: the static entry points through which the scene exchange reads
// Alembic archives. Each group of operations lives in its own source file
// (named beside its section below); a reader of a new kind adds its section
// here and its own abc_input_<kind>.cpp.

#include <cstdint>

#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_property.h"

class AppBase;
class AppProgressBar;
class GeometryNormalMap;
struct AbcAnimationHeader;
struct AbcCameraHeader;
struct AbcCurveHeader;
struct AbcDeformationHeader;
struct AbcPivotData;

class AbcInput {
public:
    // ---- Property records (abc_input_properties.cpp) --------------------

    // One scalar or array property over a time range.
    struct PlainPropertyInfo {
        CoreString name;
        // The times of the samples that cover the range.
        RUzuzTimeSampling time_sampling;
        // Values of each covering sample (1 for a scalar).
        CoreArray<unsigned int> sample_sizes;
        int32_t value_type = 13;  // a ResourceProperty::Type, 13: none
        uint32_t extent = 0;
        // Every covering sample has as many values as the first.
        bool is_homogeneous = true;
    };

    enum PropertyScope : uint32_t {
        SCOPE_CONSTANT = 0,
        SCOPE_UNIFORM,
        SCOPE_VARYING,
        SCOPE_VERTEX,
        SCOPE_FACE_VARYING,
        SCOPE_UNKNOWN
    };

    // A plain property (indices at their defaults, no name) or an indexed
    // parameter (the ".vals" and ".indices" of the compound named name).
    struct PropertyInfo {
        PlainPropertyInfo values;
        PlainPropertyInfo indices;
        CoreString name;
        uint32_t scope = SCOPE_UNKNOWN;
    };

    enum PolyMeshPropertyType : int32_t {
        POLYMESH_PROPERTY_VERTEX = 0,
        POLYMESH_PROPERTY_POLYGON,
        POLYMESH_PROPERTY_CONSTANT
    };
    enum CurveMeshPropertyType : int32_t {
        CURVEMESH_PROPERTY_VERTEX = 0,
        CURVEMESH_PROPERTY_CURVE,
        CURVEMESH_PROPERTY_CONSTANT
    };

    // ---- Archives (abc_input.cpp) -----------------------------------------

    static void init(AppBase* application);
    static void destroy();
    // A handle onto an up-to-date archive of the files; empty on failure.
    static AbcInputArchiveHandle* get_archive(const AbcFileList& files);
    static void release_archive(AbcInputArchiveHandle* handle);
    static bool is_archive_valid(const AbcFileList& files);
    static void log_statistics();

    // ---- Time sampling (abc_input_sampling.cpp) --------------------------

    // The sampling at time relative to it and as it is: the nearest sample,
    // or every sample with all_samples.
    static void compute_time_sampling(const RUzuzTimeSampling& sampling, const double& time, const bool& all_samples,
                                      RUzuzTimeSampling& relative, RUzuzTimeSampling& absolute, unsigned int& index);
    // Two samplings joined (second beyond first's range); shift_first moves
    // first's times back by offset, else second's forward.
    static void compute_time_sampling(const RUzuzTimeSampling& first, const RUzuzTimeSampling& second,
                                      const double& time, const bool& shift_first, const double& offset,
                                      const bool& all_samples, RUzuzTimeSampling& relative,
                                      RUzuzTimeSampling& absolute, unsigned int& index);
    // The same for a property record, with its value count at time.
    static void compute_time_sampling(const PlainPropertyInfo& info, const double& time, const double& boundary,
                                      const double& offset, const bool& all_samples, unsigned int& value_count,
                                      RUzuzTimeSampling& relative, RUzuzTimeSampling& absolute,
                                      const PlainPropertyInfo* second);

    // ---- Property discovery (abc_input_properties.cpp) -------------------

    // The records of the object's properties over [start, end], appended;
    // names, when not empty, keeps only the properties so named.
    static bool get_properties_info(AbcInputArchiveHandle& handle, const CoreString& object, const double& start,
                                    const double& end, CoreVector<PropertyInfo>& infos);
    static bool get_properties_info(AbcInputArchiveHandle& handle, const CoreString& object,
                                    const CoreBasicArray<CoreString>& names, const double& start, const double& end,
                                    CoreVector<PropertyInfo>& infos);
    static bool get_property_info(AbcInputArchiveHandle& handle, const CoreString& object, const CoreString& name,
                                  const double& start, const double& end, PropertyInfo& info);
    static bool get_property_names(AbcInputArchiveHandle& handle, const CoreString& object,
                                   CoreVector<CoreString>& names);
    // How a property of value_count values maps onto a mesh or curves.
    static bool get_mesh_property_type(const unsigned int& vertex_count, const unsigned int& polygon_count,
                                       const unsigned int& face_vertex_count, const PropertyInfo& info,
                                       const unsigned int& value_count, PolyMeshPropertyType& type,
                                       bool& face_varying, unsigned int& face_value_count);
    static bool get_curve_property_type(const unsigned int& vertex_count, const unsigned int& curve_count,
                                        const PropertyInfo& info, const unsigned int& value_count,
                                        CurveMeshPropertyType& type);
    // Whether the handle's object and its ancestors are visible at time.
    static bool is_object_visible_at(AbcInputArchiveHandle& handle, const double& time);

    // ---- Mesh loading (abc_input_mesh.cpp) --------------------------------

    // One sample (the nearest to time) of a polygon or subdivision mesh:
    // every polygon's vertex order reversed, face-varying indices with it;
    // one shading group per face set (polygons in none take "default");
    // the property names appended. True for a mesh without samples
    // (outputs untouched); false when the archive, the mesh or a sound
    // topology is missing.
    static bool load_mesh(const AbcFileList& files, const CoreString& object, const double& time,
                          CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                          CoreArray<unsigned int>& vertex_indices, CoreArray<unsigned int>& vertex_counts,
                          CoreArray<unsigned int>& shading_groups, CoreArray<CoreString>& shading_group_names,
                          CoreArray<GeometryUvMap>& uv_maps, CoreArray<GeometryNormalMap>& normal_maps,
                          CoreVector<CoreString>& property_names, AppProgressBar* progress);
    // The creases of a subdivision mesh as stored. True without samples
    // (outputs untouched) or with crease indices and sharpnesses; false for
    // a missing object, another kind, a sample without creases, or creases
    // that name points the mesh does not have.
    static bool load_mesh_subdiv(const AbcFileList& files, const CoreString& object, const double& time,
                                 CoreVector<CoreString>& property_names, CoreArray<int>& crease_indices,
                                 CoreArray<float>& crease_sharpnesses);
    // The same with the number of indices of each crease; the lengths add
    // up to the index count.
    static bool load_mesh_subdiv(const AbcFileList& files, const CoreString& object, const double& time,
                                 CoreVector<CoreString>& property_names, CoreArray<int>& crease_indices,
                                 CoreArray<int>& crease_lengths, CoreArray<float>& crease_sharpnesses);

    // ---- Mesh deformation (abc_input_mesh_deformation.cpp) ----------------

    // Attaches the mesh to the handle (any earlier object deleted) and
    // describes its samples.
    static bool get_mesh_deformation_header(AbcInputArchiveHandle& handle, const CoreString& object,
                                            AbcDeformationHeader& header);
    static bool get_mesh_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                  RUzuzTimeSampling& sampling);
    static bool get_mesh_sampling(const AbcFileList& files, const CoreString& object, const double& start,
                                  const double& end, RUzuzTimeSampling& sampling);
    // Points and velocities of the handle's mesh (or curves) at time:
    // blended between the samples around it, the nearest sample near one
    // or outside them. Stored velocities are used unless disregarded.
    static bool evaluate_mesh_deformation(const AbcInputArchiveHandle& handle, const double& time,
                                          CoreArray<RUzuzVec3<float>>& positions,
                                          CoreArray<RUzuzVec3<float>>& velocities,
                                          bool disregard_stored_velocities);
    // The handle's polygon mesh's normals at time, one per polygon vertex.
    static bool evaluate_mesh_normals(const AbcInputArchiveHandle& handle, const double& time,
                                      CoreArray<GeometryNormalMap>& normal_maps);
    static bool load_mesh_deformation(const AbcFileList& files, const CoreString& object, const double& time,
                                      CoreArray<RUzuzVec3<float>>& positions,
                                      CoreArray<RUzuzVec3<float>>& velocities, bool disregard_stored_velocities);
    static bool load_mesh_normals(const AbcFileList& files, const CoreString& object, const double& time,
                                  CoreArray<GeometryNormalMap>& normal_maps);

    // ---- Transforms, cameras, curves and points ---------------------------
    // The handle forms read the object that the header request made the
    // handle's current one; they answer false without one (or with an
    // object of another kind) and leave the outputs as they were.

    // Transforms (abc_input_xform.cpp). The header makes the transform of
    // the name (or above the shape of the name) the handle's object.
    static bool get_animation_header(AbcInputArchiveHandle& handle, const CoreString& name, AbcAnimationHeader& header);
    static bool evaluate_pivot_data(const AbcInputArchiveHandle& handle, const double& time, AbcPivotData& data);
    // The local matrix.
    static bool evaluate_pivot_matrix(const AbcInputArchiveHandle& handle, const double& time,
                                      RUzuzMatrix4x4<double>& matrix);
    // The pivot data at the transform's first sample.
    static bool get_pivot_data(const AbcFileList& files, const CoreString& name, AbcPivotData& data);

    // Cameras (abc_input_camera.cpp): lengths in metres.
    static bool get_camera_animation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                            AbcAnimationHeader& header);
    static bool evaluate_camera_attributes(const AbcInputArchiveHandle& handle, const double& time,
                                           AbcCameraHeader& header);
    static bool get_camera_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                    RUzuzTimeSampling& sampling);
    static bool get_camera_sampling(const AbcFileList& files, const CoreString& name, const double& start,
                                    const double& end, RUzuzTimeSampling& sampling);

    // Curves (abc_input_curves.cpp). A sample whose vertex counts do not
    // cover its points is refused ("is corrupted" warning); radius, UV,
    // colour and normal sources with an index past their values are left
    // out, with one warning each.
    static bool load_curve(const AbcFileList& files, const CoreString& name, const double& time, AbcCurveHeader& header,
                           AppProgressBar* progress);
    static bool get_curve_deformation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                             AbcDeformationHeader& header);
    static bool get_curve_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                   RUzuzTimeSampling& sampling);
    static bool get_curve_sampling(const AbcFileList& files, const CoreString& name, const double& start,
                                   const double& end, RUzuzTimeSampling& sampling);
    // disregard_velocities: velocities come from the positions alone.
    static bool evaluate_curve_deformation(const AbcInputArchiveHandle& handle, const double& time,
                                           CoreArray<RUzuzVec3<float>>& positions,
                                           CoreArray<RUzuzVec3<float>>& velocities, bool disregard_velocities);
    static bool evaluate_curve_normals(const AbcInputArchiveHandle& handle, const double& time,
                                       CoreArray<GeometryNormalMap>& normals);
    static bool load_curve_deformation(const AbcFileList& files, const CoreString& name, const double& time,
                                       CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                                       bool disregard_velocities);
    static bool load_curve_normals(const AbcFileList& files, const CoreString& name, const double& time,
                                   CoreArray<GeometryNormalMap>& normals);

    // Points (abc_input_points.cpp).
    static bool load_points(AbcInputArchiveHandle& handle, const CoreString& name, const double& time,
                            CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                            bool disregard_velocities, CoreVector<CoreString>& property_names,
                            AppProgressBar* progress);
    static bool evaluate_point_deformation(const AbcInputArchiveHandle& handle, const double& time,
                                           CoreArray<RUzuzVec3<float>>& positions,
                                           CoreArray<RUzuzVec3<float>>& velocities, bool disregard_velocities);
    static bool get_point_deformation_header(AbcInputArchiveHandle& handle, const CoreString& name,
                                             AbcDeformationHeader& header);
    static bool get_point_sampling(const AbcInputArchiveHandle& handle, const double& start, const double& end,
                                   RUzuzTimeSampling& sampling);

    // ---- Property values (abc_input_property_values.cpp) -------------------
    // The named property's values at time: numbers blended between the
    // samples around it, strings from the floor sample. The property is
    // new and the caller's; null when nothing could be read or the value
    // type does not match the stored one (with a warning).
    struct CompoundPropertyLoad {
        ResourceProperty* indices = nullptr;
        ResourceProperty* values = nullptr;
    };
    static ResourceProperty* load_property(AbcInputArchiveHandle& handle, const CoreString& object,
                                           const CoreString& name, const ResourceProperty::Type& type,
                                           const double& time, AppProgressBar* progress);
    // An indexed parameter's ".indices" and ".vals"; false leaves both null.
    static bool load_compound_property(AbcInputArchiveHandle& handle, const CoreString& object,
                                       const CoreString& name, const ResourceProperty::Type& index_type,
                                       const ResourceProperty::Type& type, const double& time,
                                       CompoundPropertyLoad& load, AppProgressBar* progress);

    // ---- Object variables (abc_input_variables.cpp) -----------------------
    // A scalar (or one-element array) property looked up by name anywhere
    // in an object's properties; its components as 32-bit integers, 64-bit
    // or unsigned integers as stored, doubles or text.
    struct AbcVariable {
        CoreString name;
        CoreArray<CoreVariant> values;
        bool is_found = false;
        // Set by a successful read; a resolved variable is not read again.
        bool is_resolved = false;
        void* user_data = nullptr;
    };
    // Reads the unresolved variables on the handle's current object.
    static void load_scalar_properties(AbcInputArchiveHandle& handle, CoreBasicArray<AbcVariable>& variables,
                                       const double& time);
    // The variable of the first child of the archive's top that has it, at
    // time 0: its component count, the first max_count components copied.
    // The handle is left without an object.
    static unsigned int get_object_variable_double(AbcInputArchiveHandle& handle, const CoreString& name,
                                                   double* values, const unsigned int& max_count);
    static unsigned int get_object_variable_long(AbcInputArchiveHandle& handle, const CoreString& name,
                                                 long long* values, const unsigned int& max_count);

    // ---- Property data keys (abc_input_property_keys.cpp) -----------------
    // A key that follows the named property's data at time: its values for
    // a scalar, the sample's digest for an array ("" when not found).
    static bool get_property_hash_key(AbcInputArchiveHandle& handle, const CoreString& object,
                                      const CoreString& name, const double& time, CoreString& key);

    // ---- Data keys (abc_input_data_keys.cpp) -------------------------------
    // The key of the handle's object read as the given kind.
    static CoreString get_object_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                               const AbcInputArchiveHandle::ObjectType& type);
    // keys[i] becomes the key at time 0 of the mesh, subdivision mesh,
    // curves or points named names[i] (others left as they were); keys is
    // grown to names' length.
    static void make_object_key(const AbcFileList& files, CoreArray<CoreString>& keys,
                                const CoreArray<CoreString>& names, AppProgressBar* progress);

private:
    // The current object's positions and velocities at time; the caller
    // holds the handle's lock.
    static void load_points_geometry(const AbcInputArchiveHandle& handle, CoreArray<RUzuzVec3<float>>& positions,
                                     CoreArray<RUzuzVec3<float>>& velocities, const double& time,
                                     bool disregard_velocities);
};
