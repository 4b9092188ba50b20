#pragma once
// The core archive interfaces: headers, metadata, time samplings, array
// samples, and the reader and writer of archives, objects and properties
// that an archive format implements (the Ogawa one is in core_ogawa.h).
//
// Readers are const and may be shared between threads. Structural errors of
// a file are thrown as Util::Exception when the reader meets them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qd_abc/util.h"

namespace qd_abc {
namespace AbcCoreAbstract {

using chrono_t = double;
using index_t = int64_t;
using Util::ArraySampleKey;
using Util::DataType;
using Util::Digest;
using Util::Dimensions;
using Util::PlainOldDataType;

// Ordered "key=value" pairs; the text form is "key=value;key=value". Copies
// share the pairs until one of them changes (a header read from an
// archive's table copies no strings).
class MetaData {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    MetaData() = default;
    // Absent keys give "".
    std::string get(const std::string& key) const;
    // The value of a key in place, or null when it is absent.
    const std::string* find(std::string_view key) const;
    void set(const std::string& key, const std::string& value);
    // Sets the key only when it is absent.
    void setUnique(const std::string& key, const std::string& value);
    bool empty() const { return pairs().empty(); }
    size_t size() const { return pairs().size(); }
    const Pairs& pairs() const { return m_pairs ? *m_pairs : no_pairs(); }
    // Appends the other's pairs whose keys this lacks.
    void appendOnlyUnique(const MetaData& other);

    // Pairs in key order, "k=v" joined by ';'. Keys and values must not hold
    // '=' or ';' (set drops such pairs).
    std::string serialize() const;
    // Reads "k=v;k=v" (a trailing ';' and empty parts allowed); false, with
    // this left empty, for a part without '='.
    bool deserialize(const std::string& text);

    friend bool operator==(const MetaData& a, const MetaData& b) { return a.pairs() == b.pairs(); }

private:
    static const Pairs& no_pairs();
    // The pairs to change: this copy's own (copied when shared).
    Pairs& own();

    std::shared_ptr<Pairs> m_pairs;  // sorted by key; null when empty
};

// How samples are spread in time.
class TimeSamplingType {
public:
    enum AcyclicFlag { kAcyclic };
    // Uniform with one unit per sample.
    TimeSamplingType() = default;
    explicit TimeSamplingType(chrono_t timePerCycle) : m_num_samples_per_cycle(1), m_time_per_cycle(timePerCycle) {}
    TimeSamplingType(uint32_t numSamplesPerCycle, chrono_t timePerCycle)
        : m_num_samples_per_cycle(numSamplesPerCycle), m_time_per_cycle(timePerCycle) {}
    explicit TimeSamplingType(AcyclicFlag)
        : m_num_samples_per_cycle(AcyclicNumSamples()), m_time_per_cycle(AcyclicTimePerCycle()) {}

    bool isUniform() const { return m_num_samples_per_cycle == 1; }
    bool isCyclic() const { return m_num_samples_per_cycle > 1 && m_num_samples_per_cycle != AcyclicNumSamples(); }
    bool isAcyclic() const { return m_num_samples_per_cycle == AcyclicNumSamples(); }
    uint32_t getNumSamplesPerCycle() const { return m_num_samples_per_cycle; }
    chrono_t getTimePerCycle() const { return m_time_per_cycle; }

    static uint32_t AcyclicNumSamples() { return UINT32_MAX; }
    static chrono_t AcyclicTimePerCycle();

    friend bool operator==(const TimeSamplingType& a, const TimeSamplingType& b) {
        return a.m_num_samples_per_cycle == b.m_num_samples_per_cycle && a.m_time_per_cycle == b.m_time_per_cycle;
    }

private:
    uint32_t m_num_samples_per_cycle = 1;
    chrono_t m_time_per_cycle = 1.0;
};

// The times of samples 0, 1, ...: uniform (start + i * step), cyclic (the
// stored times of a cycle repeated every time per cycle) or acyclic (every
// time stored).
class TimeSampling {
public:
    // The identity: sample i at time i.
    TimeSampling() : TimeSampling(1.0, 0.0) {}
    TimeSampling(chrono_t timePerCycle, chrono_t startTime);
    // Throws Util::Exception when the stored times do not fit the type (a
    // cycle needs as many times as samples per cycle, increasing, within one
    // cycle; acyclic times must not decrease).
    TimeSampling(const TimeSamplingType& type, const std::vector<chrono_t>& storedTimes);

