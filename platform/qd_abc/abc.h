#pragma once
// The archive library's user layer: archives, objects, compound, scalar and
// array properties (typed forms too), sample selectors, archive information
// and visibility, for reading and writing. Every object carries an error
// handler: with the throwing policy a failure throws Util::Exception; with a
// quiet one it goes to the object's error log and the object reads as
// invalid or empty.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/core_abstract.h"
#include "qd_abc/core_ogawa.h"

namespace qd_abc {
namespace Abc {

using AbcCoreAbstract::ArchiveReaderPtr;
using AbcCoreAbstract::ArchiveWriterPtr;
using AbcCoreAbstract::ArraySample;
using AbcCoreAbstract::ArraySampleKey;
using AbcCoreAbstract::ArraySamplePtr;
using AbcCoreAbstract::chrono_t;
using AbcCoreAbstract::DataType;
using AbcCoreAbstract::Dimensions;
using AbcCoreAbstract::index_t;
using AbcCoreAbstract::MetaData;
using AbcCoreAbstract::ObjectHeader;
using AbcCoreAbstract::PropertyHeader;
using AbcCoreAbstract::PropertyType;
using AbcCoreAbstract::kArrayProperty;
using AbcCoreAbstract::kCompoundProperty;
using AbcCoreAbstract::kScalarProperty;
using AbcCoreAbstract::TimeSampling;
using AbcCoreAbstract::TimeSamplingPtr;
using AbcCoreAbstract::TimeSamplingType;
using Util::ErrorHandler;

// Which sample to read: an index, or the sample at a time by a rule.
class ISampleSelector {
public:
    enum TimeIndexType { kFloorIndex, kCeilIndex, kNearIndex };
    ISampleSelector() = default;
    ISampleSelector(index_t index) : m_index(index) {}  // NOLINT: as the library allows
    ISampleSelector(chrono_t time, TimeIndexType type = kNearIndex) : m_time(time), m_by_time(true), m_type(type) {}
    ISampleSelector(int index) : m_index(index) {}  // NOLINT
    // The index among numSamples samples of that sampling, clamped to them.
    index_t getIndex(const TimeSamplingPtr& sampling, index_t numSamples) const;
    index_t getRequestedIndex() const { return m_index; }
    chrono_t getRequestedTime() const { return m_time; }
    TimeIndexType getRequestedTimeIndexType() const { return m_type; }

private:
    index_t m_index = 0;
    chrono_t m_time = 0.0;
    bool m_by_time = false;
    TimeIndexType m_type = kNearIndex;
};

class IObject;
class ICompoundProperty;
class OObject;
class OCompoundProperty;

// Shared by the user-layer classes: the policy and the error log.
class Base {
public:
    ErrorHandler& getErrorHandler() const { return m_handler; }
    const std::string& getErrorLog() const { return m_handler.getErrorLog(); }

protected:
    explicit Base(ErrorHandler::Policy policy = ErrorHandler::kThrowPolicy) : m_handler(policy) {}
    // Runs f; an exception goes to the handler with the context.
    template <class F>
    bool guard(const std::string& context, F&& f) const {
        try {
            f();
            return true;
        } catch (const std::exception& error) {
            m_handler(error, context);
        }
        return false;
    }
    // As guard, the context made only when needed (for calls on hot paths).
    template <class C, class F>
    bool guard_lazy(const C& context, F&& f) const {
        try {
            f();
            return true;
        } catch (const std::exception& error) {
            m_handler(error, context());
        }
        return false;
    }
    mutable ErrorHandler m_handler;
};

class IArchive : public Base {
public:
    IArchive() = default;
    IArchive(const AbcCoreOgawa::ReadArchive& reader, const std::string& fileName,
             ErrorHandler::Policy policy = ErrorHandler::kThrowPolicy);
    IArchive(ArchiveReaderPtr reader, ErrorHandler::Policy policy = ErrorHandler::kThrowPolicy);

