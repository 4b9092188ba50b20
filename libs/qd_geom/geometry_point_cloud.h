// The points of a geometry: positions, normals and velocities, optionally
// placed on primitives of supporting geometries, and moved in time by
// velocities or by time samples loaded on first use.
//
// A cloud is a handle on two shared records: the topology (point count and
// supports, which a deformation never changes) and the geometry (the values
// that move). Copies share both; operations that replace data detach the
// record they change first.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_index_array.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GeometryObject;

// One support: the surface the points lie on.
struct GeometryDescriptor {
    void* object = nullptr;  // opaque to the cloud; null when a geometry supports its own points
    const GeometryObject* base_geometry = nullptr;
    const GeometryObject* deformed_geometry = nullptr;
    RUzuzMatrix4x4<double> matrix;
};

struct GeometryPrimitiveSampleDescriptor {
    uint32_t primitive_id = 0xFFFFFFFFu;
    float u = 0.0f;
    float v = 0.0f;
};

struct GeometryPointSample {
    void* object = nullptr;
    const GeometryObject* base_geometry = nullptr;
    const GeometryObject* deformed_geometry = nullptr;
    RUzuzMatrix4x4<double> matrix;
    int32_t primitive_id = -1;
    float u = 0.0f;
    float v = 0.0f;
    RUzuzVec3<float> position;
    RUzuzVec3<float> normal;
    RUzuzVec3<float> velocity;
};

class GeometryPointCloud : public CoreBaseType {
public:
    typedef RUzuzVec3<float> F3;
    typedef RUzuzVec3<double> D3;