    const TimeSamplingType& getTimeSamplingType() const { return m_type; }
    size_t getNumStoredTimes() const { return m_times.size(); }
    const std::vector<chrono_t>& getStoredTimes() const { return m_times; }

    chrono_t getSampleTime(index_t index) const;
    // The sample at or before time (the first when time is before it), of
    // numSamples samples; (0, 0-time) without samples.
    std::pair<index_t, chrono_t> getFloorIndex(chrono_t time, index_t numSamples) const;
    // The sample at or after time (the last when time is after it).
    std::pair<index_t, chrono_t> getCeilIndex(chrono_t time, index_t numSamples) const;
    // The nearer of floor and ceil; the floor on a tie.
    std::pair<index_t, chrono_t> getNearIndex(chrono_t time, index_t numSamples) const;

    friend bool operator==(const TimeSampling& a, const TimeSampling& b) { return a.m_type == b.m_type && a.m_times == b.m_times; }
    friend bool operator!=(const TimeSampling& a, const TimeSampling& b) { return !(a == b); }

private:
    TimeSamplingType m_type;
    std::vector<chrono_t> m_times;
};
using TimeSamplingPtr = std::shared_ptr<TimeSampling>;

enum PropertyType { kCompoundProperty = 0, kScalarProperty = 1, kArrayProperty = 2 };

struct ObjectHeader {
    ObjectHeader() = default;
    ObjectHeader(std::string name, std::string fullName, MetaData metaData = {})
        : m_name(std::move(name)), m_full_name(std::move(fullName)), m_meta_data(std::move(metaData)) {}
    const std::string& getName() const { return m_name; }
    const std::string& getFullName() const { return m_full_name; }
    const MetaData& getMetaData() const { return m_meta_data; }

    std::string m_name;
    std::string m_full_name;
    MetaData m_meta_data;
};

struct PropertyHeader {
    PropertyHeader() = default;
    // A compound.
    PropertyHeader(std::string name, MetaData metaData)
        : m_name(std::move(name)), m_type(kCompoundProperty), m_meta_data(std::move(metaData)) {}
    PropertyHeader(std::string name, PropertyType type, MetaData metaData, DataType dataType, TimeSamplingPtr timeSampling)
        : m_name(std::move(name)), m_type(type), m_meta_data(std::move(metaData)), m_data_type(dataType),
          m_time_sampling(std::move(timeSampling)) {}

    const std::string& getName() const { return m_name; }
    PropertyType getPropertyType() const { return m_type; }
    bool isCompound() const { return m_type == kCompoundProperty; }
    bool isScalar() const { return m_type == kScalarProperty; }
    bool isArray() const { return m_type == kArrayProperty; }
    // A scalar, or an array whose every sample held one element.
    bool isScalarLike() const { return m_type == kScalarProperty || (m_type == kArrayProperty && m_scalar_like); }
    bool isSimple() const { return m_type != kCompoundProperty; }
    const MetaData& getMetaData() const { return m_meta_data; }
    const DataType& getDataType() const { return m_data_type; }
    const TimeSamplingPtr& getTimeSampling() const { return m_time_sampling; }

    std::string m_name;
    PropertyType m_type = kScalarProperty;
    MetaData m_meta_data;
    DataType m_data_type;
    TimeSamplingPtr m_time_sampling;
    bool m_scalar_like = false;
};

// Elements of one POD with an extent, in dimensions. Strings are held as
// std::string (std::wstring for wide strings) elements, everything else as
// packed values. A sample made by create owns its storage; one made from a
// pointer only refers to it.
class ArraySample {
public:
    ArraySample() = default;
    ArraySample(const void* data, const DataType& dataType, const Dimensions& dimensions)
        : m_data(data), m_data_type(dataType), m_dimensions(dimensions) {}
    // Owned, zeroed (or empty-string) storage; throws Util::Exception when the
    // size does not fit in memory.
    static std::shared_ptr<ArraySample> create(const DataType& dataType, const Dimensions& dimensions);