    // A reader and no errors.
    bool valid() const { return m_reader && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const ArchiveReaderPtr& getPtr() const { return m_reader; }
    std::string getName() const;
    IObject getTop() const;
    size_t getNumTimeSamplings() const;
    TimeSamplingPtr getTimeSampling(size_t index) const;
    index_t getMaxNumSamplesForTimeSamplingIndex(size_t index) const;
    int32_t getArchiveVersion() const;
    MetaData getMetaData() const;
    void reset();

private:
    ArchiveReaderPtr m_reader;
};

class ICompoundProperty;

// Resolved instances: the reader an object reads from and where it sits.
struct IObjectState;

class IObject : public Base {
public:
    IObject() = default;
    // The child of that name; invalid (with an error) when absent.
    IObject(const IObject& parent, const std::string& name, ErrorHandler::Policy policy);
    IObject(const IObject& parent, const std::string& name);
    // The child that header names; a header from the parent's own list
    // (getChildHeader) takes its child by position, without a lookup by name.
    IObject(const IObject& parent, const ObjectHeader& header);

    bool valid() const { return m_state != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    void reset();

    const ObjectHeader& getHeader() const;
    const std::string& getName() const { return getHeader().getName(); }
    const std::string& getFullName() const { return getHeader().getFullName(); }
    const MetaData& getMetaData() const { return getHeader().getMetaData(); }

    size_t getNumChildren() const;
    // Null past the end or for an absent name.
    const ObjectHeader* getChildHeader(size_t index) const;
    const ObjectHeader* getChildHeader(const std::string& name) const;
    IObject getChild(size_t index) const;
    IObject getChild(const std::string& name) const;
    // The parent; an invalid object for the top.
    IObject getParent() const;
    ICompoundProperty getProperties() const;
    IArchive getArchive() const;

    // An instance: an object whose ".instanceSource" names another object
    // of the archive, read in its place under its own name.
    bool isInstanceRoot() const;
    // This object or an ancestor is an instance.
    bool isInstanceDescendant() const;
    // The full name of the source this object reads (its own when none).
    std::string instanceSourcePath() const;
    // Resolves this object as an instance when it is one (objects made from
    // a parent are resolved already); false when its source is missing or
    // an ancestor of it, the object then invalid with the reason.
    bool initInstance();

    const std::shared_ptr<IObjectState>& getState() const { return m_state; }

private:
    friend class IArchive;
    IObject(std::shared_ptr<IObjectState> state, ErrorHandler::Policy policy);
    // The child of that name, at index of the parent's list when known
    // (SIZE_MAX: found by name).
    void initChild(const IObject& parent, const std::string& name, size_t index);
    std::shared_ptr<IObjectState> m_state;
};

class IScalarProperty;
class IArrayProperty;

class ICompoundProperty : public Base {
public:
    ICompoundProperty() = default;
    ICompoundProperty(AbcCoreAbstract::CompoundPropertyReaderPtr reader, IObject object, ErrorHandler::Policy policy);
    // The compound of that name in parent.
    ICompoundProperty(const ICompoundProperty& parent, const std::string& name);

    bool valid() const { return m_reader != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const AbcCoreAbstract::CompoundPropertyReaderPtr& getPtr() const { return m_reader; }
    const IObject& getObject() const { return m_object; }
    std::string getName() const;
    const PropertyHeader& getHeader() const;
    size_t getNumProperties() const;
    // Null past the end or for an absent name.
    const PropertyHeader* getPropertyHeader(size_t index) const;
    const PropertyHeader* getPropertyHeader(const std::string& name) const;
    // The header and sample count of the scalar or array property of that
    // name and kind as IScalarProperty or IArrayProperty would give them,
    // answered without making its reader where the archive's table can
    // tell; null otherwise (the property's class then answers).
    const PropertyHeader* getSimpleHeader(const std::string& name, PropertyType type, size_t& samples) const;

private:
    AbcCoreAbstract::CompoundPropertyReaderPtr m_reader;
    IObject m_object;
};

class IScalarProperty : public Base {
public:
    IScalarProperty() = default;
    IScalarProperty(const ICompoundProperty& parent, const std::string& name);

    bool valid() const { return m_reader != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const PropertyHeader& getHeader() const;
    std::string getName() const { return getHeader().getName(); }
    const DataType& getDataType() const { return getHeader().getDataType(); }
    TimeSamplingPtr getTimeSampling() const { return getHeader().getTimeSampling(); }
    size_t getNumSamples() const;
    bool isConstant() const;
    // One element of the type into into (std::string / std::wstring for
    // strings); the selector is clamped to the samples.
    void get(void* into, const ISampleSelector& selector = ISampleSelector()) const;
    bool getKey(ArraySampleKey& key, const ISampleSelector& selector = ISampleSelector()) const;

private:
    AbcCoreAbstract::ScalarPropertyReaderPtr m_reader;
};

class IArrayProperty : public Base {
public:
    IArrayProperty() = default;
    IArrayProperty(const ICompoundProperty& parent, const std::string& name);

