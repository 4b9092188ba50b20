// Named, time-sampled properties of curves: CurveMeshProperty on a CurveMesh
// and TubeMeshProperty, the same values seen through a TubeMesh that draws
// that mesh (each tube primitive maps back to its curve).
//
// Three kinds: values per curve vertex, interpolated along the fragment's
// curve at its v; values per curve, looked up; one value for the whole
// geometry. The constructor installs the two evaluators (64-bit integers and
// doubles) of the kind and value type once; a kind or value type without
// evaluators evaluates to 0 values, as do unknown items, curves, primitives
// and samples.
//
// The values of a time sample are offered to init, which checks their item
// count against the mesh; a deferred loader installed in the base offers them
// on first use. init takes no lock: the creator calls it before the property
// is shared, or the loader under the base's lock.
#pragma once

#include "qd_base/core_string.h"
#include "qd_geom/geometry_property.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/resource_property.h"

#include <cstdint>

class CurveMesh;
class TubeMesh;

class CurveMeshProperty : public GeometryProperty {
public:
    enum Type : int32_t {
        TYPE_VERTEX = 0,    // one item per curve vertex
        TYPE_CURVE = 1,     // one item per curve
        TYPE_CONSTANT = 2,  // item 0 for the whole geometry
    };

    CurveMeshProperty(const CurveMesh& mesh, const Type& type, const ResourceProperty::Type& value_type,
                      const unsigned int& value_count, const unsigned int& value_extent,
                      const unsigned int& index_count, const CoreString& name, const RUzuzTimeSampling& time_sampling,
                      const bool& owns_values);
    // The source's samples are loaded first; an owning source's values are
    // copied, so each property deletes only its own.
    CurveMeshProperty(const CurveMeshProperty& other);
    CurveMeshProperty& operator=(const CurveMeshProperty&) = delete;
    ~CurveMeshProperty() override;

    CORE_DECLARE_CLASS(CurveMeshProperty, GeometryProperty)
    // The object, plus the owned values.
    unsigned long long get_memory_size() const override;

    // Stores the values of a time sample when their count fits the mesh (an
    // owning property then owns them). Null or wrongly typed values empty the
    // sample; a wrong count, an unknown kind or a sample beyond the slots
    // changes nothing. The caller keeps and releases refused values.
    bool init(const unsigned int& time_sample, ResourceProperty* values);

    // Loads the sample on first use; null when it holds no values or lies
    // beyond the slots.
    const ResourceProperty* get_values_property(const unsigned int& time_sample) const;
    // The sample's values as they stand, without loading (the evaluators').
    const ResourceProperty* get_sample_values(const unsigned int& time_sample) const
    {
        return m_values.get(time_sample);
    }
    const Type& get_type() const { return m_type; }
    const CurveMesh& get_mesh() const { return *m_mesh; }
    bool owns_values() const { return m_values.owns(); }

private:
    void install_evaluators();

    const CurveMesh* m_mesh;
    PropertySampleSlots m_values;
    Type m_type;
};

class TubeMeshProperty : public GeometryProperty {
public:
    enum Type : int32_t {
        TYPE_VERTEX = CurveMeshProperty::TYPE_VERTEX,
        TYPE_CURVE = CurveMeshProperty::TYPE_CURVE,
        TYPE_CONSTANT = CurveMeshProperty::TYPE_CONSTANT,
    };

    // The curve property's name, time sampling, value type and counts and
    // kind; no values (every sample comes through init).
    TubeMeshProperty(const TubeMesh& mesh, const CurveMeshProperty& property);
    TubeMeshProperty(const TubeMeshProperty& other);
    TubeMeshProperty& operator=(const TubeMeshProperty&) = delete;
    ~TubeMeshProperty() override;

    CORE_DECLARE_CLASS(TubeMeshProperty, GeometryProperty)
    // The object and its slots; the values belong to their supplier.
    unsigned long long get_memory_size() const override;

    // As CurveMeshProperty::init, counted against the tube's curve mesh; the
    // values are only referred to.
    bool init(const unsigned int& time_sample, const ResourceProperty* values);

    const ResourceProperty* get_values_property(const unsigned int& time_sample) const;
    const ResourceProperty* get_sample_values(const unsigned int& time_sample) const
    {
        return m_values.get(time_sample);
    }
    const Type& get_type() const { return m_type; }
    const TubeMesh& get_mesh() const { return *m_mesh; }

private:
    void install_evaluators();

    const TubeMesh* m_mesh;
    PropertySampleSlots m_values;
    Type m_type;
};