    const void* getData() const { return m_data; }
    void* getWritableData() const { return const_cast<void*>(m_data); }
    const DataType& getDataType() const { return m_data_type; }
    const Dimensions& getDimensions() const { return m_dimensions; }
    // Elements (points times nothing: extent counts inside one element).
    size_t size() const { return size_t(m_dimensions.numPoints()); }
    bool valid() const { return m_data != nullptr || size() == 0; }

    // The key of the sample's stored bytes (what the archive writes).
    ArraySampleKey getKey() const;
    // The stored bytes: packed values, or each string followed by its zero.
    std::vector<unsigned char> serialize() const;

private:
    const void* m_data = nullptr;
    DataType m_data_type;
    Dimensions m_dimensions;
    std::shared_ptr<void> m_storage;
};
using ArraySamplePtr = std::shared_ptr<ArraySample>;

// Turns stored bytes into elements; throws Util::Exception when the bytes do
// not hold the elements (strings must end with their zero).
ArraySamplePtr deserialize_sample(const DataType& dataType, const Dimensions& dimensions, const unsigned char* bytes,
                                  size_t size);
// Stored booleans as bool values: any byte but 0 is true (another byte in a
// bool is undefined).
void normalize_booleans(void* values, size_t count);
// The 16-byte key of stored bytes.
ArraySampleKey make_key(const DataType& dataType, const std::vector<unsigned char>& bytes);
ArraySampleKey make_key(const DataType& dataType, const unsigned char* bytes, size_t size);
// The sample's stored bytes: its own data when it holds packed values (no
// copy), else serialize() kept in storage.
const unsigned char* stored_bytes(const ArraySample& sample, std::vector<unsigned char>& storage, size_t& size);

class ArchiveReader;
class ObjectReader;
class CompoundPropertyReader;
class ScalarPropertyReader;
class ArrayPropertyReader;
using ArchiveReaderPtr = std::shared_ptr<ArchiveReader>;
using ObjectReaderPtr = std::shared_ptr<ObjectReader>;
using CompoundPropertyReaderPtr = std::shared_ptr<CompoundPropertyReader>;
using ScalarPropertyReaderPtr = std::shared_ptr<ScalarPropertyReader>;
using ArrayPropertyReaderPtr = std::shared_ptr<ArrayPropertyReader>;

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual const std::string& getName() const = 0;
    virtual const MetaData& getMetaData() const = 0;
    virtual ObjectReaderPtr getTop() = 0;
    virtual size_t getNumTimeSamplings() const = 0;
    virtual TimeSamplingPtr getTimeSampling(size_t index) const = 0;
    // The most samples any property of that sampling has; -1 past the table.
    virtual index_t getMaxNumSamplesForTimeSamplingIndex(size_t index) const = 0;
    virtual int32_t getArchiveVersion() const = 0;
};

class ObjectReader {
public:
    virtual ~ObjectReader() = default;
    virtual const ObjectHeader& getHeader() const = 0;
    virtual size_t getNumChildren() const = 0;
    // Null past the end or for an absent name.
    virtual const ObjectHeader* getChildHeader(size_t index) const = 0;
    virtual const ObjectHeader* getChildHeader(const std::string& name) const = 0;
    virtual ObjectReaderPtr getChild(size_t index) = 0;
    virtual ObjectReaderPtr getChild(const std::string& name) = 0;
    virtual CompoundPropertyReaderPtr getProperties() = 0;
    // Hashes of the object's properties and of its children.
    virtual bool getPropertiesHash(Digest& digest) const = 0;
    virtual bool getChildrenHash(Digest& digest) const = 0;
    // What reading the object's headers found and passed over (a second
    // child of one name).
    virtual const std::string& getErrorLog() const = 0;