    bool valid() const { return m_reader != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const PropertyHeader& getHeader() const;
    std::string getName() const { return getHeader().getName(); }
    const DataType& getDataType() const { return getHeader().getDataType(); }
    TimeSamplingPtr getTimeSampling() const { return getHeader().getTimeSampling(); }
    size_t getNumSamples() const;
    bool isConstant() const;
    bool isScalarLike() const;
    void get(ArraySamplePtr& sample, const ISampleSelector& selector = ISampleSelector()) const;
    bool getKey(ArraySampleKey& key, const ISampleSelector& selector = ISampleSelector()) const;
    void getDimensions(Dimensions& dimensions, const ISampleSelector& selector = ISampleSelector()) const;
    // The sample's packed values read straight into the memory into gives
    // for their dimensions and bytes (null refuses them); false for strings,
    // a refused sample, or a failed read (which goes to the handler as
    // get's does).
    bool getInto(const AbcCoreAbstract::ArrayPropertyReader::Destination& into,
                 const ISampleSelector& selector = ISampleSelector()) const;

private:
    AbcCoreAbstract::ArrayPropertyReaderPtr m_reader;
};

// Typed properties: TRAITS gives the value type, its POD, its extent and
// the interpretation a geometry parameter of it records.
template <class T>
struct TraitsValue;
template <class T>
struct TraitsValue<void(T)> {
    using type = T;
};
#define QD_ABC_TRAITS(NAME, VALUE, POD, EXTENT, INTERPRETATION)                  \
    struct NAME {                                                                \
        using value_type = typename TraitsValue<void VALUE>::type;               \
        static constexpr Util::PlainOldDataType pod = Util::POD;                 \
        static constexpr uint8_t extent = EXTENT;                                \
        static DataType dataType() { return DataType(Util::POD, EXTENT); }       \
        static const char* interpretation() { return INTERPRETATION; }           \
    };
QD_ABC_TRAITS(BooleanTPTraits, (bool), kBooleanPOD, 1, "")
QD_ABC_TRAITS(Uint8TPTraits, (uint8_t), kUint8POD, 1, "")
QD_ABC_TRAITS(Int8TPTraits, (int8_t), kInt8POD, 1, "")
QD_ABC_TRAITS(Uint16TPTraits, (uint16_t), kUint16POD, 1, "")
QD_ABC_TRAITS(Int16TPTraits, (int16_t), kInt16POD, 1, "")
QD_ABC_TRAITS(Uint32TPTraits, (uint32_t), kUint32POD, 1, "")
QD_ABC_TRAITS(Int32TPTraits, (int32_t), kInt32POD, 1, "")
QD_ABC_TRAITS(Uint64TPTraits, (uint64_t), kUint64POD, 1, "")
QD_ABC_TRAITS(Int64TPTraits, (int64_t), kInt64POD, 1, "")
QD_ABC_TRAITS(Float16TPTraits, (uint16_t), kFloat16POD, 1, "")  // half floats as their bits
QD_ABC_TRAITS(Float32TPTraits, (float), kFloat32POD, 1, "")
QD_ABC_TRAITS(Float64TPTraits, (double), kFloat64POD, 1, "")
QD_ABC_TRAITS(StringTPTraits, (std::string), kStringPOD, 1, "")
QD_ABC_TRAITS(WstringTPTraits, (std::wstring), kWstringPOD, 1, "")
QD_ABC_TRAITS(V2sTPTraits, (std::array<int16_t, 2>), kInt16POD, 2, "vector")
QD_ABC_TRAITS(V2iTPTraits, (std::array<int32_t, 2>), kInt32POD, 2, "vector")
QD_ABC_TRAITS(V2fTPTraits, (std::array<float, 2>), kFloat32POD, 2, "vector")
QD_ABC_TRAITS(V2dTPTraits, (std::array<double, 2>), kFloat64POD, 2, "vector")
QD_ABC_TRAITS(V3sTPTraits, (std::array<int16_t, 3>), kInt16POD, 3, "vector")
QD_ABC_TRAITS(V3iTPTraits, (std::array<int32_t, 3>), kInt32POD, 3, "vector")
QD_ABC_TRAITS(V3fTPTraits, (std::array<float, 3>), kFloat32POD, 3, "vector")
QD_ABC_TRAITS(V3dTPTraits, (std::array<double, 3>), kFloat64POD, 3, "vector")
QD_ABC_TRAITS(P2fTPTraits, (std::array<float, 2>), kFloat32POD, 2, "point")
QD_ABC_TRAITS(P3fTPTraits, (std::array<float, 3>), kFloat32POD, 3, "point")
QD_ABC_TRAITS(P3dTPTraits, (std::array<double, 3>), kFloat64POD, 3, "point")
QD_ABC_TRAITS(N2fTPTraits, (std::array<float, 2>), kFloat32POD, 2, "normal")
QD_ABC_TRAITS(N3fTPTraits, (std::array<float, 3>), kFloat32POD, 3, "normal")
QD_ABC_TRAITS(N3dTPTraits, (std::array<double, 3>), kFloat64POD, 3, "normal")
QD_ABC_TRAITS(Box2sTPTraits, (std::array<int16_t, 4>), kInt16POD, 4, "box")
QD_ABC_TRAITS(Box2iTPTraits, (std::array<int32_t, 4>), kInt32POD, 4, "box")
QD_ABC_TRAITS(Box2fTPTraits, (std::array<float, 4>), kFloat32POD, 4, "box")
QD_ABC_TRAITS(Box2dTPTraits, (std::array<double, 4>), kFloat64POD, 4, "box")
QD_ABC_TRAITS(Box3sTPTraits, (std::array<int16_t, 6>), kInt16POD, 6, "box")
QD_ABC_TRAITS(Box3iTPTraits, (std::array<int32_t, 6>), kInt32POD, 6, "box")
QD_ABC_TRAITS(Box3fTPTraits, (std::array<float, 6>), kFloat32POD, 6, "box")
QD_ABC_TRAITS(Box3dTPTraits, (std::array<double, 6>), kFloat64POD, 6, "box")
QD_ABC_TRAITS(M33fTPTraits, (std::array<float, 9>), kFloat32POD, 9, "matrix")
QD_ABC_TRAITS(M33dTPTraits, (std::array<double, 9>), kFloat64POD, 9, "matrix")
QD_ABC_TRAITS(M44fTPTraits, (std::array<float, 16>), kFloat32POD, 16, "matrix")
QD_ABC_TRAITS(M44dTPTraits, (std::array<double, 16>), kFloat64POD, 16, "matrix")
QD_ABC_TRAITS(QuatfTPTraits, (std::array<float, 4>), kFloat32POD, 4, "quat")
QD_ABC_TRAITS(QuatdTPTraits, (std::array<double, 4>), kFloat64POD, 4, "quat")
QD_ABC_TRAITS(C3hTPTraits, (std::array<uint16_t, 3>), kFloat16POD, 3, "rgb")
QD_ABC_TRAITS(C3fTPTraits, (std::array<float, 3>), kFloat32POD, 3, "rgb")
QD_ABC_TRAITS(C3cTPTraits, (std::array<uint8_t, 3>), kUint8POD, 3, "rgb")
QD_ABC_TRAITS(C4hTPTraits, (std::array<uint16_t, 4>), kFloat16POD, 4, "rgba")
QD_ABC_TRAITS(C4fTPTraits, (std::array<float, 4>), kFloat32POD, 4, "rgba")
QD_ABC_TRAITS(C4cTPTraits, (std::array<uint8_t, 4>), kUint8POD, 4, "rgba")
#undef QD_ABC_TRAITS

// Typed scalar: a property of exactly the traits' type (others read as
// invalid with an error).
template <class TRAITS>
class ITypedScalarProperty : public IScalarProperty {
public:
    using value_type = typename TRAITS::value_type;
    ITypedScalarProperty() = default;
    ITypedScalarProperty(const ICompoundProperty& parent, const std::string& name) : IScalarProperty(parent, name) {
        if (IScalarProperty::valid() && getDataType() != TRAITS::dataType())
            m_handler("the property \"" + name + "\" is not of the requested type", "ITypedScalarProperty");
    }
    static bool matches(const PropertyHeader& header) {
        return header.isScalar() && header.getDataType() == TRAITS::dataType();
    }
    void get(value_type& value, const ISampleSelector& selector = ISampleSelector()) const {
        if (valid()) IScalarProperty::get(&value, selector);
    }
    value_type getValue(const ISampleSelector& selector = ISampleSelector()) const {
        value_type value{};
        get(value, selector);
        return value;
    }
};

template <class TRAITS>
class ITypedArrayProperty : public IArrayProperty {
public:
    using value_type = typename TRAITS::value_type;
    ITypedArrayProperty() = default;
    ITypedArrayProperty(const ICompoundProperty& parent, const std::string& name) : IArrayProperty(parent, name) {
        if (IArrayProperty::valid() && getDataType() != TRAITS::dataType())
            m_handler("the property \"" + name + "\" is not of the requested type", "ITypedArrayProperty");
    }
    static bool matches(const PropertyHeader& header) {
        return header.isArray() && header.getDataType() == TRAITS::dataType();
    }
    // The sample's values, copied out.
    std::vector<value_type> getValues(const ISampleSelector& selector = ISampleSelector()) const {
        std::vector<value_type> values;
        ArraySamplePtr sample;
        if (valid()) get(sample, selector);
        if (sample) {
            const value_type* p = static_cast<const value_type*>(sample->getData());
            values.assign(p, p + sample->size());
        }
        return values;
    }
};

using IBoolProperty = ITypedScalarProperty<BooleanTPTraits>;
using ICharProperty = ITypedScalarProperty<Int8TPTraits>;
using IInt32Property = ITypedScalarProperty<Int32TPTraits>;
using IUInt32Property = ITypedScalarProperty<Uint32TPTraits>;
using IInt64Property = ITypedScalarProperty<Int64TPTraits>;
using IFloatProperty = ITypedScalarProperty<Float32TPTraits>;
using IDoubleProperty = ITypedScalarProperty<Float64TPTraits>;
using IStringProperty = ITypedScalarProperty<StringTPTraits>;
using IWstringProperty = ITypedScalarProperty<WstringTPTraits>;
using IV3fProperty = ITypedScalarProperty<V3fTPTraits>;
using IM44dProperty = ITypedScalarProperty<M44dTPTraits>;
using IInt32ArrayProperty = ITypedArrayProperty<Int32TPTraits>;
using IUInt32ArrayProperty = ITypedArrayProperty<Uint32TPTraits>;
using IFloatArrayProperty = ITypedArrayProperty<Float32TPTraits>;
using IDoubleArrayProperty = ITypedArrayProperty<Float64TPTraits>;
using IStringArrayProperty = ITypedArrayProperty<StringTPTraits>;
using IV3fArrayProperty = ITypedArrayProperty<V3fTPTraits>;

// ------------------------------------------------------------- writing

class OArchive : public Base {
public:
    OArchive() = default;
    OArchive(const AbcCoreOgawa::WriteArchive& writer, const std::string& fileName, const MetaData& metaData = MetaData(),
             ErrorHandler::Policy policy = ErrorHandler::kThrowPolicy);