    // Writes the positions of one time sample; called once per sample and
    // geometry record, under the record's lock.
    class SampleLoader {
    public:
        virtual ~SampleLoader() = default;
        virtual void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample, F3* positions) = 0;
    };
    typedef CoreSharedPointer<SampleLoader, CoreSharedCounter> LoaderPointer;

    struct SupportDeformedDescriptor {
        const GeometryObject* deformed_geometry = nullptr;
        RUzuzMatrix4x4<double> matrix;
    };

    struct Topology {
        CoreArray<void*> m_objects;
        CoreArray<const GeometryObject*> m_base_geometries;
        CoreIndexArray m_support_indices;  // empty with one support
        CoreIndexArray m_primitive_ids;    // empty without support information
        std::unique_ptr<uint16_t[]> m_uvs;  // (u, v) codes per point, or null
        uint32_t m_point_count = 0;
        std::atomic<int32_t> m_ref_count{1};

        unsigned long long get_memory_size() const;
    };

    struct Geometry {
        std::unique_ptr<F3[]> m_positions;
        std::unique_ptr<uint16_t[]> m_normals;  // three codes per point
        std::unique_ptr<F3[]> m_velocities;
        CoreArray<const GeometryObject*> m_deformed_geometries;
        CoreArray<RUzuzMatrix4x4<double>> m_support_matrices;
        RUzuzTimeSampling m_sampling;
        uint32_t m_reference_sample = 0;
        // One published slot per time sample (null until loaded); the reference
        // slot is m_positions. Loaded samples other than the reference are owned
        // by m_sample_storage.
        std::unique_ptr<std::atomic<F3*>[]> m_samples;
        std::unique_ptr<std::unique_ptr<F3[]>[]> m_sample_storage;
        SysThreadLock m_lock;
        LoaderPointer m_loader;
        std::atomic<int32_t> m_ref_count{1};

        unsigned long long get_memory_size(const uint32_t& point_count) const;
    };

    explicit GeometryPointCloud(const unsigned& point_count = 0);
    GeometryPointCloud(const GeometryPointCloud& other, const bool& deformed = false);
    ~GeometryPointCloud();
    GeometryPointCloud& operator=(const GeometryPointCloud& other);

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);
    unsigned long long get_memory_size() const;

    // Whole initialisation; false (nothing changed) on a deformed cloud.
    bool init(const unsigned& n, const bool& with_positions, const bool& with_normals, const bool& with_velocities);
    bool init(const unsigned& n, const F3* positions, const F3* normals, const F3* velocities);
    bool init(const unsigned& n, const GeometryDescriptor& support, const unsigned* primitive_ids,
              const RUzuzVec2<float>* uvs, const F3* positions, const F3* normals, const F3* velocities);
    bool init(const unsigned& n, const GeometryDescriptor& support, const GeometryPrimitiveSampleDescriptor* samples,
              const F3* positions, const F3* normals, const F3* velocities);
    bool init(const unsigned& n, const CoreArray<GeometryDescriptor>& supports, const unsigned* support_indices,
              const unsigned* primitive_ids, const RUzuzVec2<float>* uvs, const F3* positions, const F3* normals,
              const F3* velocities);

    bool init_support(const CoreArray<GeometryDescriptor>& supports, const unsigned* support_indices,
                      const unsigned* primitive_ids, const RUzuzVec2<float>* uvs);
    bool init_support(GeometryDescriptor support, const unsigned* primitive_ids, const RUzuzVec2<float>* uvs);
    bool init_support(GeometryDescriptor support, const GeometryPrimitiveSampleDescriptor* samples);

    void init_geometry(const bool& with_positions, const bool& with_normals, const bool& with_velocities);
    void init_geometry(const F3* positions, const F3* normals, const F3* velocities);
    void init_geometry(const D3* positions, const D3* normals, const D3* velocities);
    void init_geometry(const F3* positions, const F3* normals, const F3* velocities,
                       const CoreArray<GeometryDescriptor>& supports);
    void init_geometry(const D3* positions, const D3* normals, const D3* velocities,
                       const CoreArray<GeometryDescriptor>& supports);
    void init_geometry(const F3* positions, const F3* normals, const F3* velocities,
                       const CoreArray<SupportDeformedDescriptor>& supports);
    void init_geometry(const D3* positions, const D3* normals, const D3* velocities,
                       const CoreArray<SupportDeformedDescriptor>& supports);
    void init_positions(const F3& value);
    void init_positions(const F3* positions);
    void init_positions(const D3* positions);
    void init_normals(const F3& value);
    void init_normals(const F3* normals, const bool& normalized);
    void init_normals(const D3* normals, const bool& normalized);
    void init_velocities(const F3& value);
    void init_velocities(const F3* velocities);
    void init_velocities(const D3* velocities);
    void init_sampling(const RUzuzTimeSampling& sampling, LoaderPointer loader);

    unsigned get_point_count() const { return m_topology->m_point_count; }
    const Topology& get_topology() const { return *m_topology; }
    Topology& get_topology() { return *m_topology; }
    const Geometry& get_geometry() const { return *m_geometry; }
    Geometry& get_geometry() { return *m_geometry; }

    bool has_positions() const { return m_geometry->m_positions != nullptr; }
    bool has_normals() const { return m_geometry->m_normals != nullptr; }
    bool has_velocities() const { return m_geometry->m_velocities != nullptr; }
    bool has_support() const { return !m_topology->m_primitive_ids.is_empty(); }
    bool has_sampling() const { return m_geometry->m_sampling.get_sample_count() > 0; }
    const RUzuzTimeSampling& get_sampling() const { return m_geometry->m_sampling; }
    bool is_animated() const { return has_velocities() || m_geometry->m_samples != nullptr; }
    bool is_deformed() const { return m_deformed; }
    GeometryPositionArray get_positions_at(const double& time) const;
    // The positions at a time of a shutter: without time samples of its own
    // the base positions moved by the velocities (P + t V for every t);
    // with them, the cloud's samples around the time (a shutter of fewer
    // than two samples), or around each of the two shutter samples that
    // bracket the time, blended by their fractions. Weights of 1e-4 or
    // less are left out.
    GeometryPositionArray get_positions_at(const double& time, const RUzuzTimeSampling& shutter) const;
    bool is_compatible_with(const GeometryPointCloud& other) const { return m_topology == other.m_topology; }
    // The positions of stored time sample k, loaded on first use; null
    // without stored samples or for k beyond them.
    const F3* get_sample_positions(const unsigned& k) const;

    F3 get_position(const unsigned& i) const { return m_geometry->m_positions[i]; }
    F3 get_velocity(const unsigned& i) const { return m_geometry->m_velocities[i]; }
    F3 get_normal(const unsigned& i) const;
    CoreBasicArray<F3> get_positions() const;
    CoreBasicArray<F3> get_velocities() const;
    void get_positions(CoreArray<F3>& out) const;
    void get_normals(CoreArray<F3>& out) const;
    void get_velocities(CoreArray<F3>& out) const;
    void get_positions(F3* out) const;
    void get_normals(F3* out) const;
    void get_velocities(F3* out) const;
    void get_positions(F3* out, const unsigned& begin, const unsigned& end) const;
    void get_normals(F3* out, const unsigned& begin, const unsigned& end) const;
    void get_velocities(F3* out, const unsigned& begin, const unsigned& end) const;
    void get_sample(const unsigned& i, GeometryPointSample& sample) const;

    // In place, seen by every sharer of the geometry record.
    void set_position(const F3& value, const unsigned& i) { m_geometry->m_positions[i] = value; }
    void set_velocity(const F3& value, const unsigned& i) { m_geometry->m_velocities[i] = value; }
    void set_normal(const F3& value, const unsigned& i);
    void set_positions(const F3* in);
    void set_velocities(const F3* in);
    void set_normals(const F3* in);
    void set_positions(const F3* in, const unsigned& begin, const unsigned& end);
    void set_velocities(const F3* in, const unsigned& begin, const unsigned& end);
    void set_normals(const F3* in, const unsigned& begin, const unsigned& end);
    void set_positions(const CoreBasicArray<F3>& in);
    void set_positions(const CoreBasicArray<F3>& in, const unsigned& begin, const unsigned& end);

    // Encodings of the stored normals and uvs.
    static void encode_normal(const F3& normal, const bool& normalized, uint16_t* code);
    static void encode_normal(const D3& normal, const bool& normalized, uint16_t* code);
    static F3 decode_normal(const uint16_t* code);
    static uint16_t encode_uv(const float& value);
    static float decode_uv(const uint16_t& code);

