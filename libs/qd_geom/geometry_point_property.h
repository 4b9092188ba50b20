// The geometry property of point data: one item of values per point, or per
// distinct value with an index list mapping each point to its item. Values
// are stored per time sample; the content is hashed, and the property has a
// byte record of its own (little-endian):
//   i32 version (1); u64 A, name (A bytes); u64 B, time sampling (B bytes);
//   i32 value type; per time sample: u64 C, values record (C bytes, 0: none);
//   when indexed: u32 K (> 0), K u32 indices.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_serial.h"
#include "qd_geom/geometry_property.h"

#include <memory>
#include <vector>

class GeometryPointProperty : public GeometryProperty {
public:
    GeometryPointProperty();
    GeometryPointProperty(const CoreString& name, const RUzuzTimeSampling& time_sampling,
                          const ResourceProperty::Type& value_type, const unsigned int& value_count,
                          const unsigned int& value_extent, const unsigned int& index_count);
    // Deep: the copy owns copies of the records, and no loader.
    GeometryPointProperty(const GeometryPointProperty& other);
    GeometryPointProperty& operator=(const GeometryPointProperty& other);
    ~GeometryPointProperty() override;

    CORE_DECLARE_CLASS(GeometryPointProperty, GeometryProperty)
    unsigned long long get_memory_size() const override;

    // Takes over values when it has the property's value type (false, and the
    // caller keeps it, otherwise or for a sample beyond the slots).
    bool init(const unsigned int& sample, ResourceProperty* values);
    // Loads the sample on first use; null when the sample holds no values.
    const ResourceProperty* get_values_property(const unsigned int& sample) const;

    void init_indices(const CoreBasicArray<unsigned int>& indices);
    void remove_indices();
    bool has_indices() const { return !m_indices.is_empty(); }
    const CoreBasicArray<unsigned int>& get_indices() const { return m_indices; }

    const Core128BitHashKey& get_hash_key() const { return m_hash_key; }
    void compute_hash_key();

    // A new property owned by the caller, or null.
    GeometryPointProperty* get_copy() const;

    unsigned long long get_serial_size() const;
    bool serialize(CoreSerial& serial) const;
    bool deserialize(CoreSerial& serial);

private:
    template <class Stored, class Out, bool Indexed>
    static unsigned int evaluate_values(const GeometryProperty& property, const CtxEval& ctx,
                                        const GeometryFragment& fragment, const unsigned int& sample, Out* values,
                                        Out* du, Out* dv, Out* dw, const unsigned int& max_count);
    template <bool Indexed>
    void install_callbacks();
    void init_callbacks();
    void clear_values();
    void copy_from(const GeometryPointProperty& other);

    std::vector<std::unique_ptr<ResourceProperty>> m_values;  // one slot per time sample
    Core128BitHashKey m_hash_key;
    CoreArray<unsigned int> m_indices;
};