    bool valid() const { return m_writer && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const ArchiveWriterPtr& getPtr() const { return m_writer; }
    std::string getName() const;
    OObject getTop() const;
    // The index of an equal sampling when one was added.
    uint32_t addTimeSampling(const TimeSampling& sampling);
    TimeSamplingPtr getTimeSampling(uint32_t index) const;
    size_t getNumTimeSamplings() const;
    // This copy lets go; the file is completed when the last copy, and the
    // last object or property written through it, let go.
    void reset();
    // Drops the archive for every copy: the target stays as it was, and
    // later writes fail.
    void abandon();

private:
    ArchiveWriterPtr m_writer;
};

class OObject : public Base {
public:
    OObject() = default;
    // A new child of parent (a duplicate name goes to the handler).
    OObject(const OObject& parent, const std::string& name, const MetaData& metaData = MetaData());

    bool valid() const { return m_writer != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const ObjectHeader& getHeader() const;
    std::string getName() const { return getHeader().getName(); }
    std::string getFullName() const { return getHeader().getFullName(); }
    OCompoundProperty getProperties() const;
    OArchive getArchive() const { return m_archive; }
    size_t getNumChildren() const;
    // A child reading target in its place, written as a ".instanceSource".
    bool addChildInstance(const OObject& target, const std::string& name);
    void reset();

private:
    friend class OArchive;
    OObject(AbcCoreAbstract::ObjectWriterPtr writer, OArchive archive, ErrorHandler::Policy policy);
    AbcCoreAbstract::ObjectWriterPtr m_writer;
    OArchive m_archive;
};

class OCompoundProperty : public Base {
public:
    OCompoundProperty() = default;
    OCompoundProperty(AbcCoreAbstract::CompoundPropertyWriterPtr writer, OArchive archive, ErrorHandler::Policy policy);
    // A new compound of parent.
    OCompoundProperty(const OCompoundProperty& parent, const std::string& name, const MetaData& metaData = MetaData());

