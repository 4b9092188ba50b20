#pragma once
// Typed geometry parameters: values with a geometry scope, stored as an
// array property, or (indexed) as a compound of ".vals" and ".indices";
// their scope, interpretation and source name in metadata. Standard names.

#include <string>
#include <vector>

#include "qd_abc/abc.h"

namespace qd_abc {
namespace AbcGeom {

enum GeometryScope {
    kConstantScope = 0,
    kUniformScope = 1,
    kVaryingScope = 2,
    kVertexScope = 3,
    kFacevaryingScope = 4,
    kUnknownScope = 127
};

// "con", "uni", "var", "vtx", "fvr"; "" for unknown.
const char* GeometryScopeText(GeometryScope scope);
// From "geoScope": missing or empty is constant, an unknown text unknown.
GeometryScope GetGeometryScope(const Abc::MetaData& meta);
void SetGeometryScope(Abc::MetaData& meta, GeometryScope scope);
// A two-float parameter that holds texture coordinates: interpretation
// "vector" (or none) and no "notUV" = "1".
bool isUV(const Abc::PropertyHeader& header);
// The "sourceName" a writer recorded ("" when none).
std::string GetSourceName(const Abc::MetaData& meta);
void SetSourceName(Abc::MetaData& meta, const std::string& name);

template <class TRAITS>
class ITypedGeomParam : public Abc::Base {
public:
    using value_type = typename TRAITS::value_type;
    struct Sample {
        std::vector<value_type> vals;
        std::vector<uint32_t> indices;  // the raw indices of an indexed sample; 0..n-1 for an expanded one
        GeometryScope scope = kUnknownScope;
        bool indexed = false;
        bool valid = false;
        const std::vector<value_type>& getVals() const { return vals; }
        const std::vector<uint32_t>& getIndices() const { return indices; }
        GeometryScope getScope() const { return scope; }
        bool isIndexed() const { return indexed; }
    };

    ITypedGeomParam() = default;
    ITypedGeomParam(const Abc::ICompoundProperty& parent, const std::string& name)
        : Base(parent.getErrorHandler().getPolicy()), m_name(name) {
        const Abc::PropertyHeader* h = parent.getPropertyHeader(name);
        if (!h || !matches(*h)) {
            m_handler("no geometry parameter \"" + name + "\" of the requested type", "ITypedGeomParam");
            return;
        }
        m_header = *h;
        if (h->isCompound()) {
            m_indexed = true;
            const Abc::ICompoundProperty compound(parent, name);
            m_values = Abc::ITypedArrayProperty<TRAITS>(compound, ".vals");
            m_indices = Abc::IUInt32ArrayProperty(compound, ".indices");
        } else {
            m_values = Abc::ITypedArrayProperty<TRAITS>(parent, name);
        }
    }
    // An array of the traits' type, or a compound holding one as ".vals".
    static bool matches(const Abc::PropertyHeader& header) {
        if (header.isArray()) return header.getDataType() == TRAITS::dataType();
        return header.isCompound() && header.getMetaData().get("podName") == Util::PODName(TRAITS::pod) &&
               header.getMetaData().get("podExtent") == std::to_string(TRAITS::extent);
    }

    bool valid() const { return m_values.valid() && (!m_indexed || m_indices.valid()); }
    const std::string& getName() const { return m_name; }
    const Abc::PropertyHeader& getHeader() const { return m_header; }
    GeometryScope getScope() const { return GetGeometryScope(m_header.getMetaData()); }
    bool isIndexed() const { return m_indexed; }
    size_t getNumSamples() const { return m_values.getNumSamples(); }
    bool isConstant() const { return m_values.isConstant() && (!m_indexed || m_indices.isConstant()); }
    Abc::TimeSamplingPtr getTimeSampling() const { return m_values.getTimeSampling(); }
    const Abc::ITypedArrayProperty<TRAITS>& getValueProperty() const { return m_values; }
    const Abc::IUInt32ArrayProperty& getIndexProperty() const { return m_indices; }