    // A reader that keeps every child and compound it makes for its own
    // life gives them in place, without a count: a caller that holds this
    // reader may use them without one. Null where the child is absent or
    // the reader keeps none (then getChild and getProperties serve).
    virtual bool keepsReaders() const { return false; }
    virtual ObjectReader* getKeptChild(size_t /*index*/) { return nullptr; }
    virtual ObjectReader* getKeptChild(const std::string& /*name*/) { return nullptr; }
    virtual CompoundPropertyReader* getKeptProperties() { return nullptr; }
    // For a reader that keeps its readers: the header of its own property
    // of that name from the archive's table of its compound (read the first
    // time any reader asks), without making the compound's reader; null for
    // an absent name. Throws as getProperties does.
    virtual const PropertyHeader* getKeptPropertyHeader(const std::string& /*name*/) { return nullptr; }

    // One state of the layer above kept with this reader for its life:
    // made in place by type.make(at, context) the first time anyone asks
    // and given to every later caller, ended by type.destroy with the
    // archive's readers; a make that throws keeps nothing (the next ask
    // makes again). Null where the reader keeps none.
    struct KeptStateType {
        size_t size;  // aligned to at most 16 bytes
        void (*make)(void* at, void* context);
        void (*destroy)(void* at);
    };
    virtual void* getKeptState(const KeptStateType& /*type*/, void* /*context*/) { return nullptr; }
};

class BasePropertyReader {
public:
    virtual ~BasePropertyReader() = default;
    virtual const PropertyHeader& getHeader() const = 0;
};

class CompoundPropertyReader : public BasePropertyReader {
public:
    virtual size_t getNumProperties() const = 0;
    // Null past the end or for an absent name.
    virtual const PropertyHeader* getPropertyHeader(size_t index) const = 0;
    virtual const PropertyHeader* getPropertyHeader(const std::string& name) const = 0;
    // Null for an absent name or another kind.
    virtual ScalarPropertyReaderPtr getScalarProperty(const std::string& name) = 0;
    virtual ArrayPropertyReaderPtr getArrayProperty(const std::string& name) = 0;
    virtual CompoundPropertyReaderPtr getCompoundProperty(const std::string& name) = 0;
    // What reading the headers passed over (a second property of one name).
    virtual const std::string& getErrorLog() const = 0;
    // As ObjectReader's: the scalar of that name in place, kept for this
    // reader's life.
    virtual bool keepsReaders() const { return false; }
    virtual ScalarPropertyReader* getKeptScalarProperty(const std::string& /*name*/) { return nullptr; }
    virtual ArrayPropertyReader* getKeptArrayProperty(const std::string& /*name*/) { return nullptr; }
    virtual CompoundPropertyReader* getKeptCompoundProperty(const std::string& /*name*/) { return nullptr; }
    // The header and sample count of the scalar or array property of that
    // name and kind as its reader would give them, answered from the
    // archive's table without making the reader. Null where the table
    // cannot tell (absent, another kind, a group its reader would refuse,
    // or a reader that keeps no table): a reader made as before answers.
    virtual const PropertyHeader* getKeptSimpleHeader(const std::string& /*name*/, PropertyType /*type*/,
                                                      size_t& /*samples*/) const {
        return nullptr;
    }
};

class ScalarPropertyReader : public BasePropertyReader {
public:
    virtual size_t getNumSamples() const = 0;
    virtual bool isConstant() const = 0;
    // Copies sample index (clamped to the samples) into into: packed values,
    // or std::string / std::wstring elements for strings.
    virtual void getSample(index_t index, void* into) = 0;
    virtual bool getKey(index_t index, ArraySampleKey& key) = 0;
};

class ArrayPropertyReader : public BasePropertyReader {
public:
    virtual size_t getNumSamples() const = 0;
    virtual bool isConstant() const = 0;
    virtual bool isScalarLike() const = 0;
    virtual void getSample(index_t index, ArraySamplePtr& sample) = 0;
    virtual bool getKey(index_t index, ArraySampleKey& key) = 0;
    virtual void getDimensions(index_t index, Dimensions& dimensions) = 0;