    bool valid() const { return m_writer != nullptr && m_handler.valid(); }
    explicit operator bool() const { return valid(); }
    const AbcCoreAbstract::CompoundPropertyWriterPtr& getPtr() const { return m_writer; }
    const OArchive& getArchive() const { return m_archive; }
    size_t getNumProperties() const;

private:
    AbcCoreAbstract::CompoundPropertyWriterPtr m_writer;
    OArchive m_archive;
};

class OScalarProperty : public Base {
public:
    OScalarProperty() = default;
    OScalarProperty(const OCompoundProperty& parent, const std::string& name, const DataType& dataType,
                    uint32_t timeSamplingIndex = 0, const MetaData& metaData = MetaData());
    bool valid() const { return m_writer != nullptr && m_handler.valid(); }
    void set(const void* sample);
    void setFromPrevious();
    size_t getNumSamples() const;

private:
    AbcCoreAbstract::ScalarPropertyWriterPtr m_writer;
    OArchive m_archive;
};

class OArrayProperty : public Base {
public:
    OArrayProperty() = default;
    OArrayProperty(const OCompoundProperty& parent, const std::string& name, const DataType& dataType,
                   uint32_t timeSamplingIndex = 0, const MetaData& metaData = MetaData());
    bool valid() const { return m_writer != nullptr && m_handler.valid(); }
    void set(const ArraySample& sample);
    void setFromPrevious();
    size_t getNumSamples() const;

private:
    AbcCoreAbstract::ArrayPropertyWriterPtr m_writer;
    OArchive m_archive;
};

// Archive information kept in the archive's metadata.
constexpr const char* kApplicationNameKey = "_ai_Application";
constexpr const char* kDateWrittenKey = "_ai_DateWritten";
constexpr const char* kUserDescriptionKey = "_ai_Description";
constexpr const char* kLibraryVersionKey = "_ai_AlembicVersion";

// The library's version text and number (major * 10000 + minor * 100 + patch).
std::string GetLibraryVersion();
int32_t GetLibraryVersionNumber();

// A new Ogawa archive whose metadata records the application, the time of
// writing ("Tue Dec 29 16:00:00 2026", ctime's form without its line end),
// the library version and, when not empty, the description.
OArchive CreateArchiveWithInfo(const AbcCoreOgawa::WriteArchive& writer, const std::string& fileName,
                               const std::string& applicationWriter, const std::string& userDescription,
                               ErrorHandler::Policy policy = ErrorHandler::kThrowPolicy);

// What CreateArchiveWithInfo stored ("" for what is absent; the version
// number from the archive's library version).
void GetArchiveInfo(const IArchive& archive, std::string& applicationWriter, std::string& alembicVersion,
                    uint32_t& alembicApiVersion, std::string& dateWritten, std::string& userDescription);

}  // namespace Abc

namespace AbcGeom {

enum ObjectVisibility : int8_t { kVisibilityDeferred = -1, kVisibilityHidden = 0, kVisibilityVisible = 1 };
using IVisibilityProperty = Abc::ICharProperty;

constexpr const char* kVisibilityPropertyName = "visible";

// The int8 scalar "visible" of the object's properties; invalid when the
// object has none (or one of another type).
IVisibilityProperty GetVisibilityProperty(const Abc::IObject& object);
// The object's visibility at the selector; deferred without the property.
ObjectVisibility GetVisibility(const Abc::IObject& object, const Abc::ISampleSelector& selector = Abc::ISampleSelector());
// True when the object is hidden, or the nearest ancestor that is not
// deferred is hidden.
bool IsAncestorInvisible(const Abc::IObject& object, const Abc::ISampleSelector& selector = Abc::ISampleSelector());
// Adds the "visible" property to an object being written.
Abc::OScalarProperty CreateVisibilityProperty(const Abc::OObject& object, uint32_t timeSamplingIndex = 0);

}  // namespace AbcGeom
}  // namespace qd_abc