    // The values as stored, with the raw indices (0..n-1 when not indexed).
    Sample getIndexedValue(const Abc::ISampleSelector& selector = Abc::ISampleSelector()) const {
        Sample sample;
        if (!valid()) return sample;
        sample.scope = getScope();
        sample.indexed = m_indexed;
        sample.vals = m_values.getValues(selector);
        if (m_indexed) {
            sample.indices = m_indices.getValues(selector);
        } else {
            sample.indices.resize(sample.vals.size());
            for (size_t i = 0; i < sample.indices.size(); ++i) sample.indices[i] = uint32_t(i);
        }
        sample.valid = true;
        return sample;
    }
    // values[indices[i]]; an index past the values makes the sample invalid
    // (and empty) with an error.
    Sample getExpandedValue(const Abc::ISampleSelector& selector = Abc::ISampleSelector()) const {
        Sample indexed = getIndexedValue(selector);
        if (!indexed.valid || !m_indexed) return indexed;
        Sample expanded;
        expanded.scope = indexed.scope;
        expanded.vals.reserve(indexed.indices.size());
        for (uint32_t i : indexed.indices) {
            if (i >= indexed.vals.size()) {
                m_handler("index " + std::to_string(i) + " past the " + std::to_string(indexed.vals.size()) +
                              " values of \"" + m_name + "\"",
                          "ITypedGeomParam::getExpandedValue");
                return Sample();
            }
            expanded.vals.push_back(indexed.vals[i]);
        }
        expanded.indices.resize(expanded.vals.size());
        for (size_t i = 0; i < expanded.indices.size(); ++i) expanded.indices[i] = uint32_t(i);
        expanded.valid = true;
        return expanded;
    }
    void getIndexed(Sample& sample, const Abc::ISampleSelector& selector = Abc::ISampleSelector()) const {
        sample = getIndexedValue(selector);
    }
    void getExpanded(Sample& sample, const Abc::ISampleSelector& selector = Abc::ISampleSelector()) const {
        sample = getExpandedValue(selector);
    }

private:
    std::string m_name;
    Abc::PropertyHeader m_header;
    bool m_indexed = false;
    Abc::ITypedArrayProperty<TRAITS> m_values;
    Abc::IUInt32ArrayProperty m_indices;
};

template <class TRAITS>
class OTypedGeomParam : public Abc::Base {
public:
    using value_type = typename TRAITS::value_type;
    struct Sample {
        std::vector<value_type> vals;
        std::vector<uint32_t> indices;  // used when the parameter is indexed
        GeometryScope scope = kUnknownScope;
    };

    OTypedGeomParam() = default;
    OTypedGeomParam(const Abc::OCompoundProperty& parent, const std::string& name, bool indexed, GeometryScope scope,
                    size_t /*arrayExtent*/ = 1, uint32_t timeSamplingIndex = 0, Abc::MetaData meta = Abc::MetaData())
        : Base(parent.getErrorHandler().getPolicy()), m_indexed(indexed) {
        SetGeometryScope(meta, scope);
        meta.set("isGeomParam", "true");
        meta.set("podName", Util::PODName(TRAITS::pod));
        meta.set("podExtent", std::to_string(TRAITS::extent));
        if (*TRAITS::interpretation()) meta.set("interpretation", TRAITS::interpretation());
        if (indexed) {
            m_compound = Abc::OCompoundProperty(parent, name, meta);
            m_values = Abc::OArrayProperty(m_compound, ".vals", TRAITS::dataType(), timeSamplingIndex, meta);
            m_indices = Abc::OArrayProperty(m_compound, ".indices", DataType(Util::kUint32POD), timeSamplingIndex);
        } else {
            m_values = Abc::OArrayProperty(parent, name, TRAITS::dataType(), timeSamplingIndex, meta);
        }
    }
    bool valid() const { return m_values.valid(); }
    bool isIndexed() const { return m_indexed; }
    void set(const Sample& sample) {
        m_values.set(Abc::ArraySample(sample.vals.data(), TRAITS::dataType(), Dimensions(sample.vals.size())));
        if (m_indexed)
            m_indices.set(Abc::ArraySample(sample.indices.data(), DataType(Util::kUint32POD), Dimensions(sample.indices.size())));
    }
    size_t getNumSamples() const { return m_values.getNumSamples(); }
    // The values (".vals" when indexed) and the indices (empty when not).
    const Abc::OArrayProperty& getValueProperty() const { return m_values; }
    const Abc::OArrayProperty& getIndexProperty() const { return m_indices; }

private:
    bool m_indexed = false;
    Abc::OCompoundProperty m_compound;
    Abc::OArrayProperty m_values, m_indices;
};

using IFloatGeomParam = ITypedGeomParam<Abc::Float32TPTraits>;
using IV2fGeomParam = ITypedGeomParam<Abc::V2fTPTraits>;
using IN3fGeomParam = ITypedGeomParam<Abc::N3fTPTraits>;
using IC3fGeomParam = ITypedGeomParam<Abc::C3fTPTraits>;
using IC4fGeomParam = ITypedGeomParam<Abc::C4fTPTraits>;
using OFloatGeomParam = OTypedGeomParam<Abc::Float32TPTraits>;
using OV2fGeomParam = OTypedGeomParam<Abc::V2fTPTraits>;
using ON3fGeomParam = OTypedGeomParam<Abc::N3fTPTraits>;
using OC4fGeomParam = OTypedGeomParam<Abc::C4fTPTraits>;

}  // namespace AbcGeom

namespace Util {
// A name of ASCII letters, digits and "_" that does not start with a digit.
bool isStandardName(const std::string& name);
// The name with every other character replaced by fix, and fix put before a
// leading digit; an empty name gives fix alone.
std::string makeStandardName(const std::string& name, char fix = '_');
}  // namespace Util

}  // namespace qd_abc