    // Memory for a sample of packed values of those dimensions and bytes,
    // or null to refuse it.
    using Destination = std::function<void*(const Dimensions& dimensions, size_t bytes)>;
    // Reads sample index of packed values straight into the memory that
    // destination gives (no sample of its own between); false for strings,
    // or when destination refused a sample of some bytes. Throws as
    // getSample does.
    virtual bool getSampleInto(index_t index, const Destination& destination) = 0;
};

class ArchiveWriter;
class ObjectWriter;
class CompoundPropertyWriter;
class ScalarPropertyWriter;
class ArrayPropertyWriter;
using ArchiveWriterPtr = std::shared_ptr<ArchiveWriter>;
using ObjectWriterPtr = std::shared_ptr<ObjectWriter>;
using CompoundPropertyWriterPtr = std::shared_ptr<CompoundPropertyWriter>;
using ScalarPropertyWriterPtr = std::shared_ptr<ScalarPropertyWriter>;
using ArrayPropertyWriterPtr = std::shared_ptr<ArrayPropertyWriter>;

class ArchiveWriter {
public:
    virtual ~ArchiveWriter() = default;
    virtual const std::string& getName() const = 0;
    virtual const MetaData& getMetaData() const = 0;
    virtual ObjectWriterPtr getTop() = 0;
    // The index of an equal sampling when one was added, else a new one.
    virtual uint32_t addTimeSampling(const TimeSampling& sampling) = 0;
    virtual size_t getNumTimeSamplings() const = 0;
    virtual TimeSamplingPtr getTimeSampling(size_t index) const = 0;
    // Writes everything and completes the file; false (with the reason in
    // getErrorText) when it could not. Later writes throw.
    virtual bool close() = 0;
    // Drops what was written: the target stays as it was, nothing more is
    // written and a later close returns false.
    virtual void abandon() {}
    virtual const std::string& getErrorText() const = 0;
};

class ObjectWriter {
public:
    virtual ~ObjectWriter() = default;
    virtual const ObjectHeader& getHeader() const = 0;
    // Throws Util::Exception for a name already used here.
    virtual ObjectWriterPtr createChild(const ObjectHeader& header) = 0;
    virtual size_t getNumChildren() const = 0;
    virtual const ObjectHeader& getChildHeader(size_t index) const = 0;
    virtual ObjectWriterPtr getChild(const std::string& name) = 0;
    virtual CompoundPropertyWriterPtr getProperties() = 0;
};

class CompoundPropertyWriter {
public:
    virtual ~CompoundPropertyWriter() = default;
    virtual const PropertyHeader& getHeader() const = 0;
    virtual size_t getNumProperties() const = 0;
    virtual const PropertyHeader& getPropertyHeader(size_t index) const = 0;
    // Each throws Util::Exception for a name already used here or an
    // unknown time-sampling index.
    virtual ScalarPropertyWriterPtr createScalarProperty(const std::string& name, const MetaData& metaData,
                                                         const DataType& dataType, uint32_t timeSamplingIndex) = 0;
    virtual ArrayPropertyWriterPtr createArrayProperty(const std::string& name, const MetaData& metaData,
                                                       const DataType& dataType, uint32_t timeSamplingIndex) = 0;
    virtual CompoundPropertyWriterPtr createCompoundProperty(const std::string& name, const MetaData& metaData) = 0;
};

class ScalarPropertyWriter {
public:
    virtual ~ScalarPropertyWriter() = default;
    virtual const PropertyHeader& getHeader() const = 0;
    // One element of the property's type (std::string / std::wstring
    // elements for strings).
    virtual void setSample(const void* sample) = 0;
    virtual void setFromPreviousSample() = 0;
    virtual size_t getNumSamples() const = 0;
};

class ArrayPropertyWriter {
public:
    virtual ~ArrayPropertyWriter() = default;
    virtual const PropertyHeader& getHeader() const = 0;
    // Throws Util::Exception for a sample of another data type.
    virtual void setSample(const ArraySample& sample) = 0;
    virtual void setFromPreviousSample() = 0;
    virtual size_t getNumSamples() const = 0;
};

}  // namespace AbcCoreAbstract
}  // namespace qd_abc