private:
    enum Kept { KEEP_ALL, SKIP_POSITIONS, SKIP_NORMALS, SKIP_VELOCITIES, SKIP_SAMPLING };

    static Topology* acquire(Topology* t);
    static Geometry* acquire(Geometry* g);
    static void release(Topology* t);
    static void release(Geometry* g);

    void restart_topology(const unsigned& n);
    void restart_geometry();
    void detach_geometry(const Kept& kept);
    void copy_values_from(const Geometry& source);
    template <class V>
    void set_geometry_arrays(const V* positions, const V* normals, const V* velocities);
    void set_supports(const CoreArray<GeometryDescriptor>& supports, const unsigned* support_indices,
                      const unsigned* primitive_ids, const RUzuzVec2<float>* uvs);
    void set_sample_descriptors(const GeometryPrimitiveSampleDescriptor* samples);
    void set_deformed_supports(const CoreArray<GeometryDescriptor>& supports);
    void set_uvs(const RUzuzVec2<float>* uvs);
    template <class V>
    void store_positions(const V* positions);
    template <class V>
    void store_velocities(const V* velocities);
    template <class V>
    void store_normals(const V* normals, const bool& normalized);
    void positions_changed();
    void apply_sampling(const RUzuzTimeSampling& sampling, const LoaderPointer& loader);
    const F3* load_sample(const unsigned& k) const;

    Topology* m_topology;
    Geometry* m_geometry;
    bool m_deformed = false;
};
