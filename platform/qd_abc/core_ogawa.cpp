#include "qd_abc/core_ogawa.h"

#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <type_traits>
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "qd_abc/ogawa.h"
#include "qd_abc/util_hash.h"

namespace qd_abc {
namespace AbcCoreOgawa {

using namespace AbcCoreAbstract;
using Util::Exception;

namespace {

// The per-thread state of this library is reached with initial-exec
// accesses: it is loaded with the program (or with a module, from the
// static TLS that glibc keeps for that), and the general dynamic form's
// call at each access was a thirtieth of walking an archive.
#define QD_ABC_TLS __attribute__((tls_model("initial-exec")))

QD_ABC_TLS thread_local uint64_t s_sample_reads = 0;
QD_ABC_TLS thread_local uint64_t s_header_reads = 0;

// A sample of size bytes that the caller's read fills whole: its storage is
// not zeroed first (for a large array that pass and its page faults cost as
// much as the read itself).
ArraySamplePtr sample_to_fill(const DataType& type, const Dimensions& dims, const uint64_t& size) {
    struct Filled {
        std::unique_ptr<unsigned char[]> bytes;
        ArraySample sample;
    };
    auto filled = std::make_shared<Filled>();
    try {
        filled->bytes = std::make_unique_for_overwrite<unsigned char[]>(size_t(size));
    } catch (const std::bad_alloc&) {
        throw Exception("out of memory for an array sample of " + std::to_string(size) + " bytes");
    }
    filled->sample = ArraySample(filled->bytes.get(), type, dims);
    return ArraySamplePtr(filled, &filled->sample);
}

// Bit layout of a property header's info word.
constexpr uint32_t TYPE_MASK = 0x3;            // 0 compound, 1 scalar, 2 array, 3 scalar-like array
constexpr uint32_t SIZE_HINT_SHIFT = 2;        // 0: 8-bit fields, 1: 16-bit, 2: 32-bit
constexpr uint32_t POD_SHIFT = 4;              // 4 bits
constexpr uint32_t HAS_TIME_SAMPLING = 1u << 8;
constexpr uint32_t HAS_FIRST_LAST = 1u << 9;
constexpr uint32_t HOMOGENEOUS = 1u << 10;
constexpr uint32_t ZERO_FIRST_LAST = 1u << 11;
constexpr uint32_t EXTENT_SHIFT = 12;          // 8 bits
constexpr uint32_t META_DATA_SHIFT = 20;       // 8 bits
constexpr uint8_t INLINE_META_DATA = 0xFF;
constexpr size_t KEY_SIZE = 16;
constexpr size_t HASH_BYTES = 32;
// Longest full object name read or written: the reader keeps every full name
// for the archive's life.
constexpr size_t MAX_FULL_NAME = 65536;

// Little-endian writing and checked reading of header fields.
struct Bytes {
    std::vector<unsigned char> data;
    void u8(uint8_t v) { data.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) data.push_back(uint8_t(v >> (8 * i)));
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void sized(uint32_t v, uint32_t hint) {
        if (hint == 0)
            u8(uint8_t(v));
        else if (hint == 1)
            data.push_back(uint8_t(v)), data.push_back(uint8_t(v >> 8));
        else
            u32(v);
    }
    void text(const std::string& s) { data.insert(data.end(), s.begin(), s.end()); }
    void append(const unsigned char* p, size_t n) { data.insert(data.end(), p, p + n); }
};

// What is read, for error texts: a text, or a callable that makes it (so
// that a reader on a hot path builds none unless it fails).
template <class W>
std::string describe(const W& what) {
    if constexpr (std::is_invocable_v<const W&>)
        return what();
    else
        return std::string(what);
}

class Reader {
public:
    Reader(const unsigned char* data, size_t size, std::string what) : m_data(data), m_size(size), m_what(std::move(what)) {}
    // describe() gives the text when an error needs it; it must outlive the
    // reader.
    template <class F, std::enable_if_t<std::is_invocable_r_v<std::string, const F&>, int> = 0>
    Reader(const unsigned char* data, size_t size, const F& describe)
        : m_data(data), m_size(size), m_describe([](const void* f) { return (*static_cast<const F*>(f))(); }),
          m_context(&describe) {}
    size_t left() const { return m_size - m_at; }
    bool done() const { return m_at == m_size; }
    void need(size_t n) const {
        if (n > left()) throw Exception(what() + " ends early");
    }
    uint64_t uint(size_t n) {
        need(n);
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;) v = (v << 8) | m_data[m_at + i];
        m_at += n;
        return v;
    }
    uint8_t u8() { return uint8_t(uint(1)); }
    uint32_t u32() { return uint32_t(uint(4)); }
    uint64_t u64() { return uint(8); }
    double f64() {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    uint32_t sized(uint32_t hint) { return uint32_t(uint(hint == 0 ? 1 : hint == 1 ? 2 : 4)); }
    std::string text(size_t n) {
        need(n);
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }
    // As text, in place: the bytes stay the caller's to copy where they go.
    std::string_view view(size_t n) {
        need(n);
        const std::string_view v(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return v;
    }
    std::string what() const { return m_describe ? m_describe(m_context) : m_what; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::string m_what;
    std::string (*m_describe)(const void*) = nullptr;
    const void* m_context = nullptr;
};

uint32_t size_hint(uint64_t largest) { return largest <= 0xFF ? 0 : largest <= 0xFFFF ? 1 : 2; }

Digest spooky(const std::vector<unsigned char>& bytes) {
    uint64_t h1 = 0, h2 = 0;
    Util::SpookyHash::Hash128(bytes.data(), bytes.size(), &h1, &h2);
    return Digest::from_words(h1, h2);
}

// ---------------------------------------------------------------- writing

struct AwState;

// What a property writer gives its compound when the archive closes.
struct WrittenProperty {
    std::vector<unsigned char> header;  // its packed header
    Digest hash;
};

class PropertyWriterBase {
public:
    virtual ~PropertyWriterBase() = default;
    virtual WrittenProperty finish() = 0;
};

// Samples of a scalar or array property, stored from the first change to
// the last one, a repeated sample sharing its block.
class SampleStore {
public:
    SampleStore(std::shared_ptr<AwState> archive, Ogawa::OGroupPtr group, bool is_array) : m_archive(std::move(archive)), m_group(std::move(group)), m_is_array(is_array) {}
    void add(const ArraySampleKey& key, const unsigned char* bytes, size_t size, const Dimensions& dims);
    void repeat();
    size_t count() const { return m_count; }
    uint32_t first_changed() const { return m_first; }
    uint32_t last_changed() const { return m_last; }
    const std::vector<unsigned char>& keys() const { return m_keys; }

private:
    struct Stored {
        Ogawa::ODataPtr data, dims;
    };
    Stored write(const ArraySampleKey& key, const unsigned char* bytes, size_t size, const Dimensions& dims);
    void put(const Stored& stored);

    std::shared_ptr<AwState> m_archive;
    Ogawa::OGroupPtr m_group;
    bool m_is_array;
    size_t m_count = 0;
    uint32_t m_first = 0, m_last = 0;
    size_t m_pending = 0;  // repeats of the previous sample not stored yet
    ArraySampleKey m_previous_key;
    Dimensions m_previous_dims;
    Stored m_previous;
    std::vector<unsigned char> m_keys;  // digests of stored samples, for the hash
};

// What every writer of one archive shares; it outlives the archive writer
// while any of its object or property writers is kept.
struct AwState {
    AwState(const std::string& fileName, const MetaData& metaData);

    void check_open() const {
        if (closed) throw Exception("writing to the archive \"" + name + "\" after it was closed");
    }
    // The metadata index of a header: 0 for none, an index of the table, or
    // INLINE_META_DATA.
    uint8_t meta_data_index(const std::string& text);
    void note_samples(uint32_t sampling, size_t count) {
        max_samples[sampling] = std::max<uint64_t>(max_samples[sampling], count);
    }
    // A stored block with these bytes, to share.
    Ogawa::ODataPtr find(const ArraySampleKey& key) const {
        auto it = blocks.find(key);
        return it == blocks.end() ? nullptr : it->second;
    }
    void remember(const ArraySampleKey& key, const Ogawa::ODataPtr& data) { blocks.emplace(key, data); }
    Ogawa::ODataPtr create_data(const std::vector<unsigned char>& bytes) { return create_data({{bytes.data(), bytes.size()}}); }
    Ogawa::ODataPtr create_data(const std::vector<std::pair<const void*, uint64_t>>& pieces) {
        Ogawa::ODataPtr data = archive->getGroup()->createData(pieces);
        if (!data) throw Exception("cannot write \"" + name + "\": " + archive->getErrorText());
        return data;
    }
    size_t getNumTimeSamplings() const { return samplings.size(); }
    TimeSamplingPtr getTimeSampling(size_t index) const { return index < samplings.size() ? samplings[index] : nullptr; }

    std::string name;
    MetaData meta_data;
    std::unique_ptr<Ogawa::OArchive> archive;
    std::vector<TimeSamplingPtr> samplings;
    std::vector<uint64_t> max_samples;
    std::vector<std::string> meta_table;  // index - 1
    std::map<std::string, uint8_t> meta_index;
    std::map<ArraySampleKey, Ogawa::ODataPtr> blocks;
    std::string error;
    bool closed = false;
};

class OwImpl;

class AwImpl : public ArchiveWriter {
public:
    AwImpl(const std::string& fileName, const MetaData& metaData);
    ~AwImpl() override { close(); }

    const std::string& getName() const override { return m_state->name; }
    const MetaData& getMetaData() const override { return m_state->meta_data; }
    ObjectWriterPtr getTop() override;
    uint32_t addTimeSampling(const TimeSampling& sampling) override;
    size_t getNumTimeSamplings() const override { return m_state->samplings.size(); }
    TimeSamplingPtr getTimeSampling(size_t index) const override { return m_state->getTimeSampling(index); }
    bool close() override;
    void abandon() override;
    const std::string& getErrorText() const override {
        return m_state->error.empty() ? m_state->archive->getErrorText() : m_state->error;
    }

private:
    std::shared_ptr<AwState> m_state;
    std::shared_ptr<OwImpl> m_top;
    bool m_result = false;
};

class CpwImpl : public CompoundPropertyWriter, public PropertyWriterBase {
public:
    CpwImpl(std::shared_ptr<AwState> archive, Ogawa::OGroupPtr group, PropertyHeader header)
        : m_archive(std::move(archive)), m_group(std::move(group)), m_header(std::move(header)) {}

    const PropertyHeader& getHeader() const override { return m_header; }
    size_t getNumProperties() const override { return m_headers.size(); }
    const PropertyHeader& getPropertyHeader(size_t index) const override {
        if (index >= m_headers.size()) throw Exception("property index " + std::to_string(index) + " out of range");
        return *m_headers[index];
    }
    ScalarPropertyWriterPtr createScalarProperty(const std::string& name, const MetaData& metaData,
                                                 const DataType& dataType, uint32_t timeSamplingIndex) override;
    ArrayPropertyWriterPtr createArrayProperty(const std::string& name, const MetaData& metaData,
                                               const DataType& dataType, uint32_t timeSamplingIndex) override;
    CompoundPropertyWriterPtr createCompoundProperty(const std::string& name, const MetaData& metaData) override;

    WrittenProperty finish() override;
    // Writes the headers block; the hash of what the compound holds.
    Digest finish_children();

private:
    void check_new(const std::string& name, const DataType* type, uint32_t sampling);

    std::shared_ptr<AwState> m_archive;
    Ogawa::OGroupPtr m_group;
    PropertyHeader m_header;
    std::vector<const PropertyHeader*> m_headers;
    std::vector<std::shared_ptr<PropertyWriterBase>> m_children;
    std::map<std::string, size_t> m_names;
};

// The packed header of a simple property.
std::vector<unsigned char> pack_header(AwState& archive, const PropertyHeader& header, uint32_t sampling,
                                       const SampleStore& store, bool homogeneous, bool scalar_like) {
    const std::string meta = header.getMetaData().serialize();
    const uint8_t meta_index = archive.meta_data_index(meta);
    const uint32_t count = uint32_t(store.count());
    uint32_t first = store.first_changed(), last = store.last_changed();
    const bool all_same = count > 0 && first == 0 && last == 0;
    // The default, not stored: every sample from 1 to the last.
    const bool default_range = first == 1 && last + 1 == count;
    uint64_t largest = std::max<uint64_t>({count, first, last, sampling, header.getName().size()});
    if (meta_index == INLINE_META_DATA) largest = std::max<uint64_t>(largest, meta.size());
    const uint32_t hint = size_hint(largest);
    uint32_t type = header.isScalar() ? 1 : (scalar_like ? 3 : 2);
    uint32_t info = type | hint << SIZE_HINT_SHIFT | uint32_t(header.getDataType().getPod()) << POD_SHIFT |
                    uint32_t(header.getDataType().getExtent()) << EXTENT_SHIFT | uint32_t(meta_index) << META_DATA_SHIFT;
    if (sampling != 0) info |= HAS_TIME_SAMPLING;
    if (homogeneous) info |= HOMOGENEOUS;
    if (all_same)
        info |= ZERO_FIRST_LAST;
    else if (!default_range && count > 0)
        info |= HAS_FIRST_LAST;
    Bytes bytes;
    bytes.u32(info);
    bytes.sized(count, hint);
    if (info & HAS_FIRST_LAST) {
        bytes.sized(first, hint);
        bytes.sized(last, hint);
    }
    if (info & HAS_TIME_SAMPLING) bytes.sized(sampling, hint);
    bytes.sized(uint32_t(header.getName().size()), hint);
    bytes.text(header.getName());
    if (meta_index == INLINE_META_DATA) {
        bytes.sized(uint32_t(meta.size()), hint);
        bytes.text(meta);
    }
    return bytes.data;
}

// A simple property's packed header and hash: the header followed by the
// keys of its stored samples.
WrittenProperty finish_simple(AwState& archive, const PropertyHeader& header, uint32_t sampling, const SampleStore& store,
                              bool homogeneous, bool scalar_like) {
    archive.note_samples(sampling, store.count());
    WrittenProperty written{pack_header(archive, header, sampling, store, homogeneous, scalar_like), {}};
    std::vector<unsigned char> hashed = written.header;
    hashed.insert(hashed.end(), store.keys().begin(), store.keys().end());
    written.hash = spooky(hashed);
    return written;
}

class SpwImpl : public ScalarPropertyWriter, public PropertyWriterBase {
public:
    SpwImpl(std::shared_ptr<AwState> archive, Ogawa::OGroupPtr group, PropertyHeader header, uint32_t sampling)
        : m_archive(archive), m_header(std::move(header)), m_sampling(sampling), m_store(archive, std::move(group), false) {}
    const PropertyHeader& getHeader() const override { return m_header; }
    void setSample(const void* sample) override {
        m_archive->check_open();
        Dimensions one(1);
        ArraySample view(sample, m_header.getDataType(), one);
        std::vector<unsigned char> storage;
        size_t size = 0;
        const unsigned char* bytes = stored_bytes(view, storage, size);
        m_store.add(make_key(m_header.getDataType(), bytes, size), bytes, size, one);
    }
    void setFromPreviousSample() override {
        m_archive->check_open();
        m_store.repeat();
    }
    size_t getNumSamples() const override { return m_store.count(); }
    WrittenProperty finish() override { return finish_simple(*m_archive, m_header, m_sampling, m_store, false, true); }

private:
    std::shared_ptr<AwState> m_archive;
    PropertyHeader m_header;
    uint32_t m_sampling;
    SampleStore m_store;
};

class ApwImpl : public ArrayPropertyWriter, public PropertyWriterBase {
public:
    ApwImpl(std::shared_ptr<AwState> archive, Ogawa::OGroupPtr group, PropertyHeader header, uint32_t sampling)
        : m_archive(archive), m_header(std::move(header)), m_sampling(sampling), m_store(archive, std::move(group), true) {}
    const PropertyHeader& getHeader() const override { return m_header; }
    void setSample(const ArraySample& sample) override {
        m_archive->check_open();
        if (sample.getDataType() != m_header.getDataType())
            throw Exception("a sample of type " + std::string(Util::PODName(sample.getDataType().getPod())) + "[" +
                            std::to_string(sample.getDataType().getExtent()) + "] for the property \"" +
                            m_header.getName() + "\" of type " + Util::PODName(m_header.getDataType().getPod()) + "[" +
                            std::to_string(m_header.getDataType().getExtent()) + "]");
        // Packed values are hashed and written from the caller's array.
        std::vector<unsigned char> storage;
        size_t size = 0;
        const unsigned char* bytes = stored_bytes(sample, storage, size);
        const uint64_t points = sample.getDimensions().numPoints();
        if (m_store.count() == 0) m_points = points;
        m_homogeneous = m_homogeneous && points == m_points;
        m_scalar_like = m_scalar_like && points == 1;
        m_store.add(make_key(m_header.getDataType(), bytes, size), bytes, size, sample.getDimensions());
    }
    void setFromPreviousSample() override {
        m_archive->check_open();
        m_store.repeat();
    }
    size_t getNumSamples() const override { return m_store.count(); }
    WrittenProperty finish() override {
        return finish_simple(*m_archive, m_header, m_sampling, m_store, m_homogeneous, m_scalar_like && m_store.count() > 0);
    }

private:
    std::shared_ptr<AwState> m_archive;
    PropertyHeader m_header;
    uint32_t m_sampling;
    SampleStore m_store;
    uint64_t m_points = 0;
    bool m_homogeneous = true;
    bool m_scalar_like = true;
};

class OwImpl : public ObjectWriter {
public:
    OwImpl(std::shared_ptr<AwState> archive, Ogawa::OGroupPtr group, ObjectHeader header)
        : m_archive(archive), m_group(std::move(group)), m_header(std::move(header)),
          m_properties(std::make_shared<CpwImpl>(archive, m_group->addGroup(), PropertyHeader("", MetaData()))) {}

    const ObjectHeader& getHeader() const override { return m_header; }
    ObjectWriterPtr createChild(const ObjectHeader& header) override {
        m_archive->check_open();
        const std::string& name = header.getName();
        if (name.empty() || name.find('/') != std::string::npos)
            throw Exception("bad object name \"" + name + "\" under \"" + m_header.getFullName() + "\"");
        if (m_names.count(name))
            throw Exception("duplicate child name \"" + name + "\" under \"" + m_header.getFullName() + "\"");
        const std::string full = (m_header.getFullName() == "/" ? "" : m_header.getFullName()) + "/" + name;
        if (full.size() > MAX_FULL_NAME)
            throw Exception("the full name of \"" + name.substr(0, 64) + "\" under \"" + m_header.getFullName().substr(0, 64) +
                            "\" is longer than " + std::to_string(MAX_FULL_NAME) + " bytes");
        auto child = std::make_shared<OwImpl>(m_archive, m_group->addGroup(), ObjectHeader(name, full, header.getMetaData()));
        m_names.emplace(name, m_children.size());
        m_children.push_back(child);
        return child;
    }
    size_t getNumChildren() const override { return m_children.size(); }
    const ObjectHeader& getChildHeader(size_t index) const override {
        if (index >= m_children.size()) throw Exception("child index " + std::to_string(index) + " out of range");
        return m_children[index]->getHeader();
    }
    ObjectWriterPtr getChild(const std::string& name) override {
        auto it = m_names.find(name);
        return it == m_names.end() ? nullptr : m_children[it->second];
    }
    CompoundPropertyWriterPtr getProperties() override { return m_properties; }

    // Writes what is left (property headers, children, child headers and
    // hashes); the object's two hashes, properties then children.
    std::vector<unsigned char> finish() {
        const Digest properties = m_properties->finish_children();
        Bytes headers;
        std::vector<unsigned char> child_hashes;
        for (const auto& child : m_children) {
            const std::vector<unsigned char> hashes = child->finish();
            const ObjectHeader& h = child->getHeader();
            headers.u32(uint32_t(h.getName().size()));
            headers.text(h.getName());
            const std::string meta = h.getMetaData().serialize();
            const uint8_t index = m_archive->meta_data_index(meta);
            headers.u8(index);
            if (index == INLINE_META_DATA) {
                headers.u32(uint32_t(meta.size()));
                headers.text(meta);
            }
            child_hashes.insert(child_hashes.end(), h.getName().begin(), h.getName().end());
            child_hashes.insert(child_hashes.end(), hashes.begin(), hashes.end());
        }
        const Digest children = spooky(child_hashes);
        std::vector<unsigned char> both(properties.d, properties.d + 16);
        both.insert(both.end(), children.d, children.d + 16);
        headers.append(both.data(), both.size());
        m_group->addData(headers.data.size(), headers.data.data());
        return both;
    }

private:
    std::shared_ptr<AwState> m_archive;
    Ogawa::OGroupPtr m_group;
    ObjectHeader m_header;
    std::shared_ptr<CpwImpl> m_properties;
    std::vector<std::shared_ptr<OwImpl>> m_children;
    std::map<std::string, size_t> m_names;
};

void SampleStore::put(const Stored& stored) {
    m_group->addData(stored.data);
    if (m_is_array) m_group->addData(stored.dims);
    m_keys.insert(m_keys.end(), m_previous_key.digest.d, m_previous_key.digest.d + 16);
}

SampleStore::Stored SampleStore::write(const ArraySampleKey& key, const unsigned char* bytes, size_t size,
                                       const Dimensions& dims) {
    Stored stored;
    stored.data = m_archive->find(key);
    if (!stored.data) {
        stored.data = m_archive->create_data({{key.digest.d, KEY_SIZE}, {bytes, size}});
        m_archive->remember(key, stored.data);
    }
    if (m_is_array) {
        Bytes d;
        if (dims.rank() != 1)
            for (size_t i = 0; i < dims.rank(); ++i) d.u64(dims[i]);
        stored.dims = m_archive->create_data(d.data);
    }
    return stored;
}

void SampleStore::add(const ArraySampleKey& key, const unsigned char* bytes, size_t size, const Dimensions& dims) {
    if (m_count > 0 && key == m_previous_key && dims == m_previous_dims) {
        repeat();
        return;
    }
    const Stored stored = write(key, bytes, size, dims);
    if (m_count > 0) {
        if (m_first == 0) {
            m_first = uint32_t(m_count);  // leading repeats of sample 0 are not stored
        } else {
            for (; m_pending > 0; --m_pending) put(m_previous);
        }
    }
    m_pending = 0;
    m_previous_key = key;
    m_previous_dims = dims;
    m_previous = stored;
    put(stored);
    if (m_count > 0) m_last = uint32_t(m_count);
    ++m_count;
}

void SampleStore::repeat() {
    if (m_count == 0) throw Exception("no previous sample to repeat");
    ++m_count;
    if (m_first != 0) ++m_pending;  // trailing repeats are dropped at the end
}

AwState::AwState(const std::string& fileName, const MetaData& metaData)
    : name(fileName), meta_data(metaData), archive(std::make_unique<Ogawa::OArchive>(fileName)) {
    if (!archive->isValid()) throw Exception("cannot create the archive \"" + fileName + "\": " + archive->getErrorText());
    samplings.push_back(std::make_shared<TimeSampling>());
    max_samples.push_back(0);
}

uint8_t AwState::meta_data_index(const std::string& text) {
    if (text.empty()) return 0;
    auto it = meta_index.find(text);
    if (it != meta_index.end()) return it->second;
    if (text.size() > 255 || meta_table.size() >= MAX_INDEXED_META_DATA) return INLINE_META_DATA;
    meta_table.push_back(text);
    const uint8_t index = uint8_t(meta_table.size());
    meta_index.emplace(text, index);
    return index;
}

AwImpl::AwImpl(const std::string& fileName, const MetaData& metaData)
    : m_state(std::make_shared<AwState>(fileName, metaData)) {
    const Ogawa::OGroupPtr& root = m_state->archive->getGroup();
    Bytes version;
    version.u32(uint32_t(ARCHIVE_VERSION));
    root->addData(version.data.size(), version.data.data());
    Bytes library;
    library.u32(uint32_t(LIBRARY_VERSION));
    root->addData(library.data.size(), library.data.data());
    m_top = std::make_shared<OwImpl>(m_state, root->addGroup(), ObjectHeader("ABC", "/", metaData));
}

ObjectWriterPtr AwImpl::getTop() { return m_top; }

uint32_t AwImpl::addTimeSampling(const TimeSampling& sampling) {
    m_state->check_open();
    for (size_t i = 0; i < m_state->samplings.size(); ++i)
        if (*m_state->samplings[i] == sampling) return uint32_t(i);
    m_state->samplings.push_back(std::make_shared<TimeSampling>(sampling));
    m_state->max_samples.push_back(0);
    return uint32_t(m_state->samplings.size() - 1);
}

bool AwImpl::close() {
    AwState& state = *m_state;
    if (state.closed) return m_result;
    try {
        m_top->finish();
        state.closed = true;
        const Ogawa::OGroupPtr& root = state.archive->getGroup();
        const std::string meta = state.meta_data.serialize();
        root->addData(meta.size(), meta.data());
        Bytes samplings;
        for (size_t i = 0; i < state.samplings.size(); ++i) {
            const TimeSampling& s = *state.samplings[i];
            samplings.u32(uint32_t(std::min<uint64_t>(state.max_samples[i], UINT32_MAX)));
            samplings.f64(s.getTimeSamplingType().getTimePerCycle());
            samplings.u32(uint32_t(s.getNumStoredTimes()));
            for (chrono_t t : s.getStoredTimes()) samplings.f64(t);
        }
        root->addData(samplings.data.size(), samplings.data.data());
        Bytes table;
        for (const std::string& text : state.meta_table) {
            table.u8(uint8_t(text.size()));
            table.text(text);
        }
        root->addData(table.data.size(), table.data.data());
        m_result = state.archive->close();
    } catch (const std::exception& error) {
        state.closed = true;
        state.error = error.what();
        // Nothing more reaches the file; the target stays as it was.
        state.archive->setWriteHook([](uint64_t, uint64_t) { return false; });
        state.archive->close();
        m_result = false;
    }
    return m_result;
}

void AwImpl::abandon() {
    AwState& state = *m_state;
    if (state.closed) return;
    state.closed = true;
    state.error = "the archive was abandoned";
    // The temporary file goes; the target stays as it was.
    state.archive->setWriteHook([](uint64_t, uint64_t) { return false; });
    state.archive->close();
    m_result = false;
}

void CpwImpl::check_new(const std::string& name, const DataType* type, uint32_t sampling) {
    m_archive->check_open();
    if (name.empty()) throw Exception("a property without a name under \"" + m_header.getName() + "\"");
    if (m_names.count(name)) throw Exception("duplicate property name \"" + name + "\"");
    if (type) {
        if (type->getPod() >= Util::kNumPlainOldDataTypes || type->getExtent() == 0)
            throw Exception("the property \"" + name + "\" has no valid data type");
        if (sampling >= m_archive->getNumTimeSamplings())
            throw Exception("the property \"" + name + "\" names time sampling " + std::to_string(sampling) +
                            " of " + std::to_string(m_archive->getNumTimeSamplings()));
    }
}

ScalarPropertyWriterPtr CpwImpl::createScalarProperty(const std::string& name, const MetaData& metaData,
                                                      const DataType& dataType, uint32_t timeSamplingIndex) {
    check_new(name, &dataType, timeSamplingIndex);
    auto writer = std::make_shared<SpwImpl>(m_archive, m_group->addGroup(),
                                            PropertyHeader(name, kScalarProperty, metaData, dataType,
                                                           m_archive->getTimeSampling(timeSamplingIndex)),
                                            timeSamplingIndex);
    m_names.emplace(name, m_children.size());
    m_headers.push_back(&writer->getHeader());
    m_children.push_back(writer);
    return writer;
}

ArrayPropertyWriterPtr CpwImpl::createArrayProperty(const std::string& name, const MetaData& metaData,
                                                    const DataType& dataType, uint32_t timeSamplingIndex) {
    check_new(name, &dataType, timeSamplingIndex);
    auto writer = std::make_shared<ApwImpl>(m_archive, m_group->addGroup(),
                                            PropertyHeader(name, kArrayProperty, metaData, dataType,
                                                           m_archive->getTimeSampling(timeSamplingIndex)),
                                            timeSamplingIndex);
    m_names.emplace(name, m_children.size());
    m_headers.push_back(&writer->getHeader());
    m_children.push_back(writer);
    return writer;
}

CompoundPropertyWriterPtr CpwImpl::createCompoundProperty(const std::string& name, const MetaData& metaData) {
    check_new(name, nullptr, 0);
    auto writer = std::make_shared<CpwImpl>(m_archive, m_group->addGroup(), PropertyHeader(name, metaData));
    m_names.emplace(name, m_children.size());
    m_headers.push_back(&writer->getHeader());
    m_children.push_back(writer);
    return writer;
}

Digest CpwImpl::finish_children() {
    Bytes headers;
    std::vector<unsigned char> hashed;
    for (const auto& child : m_children) {
        const WrittenProperty written = child->finish();
        headers.append(written.header.data(), written.header.size());
        hashed.insert(hashed.end(), written.hash.d, written.hash.d + 16);
    }
    m_group->addData(headers.data.size(), headers.data.data());
    hashed.insert(hashed.end(), headers.data.begin(), headers.data.end());
    return spooky(hashed);
}

WrittenProperty CpwImpl::finish() {
    WrittenProperty written;
    written.hash = finish_children();
    const std::string meta = m_header.getMetaData().serialize();
    const uint8_t meta_index = m_archive->meta_data_index(meta);
    uint64_t largest = m_header.getName().size();
    if (meta_index == INLINE_META_DATA) largest = std::max<uint64_t>(largest, meta.size());
    const uint32_t hint = size_hint(largest);
    Bytes bytes;
    bytes.u32(0 | hint << SIZE_HINT_SHIFT | uint32_t(meta_index) << META_DATA_SHIFT);
    bytes.sized(uint32_t(m_header.getName().size()), hint);
    bytes.text(m_header.getName());
    if (meta_index == INLINE_META_DATA) {
        bytes.sized(uint32_t(meta.size()), hint);
        bytes.text(meta);
    }
    written.header = bytes.data;
    return written;
}

// ---------------------------------------------------------------- reading

struct ArState;
struct PropertyTable;

// A property header as read, with where its samples are.
struct ReadHeader {
    PropertyHeader header;
    uint32_t num_samples = 0;
    uint32_t first = 0, last = 0;
    uint32_t sampling = 0;
    bool homogeneous = false;
    size_t group_index = 0;  // its child of the compound group
    // The children of a simple property's group, NO_GROUP where its reader
    // would refuse the group.
    static constexpr uint64_t NO_GROUP = UINT64_MAX;
    uint64_t group_children = NO_GROUP;

    size_t stored() const { return num_samples == 0 ? 0 : (first == 0 && last == 0) ? 1 : size_t(last) - first + 2; }
    // The stored sample of a sample index, clamped to the samples.
    size_t stored_index(index_t index) const {
        if (index <= 0 || first == 0) return 0;
        if (index >= index_t(num_samples)) index = index_t(num_samples) - 1;
        if (uint32_t(index) < first) return 0;
        if (uint32_t(index) > last) index = last;
        return size_t(index) - first + 1;
    }
};

// A run of headers kept in an archive's state.
template <class T>
struct HeaderRun {
    const T* data = nullptr;
    size_t count = 0;
    size_t size() const { return count; }
    const T& operator[](size_t i) const { return data[i]; }
};

// Blocks for the archive's readers, cut from large chunks: a reader lives
// until its archive's state goes (parents keep their children), so blocks
// are never given back one by one and a walk of many objects makes no heap
// block a reader (nor frees one at the end).
class ReaderArena {
public:
    ReaderArena() = default;
    ReaderArena(const ReaderArena&) = delete;
    ReaderArena& operator=(const ReaderArena&) = delete;
    ~ReaderArena() { Spares::get().keep(m_chunks); }
    void* allocate(size_t bytes) {
        bytes = round(bytes);
        // Most blocks are cut from the current chunk without the lock.
        if (Chunk* chunk = m_current.load(std::memory_order_acquire)) {
            const size_t at = chunk->used.fetch_add(bytes, std::memory_order_relaxed);
            if (at + bytes <= CHUNK) return chunk->bytes + at;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytes > CHUNK / 4) {
            // A large block gets a chunk of its own; the current one stays.
            m_large.push_back(std::make_unique_for_overwrite<Line[]>(bytes / sizeof(Line)));
            return m_large.back().get();
        }
        Chunk* chunk = m_current.load(std::memory_order_relaxed);
        if (chunk) {
            // Another thread may have put a fresh chunk in meanwhile.
            const size_t at = chunk->used.fetch_add(bytes, std::memory_order_relaxed);
            if (at + bytes <= CHUNK) return chunk->bytes + at;
        }
        m_chunks.push_back(Spares::get().take());
        chunk = m_chunks.back().get();
        chunk->used.store(bytes, std::memory_order_relaxed);
        m_current.store(chunk, std::memory_order_release);
        return chunk->bytes;
    }
    // A block given back right after it was cut (a reader whose making
    // failed) is cut again by the next: retried failures do not grow the
    // arena. Others stay until the arena goes.
    void release(void* block, size_t bytes) {
        bytes = round(bytes);
        Chunk* chunk = m_current.load(std::memory_order_acquire);
        unsigned char* p = static_cast<unsigned char*>(block);
        if (!chunk || p < chunk->bytes || p >= chunk->bytes + CHUNK) return;
        size_t end = size_t(p - chunk->bytes) + bytes;
        chunk->used.compare_exchange_strong(end, end - bytes, std::memory_order_relaxed);
    }

private:
    static constexpr size_t CHUNK = 64 * 1024;
    struct alignas(16) Line {
        unsigned char bytes[16];
    };
    static size_t round(size_t bytes) { return (bytes + sizeof(Line) - 1) & ~(sizeof(Line) - 1); }
    struct Chunk {
        alignas(16) unsigned char bytes[CHUNK];
        std::atomic<size_t> used{0};  // past CHUNK once full
    };
    // Chunks of arenas gone, kept (up to MOST_SPARE) for the next: opening
    // archive after archive reuses their pages, where the heap gave the
    // last ones back and each archive faulted its readers' pages in anew.
    class Spares {
    public:
        static Spares& get() {
            // Never destroyed: archives may go after static destruction.
            static Spares* spares = std::make_unique<Spares>().release();
            return *spares;
        }
        std::unique_ptr<Chunk> take() {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_chunks.empty()) {
                    std::unique_ptr<Chunk> chunk = std::move(m_chunks.back());
                    m_chunks.pop_back();
                    chunk->used.store(0, std::memory_order_relaxed);
                    return chunk;
                }
            }
            return std::make_unique_for_overwrite<Chunk>();
        }
        void keep(std::vector<std::unique_ptr<Chunk>>& chunks) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::unique_ptr<Chunk>& chunk : chunks) {
                if (m_chunks.size() >= MOST_SPARE) break;
                m_chunks.push_back(std::move(chunk));
            }
        }

    private:
        static constexpr size_t MOST_SPARE = 1024;  // 64 MiB
        std::mutex m_mutex;
        std::vector<std::unique_ptr<Chunk>> m_chunks;
    };
    std::atomic<Chunk*> m_current{nullptr};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::unique_ptr<Line[]>> m_large;
};

// A reader made in the arena, on the list of those its state destroys.
struct MadeReader {
    MadeReader* next = nullptr;
    void (*destroy)(MadeReader*) = nullptr;
};

// What the readers of one archive share. Every reader is made in its arena
// and lives as long as the state: readers keep their children without a
// count, and a reader handed out counts on the state.
struct ArState : std::enable_shared_from_this<ArState> {
    ArState() = default;
    ArState(const ArState&) = delete;
    ArState& operator=(const ArState&) = delete;
    // Newest first: a reader goes before what it was made from.
    ~ArState() {
        for (MadeReader* made = made_readers.load(std::memory_order_acquire); made;) {
            MadeReader* next = made->next;
            made->destroy(made);
            made = next;
        }
    }
    void keep(MadeReader* made) {
        made->next = made_readers.load(std::memory_order_relaxed);
        while (!made_readers.compare_exchange_weak(made->next, made, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    // A reader of this state, counted on the state.
    template <class T>
    std::shared_ptr<T> counted(T* reader) {
        return reader ? std::shared_ptr<T>(shared_from_this(), reader) : nullptr;
    }

    ReaderArena arena;  // first declared, last gone: the readers' blocks
    std::atomic<MadeReader*> made_readers{nullptr};
    std::string name;
    std::unique_ptr<Ogawa::IArchive> archive;
    MetaData meta_data;
    int32_t version = 0;
    std::vector<TimeSamplingPtr> samplings;
    std::vector<index_t> max_samples;
    std::vector<std::string> meta_table;  // [0] is ""
    ObjectHeader top_header;
    const PropertyHeader top_properties{"", MetaData()};  // every object's own compound

    // Child header lists, kept while any reader of the archive is: a reader
    // refers to its header in its parent's list instead of a copy. The lists
    // stay where they are as more are kept (a deque moves none).
    const std::vector<ObjectHeader>& retain(std::vector<ObjectHeader> headers) {
        static const std::vector<ObjectHeader> none;
        if (headers.empty()) return none;
        std::lock_guard<std::mutex> lock(retained_mutex);
        retained_objects.push_back(std::move(headers));
        return retained_objects.back();
    }
    std::mutex retained_mutex;
    std::deque<std::vector<ObjectHeader>> retained_objects;

    // Property headers, kept the same way but cut from chunks of many (most
    // compounds hold a property or two: a list and a samplings owner each
    // were two heap blocks a compound). The headers' samplings share one
    // owner per chunk: their copies (each getTimeSampling) count on it, not
    // on the archive's samplings, which every thread reading would share.
    // Moves the headers (emptied) into a run that never moves.
    HeaderRun<ReadHeader> keep_properties(std::vector<ReadHeader>& headers) {
        const size_t n = headers.size();
        if (n == 0) return {};
        std::lock_guard<std::mutex> lock(retained_mutex);
        PropertyChunk* chunk;
        if (n > PROPERTY_CHUNK / 4) {
            // A large compound's headers get a chunk of their own; the
            // chunk being filled stays the one filled.
            chunk = &property_chunks.emplace_front();
            chunk->items = std::make_unique<ReadHeader[]>(n);
            chunk->left = n;
        } else {
            if (property_chunks.empty() || property_chunks.back().left < n) {
                PropertyChunk& fresh = property_chunks.emplace_back();
                fresh.items = std::make_unique<ReadHeader[]>(PROPERTY_CHUNK);
                fresh.left = PROPERTY_CHUNK;
            }
            chunk = &property_chunks.back();
        }
        if (!chunk->samplings) chunk->samplings = std::make_shared<const std::vector<TimeSamplingPtr>>(samplings);
        ReadHeader* run = chunk->items.get() + chunk->used;
        for (size_t i = 0; i < n; ++i) {
            run[i] = std::move(headers[i]);
            if (!run[i].header.isCompound())
                run[i].header.m_time_sampling = TimeSamplingPtr(chunk->samplings, samplings[run[i].sampling].get());
        }
        chunk->used += n;
        chunk->left -= n;
        headers.clear();
        return {run, n};
    }
    static constexpr size_t PROPERTY_CHUNK = 256;
    struct PropertyChunk {
        std::unique_ptr<ReadHeader[]> items;
        size_t used = 0, left = 0;
        std::shared_ptr<const std::vector<TimeSamplingPtr>> samplings;
    };
    std::deque<PropertyChunk> property_chunks;

    // The compounds' tables (PropertyTable, below; in the arena, as the
    // readers) by their group's position and depth, so that a compound
    // reached from several parents is read once: open-addressed slots (no
    // heap block a table), at most half full, under table_mutex.
    struct TableSlot {
        uint64_t pos = 0;
        size_t depth = 0;
        PropertyTable* table = nullptr;
    };
    std::mutex table_mutex;
    std::vector<TableSlot> table_slots;
    size_t table_count = 0;
    size_t table_slot_of(uint64_t pos, size_t depth) const {
        const size_t mask = table_slots.size() - 1;
        size_t i = size_t(((pos ^ (uint64_t(depth) << 48)) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (table_slots[i].table && (table_slots[i].pos != pos || table_slots[i].depth != depth)) i = (i + 1) & mask;
        return i;
    }
    PropertyTable* find_table(uint64_t pos, size_t depth) const {
        return table_slots.empty() ? nullptr : table_slots[table_slot_of(pos, depth)].table;
    }
    // The table kept for that key: the one given, or one added meanwhile.
    PropertyTable* add_table(uint64_t pos, size_t depth, PropertyTable* table) {
        if (2 * (table_count + 1) > table_slots.size()) {
            std::vector<TableSlot> old(std::max<size_t>(64, 2 * table_slots.size()));
            old.swap(table_slots);
            for (const TableSlot& slot : old)
                if (slot.table) table_slots[table_slot_of(slot.pos, slot.depth)] = slot;
        }
        TableSlot& slot = table_slots[table_slot_of(pos, depth)];
        if (!slot.table) {
            slot = TableSlot{pos, depth, table};
            ++table_count;
        }
        return slot.table;
    }

    // Each table entry parsed once; a bad one is refused where it is used.
    std::vector<MetaData> meta_parsed;
    std::vector<bool> meta_valid;

    // The metadata of a header: inline after its fields, or an entry of the
    // table.
    MetaData read_meta(uint8_t index, Reader& in, uint32_t hint, bool wide) const {
        if (index == INLINE_META_DATA) {
            const uint32_t size = wide ? in.u32() : in.sized(hint);
            const std::string text = in.text(size);
            MetaData m;
            if (!m.deserialize(text)) throw Exception(in.what() + ": bad metadata \"" + text.substr(0, 64) + "\"");
            return m;
        }
        if (index >= meta_table.size())
            throw Exception(in.what() + ": metadata index " + std::to_string(index) + " past the table of " +
                            std::to_string(meta_table.size()));
        if (!meta_valid[index])
            throw Exception(in.what() + ": bad metadata \"" + meta_table[index].substr(0, 64) + "\"");
        return meta_parsed[index];
    }
    MetaData meta(const std::string& text, const std::string& what) const {
        MetaData m;
        if (!m.deserialize(text)) throw Exception(what + ": bad metadata \"" + text.substr(0, 64) + "\"");
        return m;
    }
};

// Readers are made in their archive's arena, behind the entry by which the
// state destroys them: no count block and no count of the state each. A
// reader whose making failed gives its block back at once.
template <class T, class... Args>
T* make_reader(ArState& state, Args&&... args) {
    static_assert(alignof(T) <= 16 && sizeof(MadeReader) <= 16);
    constexpr size_t AT = 16;  // the reader's offset in its block
    unsigned char* block = static_cast<unsigned char*>(state.arena.allocate(AT + sizeof(T)));
    T* reader;
    try {
        reader = std::construct_at(reinterpret_cast<T*>(block + AT), state, std::forward<Args>(args)...);
    } catch (...) {
        state.arena.release(block, AT + sizeof(T));
        throw;
    }
    MadeReader* made = std::construct_at(reinterpret_cast<MadeReader*>(block));
    made->destroy = [](MadeReader* m) { std::destroy_at(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(m) + AT)); };
    state.keep(made);
    return reader;
}

// Reads a reader's own group (kept by value in the reader) in place.
template <class W>
void group_into(const Ogawa::IGroup& parent, size_t index, Ogawa::IGroup& into, const W& what) {
    std::string error;
    if (!parent.getGroupInto(index, into, &error)) throw Exception(describe(what) + ": " + error);
}

template <class W>
Ogawa::IDataPtr child_data(const Ogawa::IGroup& group, size_t index, const W& what) {
    std::string error;
    Ogawa::IDataPtr data = group.getData(index, 0, &error);
    if (!data) throw Exception(describe(what) + ": " + error);
    return data;
}

// The bytes of a child data block into bytes, read without a block object.
template <class W>
void read_child_into(const Ogawa::IGroup& group, size_t index, const W& what, std::vector<unsigned char>& bytes) {
    std::string error;
    switch (group.readData(index, bytes, &error)) {
    case Ogawa::IGroup::DataRead::kRead: return;
    case Ogawa::IGroup::DataRead::kBadChild: throw Exception(describe(what) + ": " + error);
    case Ogawa::IGroup::DataRead::kNoMemory: throw Exception("out of memory reading " + describe(what));
    default: throw Exception("cannot read " + describe(what));
    }
}

template <class W>
std::vector<unsigned char> read_child(const Ogawa::IGroup& group, size_t index, const W& what) {
    std::vector<unsigned char> bytes;
    read_child_into(group, index, what, bytes);
    return bytes;
}

// A header block is parsed as soon as it is read: the readers of a walk
// read theirs into one buffer kept per thread instead of a new one each. A
// reader made while another's block is in use gets a buffer of its own.
class HeaderBytes {
public:
    HeaderBytes() {
        Kept& kept = this_thread();
        if (!kept.in_use) {
            kept.in_use = true;
            m_bytes = &kept.bytes;
        }
    }
    ~HeaderBytes() {
        if (m_bytes == &m_own) return;
        Kept& kept = this_thread();
        // A rare large block is not kept for the thread's life.
        if (kept.bytes.capacity() > MOST_KEPT) std::vector<unsigned char>().swap(kept.bytes);
        kept.in_use = false;
    }
    HeaderBytes(const HeaderBytes&) = delete;
    HeaderBytes& operator=(const HeaderBytes&) = delete;
    std::vector<unsigned char>& get() { return *m_bytes; }

private:
    static constexpr size_t MOST_KEPT = 64 * 1024;
    struct Kept {
        std::vector<unsigned char> bytes;
        bool in_use = false;
    };
    static Kept& this_thread() {
        QD_ABC_TLS static thread_local Kept kept;
        return kept;
    }
    std::vector<unsigned char> m_own;
    std::vector<unsigned char>* m_bytes = &m_own;
};

// Parses a compound's property headers into headers (emptied first; their
// samplings are set when the archive keeps them).
template <class W>
void read_property_headers(const ArState& state, const std::vector<unsigned char>& bytes, size_t children, const W& what,
                           std::vector<ReadHeader>& headers) {
    headers.clear();
    headers.reserve(children);
    const auto describe_in = [&] { return "the property headers of " + describe(what); };
    Reader in(bytes.data(), bytes.size(), describe_in);
    while (!in.done()) {
        const uint32_t info = in.u32();
        const uint32_t type = info & TYPE_MASK;
        const uint32_t hint = (info >> SIZE_HINT_SHIFT) & 3;
        if (hint == 3) throw Exception(in.what() + ": bad field size");
        const uint8_t meta_index = uint8_t(info >> META_DATA_SHIFT);
        if (headers.size() >= children) throw Exception(in.what() + ": more headers than properties");
        // Parsed in place (the list holds room for every child).
        ReadHeader& h = headers.emplace_back();
        h.group_index = headers.size() - 1;
        if (type == 0) {
            h.header.m_name.assign(in.view(in.sized(hint)));
            h.header.m_type = kCompoundProperty;
            h.header.m_meta_data = state.read_meta(meta_index, in, hint, false);
        } else {
            uint32_t pod = (info >> POD_SHIFT) & 0xF;
            const uint8_t extent = uint8_t(info >> EXTENT_SHIFT);
            if (extent == 0) throw Exception(in.what() + ": a property of extent 0");
            h.num_samples = in.sized(hint);
            if (info & HAS_FIRST_LAST) {
                h.first = in.sized(hint);
                h.last = in.sized(hint);
            } else if (!(info & ZERO_FIRST_LAST) && h.num_samples > 0) {
                h.first = 1;
                h.last = h.num_samples - 1;
            }
            if (h.first > h.num_samples || h.last > h.num_samples || (h.last < h.first && h.last != 0) ||
                (h.first == 0) != (h.last == 0))
                throw Exception(in.what() + ": changed samples " + std::to_string(h.first) + "-" + std::to_string(h.last) +
                                " of " + std::to_string(h.num_samples));
            if (h.num_samples > 0 && h.last >= h.num_samples) throw Exception(in.what() + ": last changed sample past the samples");
            if (info & HAS_TIME_SAMPLING) h.sampling = in.sized(hint);
            if (h.sampling >= state.samplings.size())
                throw Exception(in.what() + ": time sampling " + std::to_string(h.sampling) + " of " +
                                std::to_string(state.samplings.size()));
            h.header.m_name.assign(in.view(in.sized(hint)));
            h.header.m_meta_data = state.read_meta(meta_index, in, hint, false);
            const PlainOldDataType p = pod < Util::kNumPlainOldDataTypes ? PlainOldDataType(pod) : Util::kUnknownPOD;
            h.header.m_type = type == 1 ? kScalarProperty : kArrayProperty;
            h.header.m_data_type = DataType(p, extent);
            h.header.m_scalar_like = type == 3;
            h.homogeneous = (info & HOMOGENEOUS) != 0;
        }
        if (h.header.getName().empty()) throw Exception(in.what() + ": a property without a name");
    }
    if (headers.size() != children) throw Exception(in.what() + ": " + std::to_string(headers.size()) +
                                                    " headers for " + std::to_string(children) + " properties");
}

// The list a compound's headers are parsed into before the archive keeps
// them, one per thread (emptied by each use); a rare large one is not kept.
class ParsedProperties {
public:
    ParsedProperties() : m_headers(this_thread()) {}
    ~ParsedProperties() {
        m_headers.clear();
        if (m_headers.capacity() > MOST_KEPT) std::vector<ReadHeader>().swap(m_headers);
    }
    ParsedProperties(const ParsedProperties&) = delete;
    ParsedProperties& operator=(const ParsedProperties&) = delete;
    std::vector<ReadHeader>& get() { return m_headers; }

private:
    static constexpr size_t MOST_KEPT = 1024;
    static std::vector<ReadHeader>& this_thread() {
        QD_ABC_TLS static thread_local std::vector<ReadHeader> headers;
        return headers;
    }
    std::vector<ReadHeader>& m_headers;
};

class SimpleReader {
protected:
    // header and owner lie in the archive state; owner is what holds the
    // property (an object's full name when owner_object).
    SimpleReader(ArState& state, const Ogawa::IGroup& parent, size_t index, const ReadHeader& header,
                 size_t per_sample, const std::string& owner, bool owner_object)
        : m_state(&state), m_read(header), m_owner(owner), m_owner_object(owner_object) {
        group_into(parent, index, m_group, describer());
        if (m_group.getNumChildren() < m_read.stored() * per_sample)
            throw Exception(what() + ": " + std::to_string(m_group.getNumChildren()) + " blocks for " +
                            std::to_string(m_read.stored()) + " stored samples");
    }
    // The key and the bytes after it of a stored sample's data block.
    std::vector<unsigned char> block(size_t child, ArraySampleKey* key) const {
        const std::vector<unsigned char> bytes = read_child(m_group, child, describer());
        if (bytes.size() < KEY_SIZE) throw Exception(what() + ": a sample of " + std::to_string(bytes.size()) + " bytes");
        if (key) {
            key->numBytes = bytes.size() - KEY_SIZE;
            key->origPOD = key->readPOD = m_read.header.getDataType().getPod();
            std::memcpy(key->digest.d, bytes.data(), KEY_SIZE);
        }
        return std::vector<unsigned char>(bytes.begin() + KEY_SIZE, bytes.end());
    }
    bool key_of(size_t child, ArraySampleKey& key) const {
        const Ogawa::IDataPtr data = child_data(m_group, child, describer());
        if (data->getSize() < KEY_SIZE) throw Exception(what() + ": a sample of " + std::to_string(data->getSize()) + " bytes");
        if (!data->read(KEY_SIZE, key.digest.d)) throw Exception("cannot read " + what());
        key.numBytes = data->getSize() - KEY_SIZE;
        key.origPOD = key.readPOD = m_read.header.getDataType().getPod();
        return true;
    }
    void check_samples() const {
        if (m_read.num_samples == 0) throw Exception(what() + " has no samples");
        if (m_read.header.getDataType().getPod() == Util::kUnknownPOD) throw Exception(what() + " has an unknown type");
    }

    ArState* m_state;
    Ogawa::IGroup m_group;
    // The text naming the property, made when an error needs it.
    std::string what() const {
        return "the property \"" + m_read.header.getName() + "\" of " +
               (m_owner_object ? "the object \"" + m_owner + "\"" : m_owner);
    }
    struct What {
        const SimpleReader* reader;
        std::string operator()() const { return reader->what(); }
    };
    What describer() const { return What{this}; }

    const ReadHeader& m_read;
    const std::string& m_owner;
    bool m_owner_object;
};

class SprImpl : public ScalarPropertyReader, SimpleReader {
public:
    SprImpl(ArState& state, const Ogawa::IGroup& parent, size_t index, const ReadHeader& header,
            const std::string& owner, bool owner_object)
        : SimpleReader(state, parent, index, header, 1, owner, owner_object) {}
    const PropertyHeader& getHeader() const override { return m_read.header; }
    size_t getNumSamples() const override { return m_read.num_samples; }
    bool isConstant() const override { return m_read.stored() <= 1; }
    void getSample(index_t index, void* into) override {
        check_samples();
        ++s_sample_reads;
        const DataType& type = m_read.header.getDataType();
        if (type.getPod() != Util::kStringPOD && type.getPod() != Util::kWstringPOD) {
            // Packed values go straight into place.
            const Ogawa::IDataPtr data = child_data(m_group, m_read.stored_index(index), describer());
            const uint64_t size = type.getNumBytes();
            if (data->getSize() != KEY_SIZE + size)
                throw Exception("a sample of " + std::to_string(data->getSize() < KEY_SIZE ? 0 : data->getSize() - KEY_SIZE) +
                                " bytes for 1 elements");
            if (!data->read(size, into, KEY_SIZE)) throw Exception("cannot read " + what());
            if (type.getPod() == Util::kBooleanPOD) normalize_booleans(into, size);
            return;
        }
        const std::vector<unsigned char> bytes = block(m_read.stored_index(index), nullptr);
        ArraySamplePtr sample = deserialize_sample(type, Dimensions(1), bytes.data(), bytes.size());
        if (type.getPod() == Util::kStringPOD) {
            for (size_t i = 0; i < type.getExtent(); ++i)
                static_cast<std::string*>(into)[i] = static_cast<const std::string*>(sample->getData())[i];
        } else if (type.getPod() == Util::kWstringPOD) {
            for (size_t i = 0; i < type.getExtent(); ++i)
                static_cast<std::wstring*>(into)[i] = static_cast<const std::wstring*>(sample->getData())[i];
        } else {
            std::memcpy(into, sample->getData(), bytes.size());
        }
    }
    bool getKey(index_t index, ArraySampleKey& key) override {
        check_samples();
        return key_of(m_read.stored_index(index), key);
    }
};

class AprImpl : public ArrayPropertyReader, SimpleReader {
public:
    AprImpl(ArState& state, const Ogawa::IGroup& parent, size_t index, const ReadHeader& header,
            const std::string& owner, bool owner_object)
        : SimpleReader(state, parent, index, header, 2, owner, owner_object) {}
    const PropertyHeader& getHeader() const override { return m_read.header; }
    size_t getNumSamples() const override { return m_read.num_samples; }
    bool isConstant() const override { return m_read.stored() <= 1; }
    bool isScalarLike() const override { return m_read.header.isScalarLike(); }
    void getSample(index_t index, ArraySamplePtr& sample) override {
        check_samples();
        ++s_sample_reads;
        const size_t stored = m_read.stored_index(index);
        const DataType& type = m_read.header.getDataType();
        if (type.getPod() != Util::kStringPOD && type.getPod() != Util::kWstringPOD) {
            // Packed values are read once, from the file into the sample.
            const Ogawa::IDataPtr data = child_data(m_group, 2 * stored, describer());
            if (data->getSize() < KEY_SIZE)
                throw Exception(what() + ": a sample of " + std::to_string(data->getSize()) + " bytes");
            const uint64_t size = data->getSize() - KEY_SIZE;
            const Dimensions dims = packed_dimensions(stored, size);
            // The dimensions match the bytes (packed_dimensions checks it).
            ArraySamplePtr read = sample_to_fill(type, dims, size);
            if (size > 0 && !data->read(size, read->getWritableData(), KEY_SIZE)) throw Exception("cannot read " + what());
            if (type.getPod() == Util::kBooleanPOD) normalize_booleans(read->getWritableData(), size_t(size));
            sample = std::move(read);
            return;
        }
        const std::vector<unsigned char> bytes = block(2 * stored, nullptr);
        const Dimensions dims = dimensions(stored, bytes);
        sample = deserialize_sample(type, dims, bytes.data(), bytes.size());
    }
    bool getSampleInto(index_t index, const Destination& destination) override {
        check_samples();
        const DataType& type = m_read.header.getDataType();
        if (type.getPod() == Util::kStringPOD || type.getPod() == Util::kWstringPOD) return false;
        ++s_sample_reads;
        // As getSample's packed read, the caller's memory in place of the
        // sample's: a large array is written once.
        const size_t stored = m_read.stored_index(index);
        const Ogawa::IDataPtr data = child_data(m_group, 2 * stored, describer());
        if (data->getSize() < KEY_SIZE)
            throw Exception(what() + ": a sample of " + std::to_string(data->getSize()) + " bytes");
        const uint64_t size = data->getSize() - KEY_SIZE;
        const Dimensions dims = packed_dimensions(stored, size);
        void* into = destination(dims, size_t(size));
        if (!into) return size == 0;
        if (size > 0 && !data->read(size, into, KEY_SIZE)) throw Exception("cannot read " + what());
        if (type.getPod() == Util::kBooleanPOD) normalize_booleans(into, size_t(size));
        return true;
    }
    bool getKey(index_t index, ArraySampleKey& key) override {
        check_samples();
        return key_of(2 * m_read.stored_index(index), key);
    }
    void getDimensions(index_t index, Dimensions& dims) override {
        check_samples();
        ++s_sample_reads;
        const size_t stored = m_read.stored_index(index);
        const std::vector<unsigned char> bytes = block(2 * stored, nullptr);
        dims = dimensions(stored, bytes);
    }

private:
    // The dimensions of packed values of size bytes (the sample's, after its
    // key).
    Dimensions packed_dimensions(size_t stored, uint64_t size) const {
        const std::vector<unsigned char> raw = read_child(m_group, 2 * stored + 1, describer());
        const DataType& type = m_read.header.getDataType();
        const size_t element = Util::PODNumBytes(type.getPod()) * type.getExtent();
        if (raw.empty()) {
            if (size % element) throw Exception(what() + ": " + std::to_string(size) + " bytes are no whole number of elements");
            return Dimensions(size / element);
        }
        return stored_dimensions(raw, element, size);
    }
    // The stored dimensions, or for one rank the count the bytes hold; the
    // count must match the bytes.
    Dimensions dimensions(size_t stored, const std::vector<unsigned char>& bytes) const {
        const DataType& type = m_read.header.getDataType();
        if (type.getPod() != Util::kStringPOD && type.getPod() != Util::kWstringPOD)
            return packed_dimensions(stored, bytes.size());
        const std::vector<unsigned char> raw = read_child(m_group, 2 * stored + 1, describer());
        const size_t element = Util::PODNumBytes(type.getPod()) * type.getExtent();
        if (raw.empty()) {
            uint64_t count = 0;
            if (type.getPod() == Util::kStringPOD || type.getPod() == Util::kWstringPOD) {
                const size_t unit = Util::PODNumBytes(type.getPod());
                for (size_t at = 0; at + unit <= bytes.size(); at += unit) {
                    bool zero = true;
                    for (size_t b = 0; b < unit; ++b) zero = zero && bytes[at + b] == 0;
                    count += zero;
                }
                if (count % type.getExtent()) throw Exception(what() + ": strings not a whole number of elements");
                count /= type.getExtent();
            } else {
                if (bytes.size() % element) throw Exception(what() + ": " + std::to_string(bytes.size()) +
                                                            " bytes are no whole number of elements");
                count = bytes.size() / element;
            }
            return Dimensions(count);
        }
        return stored_dimensions(raw, element, bytes.size());
    }
    // Dimensions as stored; for packed values they must match size bytes.
    Dimensions stored_dimensions(const std::vector<unsigned char>& raw, size_t element, uint64_t size) const {
        const DataType& type = m_read.header.getDataType();
        if (raw.size() % 8) throw Exception(what() + ": dimensions of " + std::to_string(raw.size()) + " bytes");
        Dimensions dims;
        dims.setRank(raw.size() / 8);
        Reader in(raw.data(), raw.size(), describer());
        for (size_t i = 0; i < dims.rank(); ++i) dims[i] = in.u64();
        // Products that overflow saturate, and no saturated count matches.
        const uint64_t points = dims.numPoints();
        if (type.getPod() != Util::kStringPOD && type.getPod() != Util::kWstringPOD &&
            (points > UINT64_MAX / std::max<size_t>(element, 1) || points * element != size))
            throw Exception(what() + ": dimensions of " + std::to_string(points) + " elements for " +
                            std::to_string(size) + " bytes");
        return dims;
    }
};

// Positions of a header list by name, the first of each name only: an
// open-addressed table of positions and hash tags, built in one pass (a
// sort of a large group's names was a thirtieth of reading it) and looked
// up in a probe or two.
class NameIndex {
public:
    // name(i) is the i-th name; duplicate(i) is told of every later one of
    // a name, in position order.
    template <class Name, class Duplicate>
    void build(size_t n, const Name& name, const Duplicate& duplicate) {
        m_count = n;
        if (n <= SMALL) {
            // A few names are searched in order: no index.
            for (size_t i = 1; i < n; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (name(j) == name(i)) {
                        duplicate(i);
                        break;
                    }
            return;
        }
        size_t slots = 16;
        while (slots < 2 * n) slots *= 2;
        m_slots.assign(slots, Slot{0, EMPTY});
        m_mask = slots - 1;
        for (size_t i = 0; i < n; ++i) {
            const std::string& key = name(i);
            const uint64_t h = hash(key);
            const uint32_t tag = uint32_t(h >> 32);
            for (size_t s = size_t(h) & m_mask;; s = (s + 1) & m_mask) {
                Slot& slot = m_slots[s];
                if (slot.at == EMPTY) {
                    slot = Slot{tag, uint32_t(i)};
                    break;
                }
                if (slot.tag == tag && name(slot.at) == key) {
                    duplicate(i);
                    break;
                }
            }
        }
    }
    // The position of the first of that name, or SIZE_MAX.
    template <class Name>
    size_t find(const std::string& key, const Name& name) const {
        if (m_count <= SMALL) {
            for (size_t i = 0; i < m_count; ++i)
                if (name(i) == key) return i;
            return SIZE_MAX;
        }
        const uint64_t h = hash(key);
        const uint32_t tag = uint32_t(h >> 32);
        for (size_t s = size_t(h) & m_mask;; s = (s + 1) & m_mask) {
            const Slot& slot = m_slots[s];
            if (slot.at == EMPTY) return SIZE_MAX;
            if (slot.tag == tag && name(slot.at) == key) return slot.at;
        }
    }

private:
    struct Slot {
        uint32_t tag;
        uint32_t at;
    };
    static constexpr uint32_t EMPTY = UINT32_MAX;
    // FNV-1a.
    static uint64_t hash(const std::string& text) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
        // The low bits pick the slot: fold the high ones in.
        return h ^ (h >> 29);
    }
    static constexpr size_t SMALL = 8;
    size_t m_count = 0;
    size_t m_mask = 0;
    std::vector<Slot> m_slots;
};

// Child readers made on first use and kept: each slot is filled once by
// the thread that claims it, while others asking for that slot wait, and
// published by its pointer, so no lookup takes a lock (a mutex taken and
// given back at each first making cost as much as its pointer's count did).
template <class T>
class Slots {
public:
    // A compound of a property or two (most) keeps its slots in place.
    void resize(size_t n) {
        m_more = n > INLINE_SLOTS ? std::make_unique<Slot<T>[]>(n) : nullptr;
        m_slots = m_more ? m_more.get() : m_inline;
    }
    template <class Make>
    T* get(size_t i, const Make& make) {
        return m_slots[i].get(make);
    }

private:
    // The reader lives in the archive's state: the slot only points to it.
    template <class U>
    struct Slot {
        template <class Make>
        U* get(const Make& make) {
            for (;;) {
                if (U* made = item.load(std::memory_order_acquire)) return made;
                uint8_t free = FREE;
                if (state.compare_exchange_strong(free, MAKING, std::memory_order_acquire)) break;
                // Another thread makes it: wait until it is made or its
                // making failed (then this one tries, and fails alike).
                state.wait(MAKING, std::memory_order_acquire);
            }
            U* made;
            try {
                made = make();
            } catch (...) {
                state.store(FREE, std::memory_order_release);
                state.notify_all();
                throw;
            }
            item.store(made, std::memory_order_release);
            state.store(MADE, std::memory_order_release);
            state.notify_all();
            return made;
        }
        static constexpr uint8_t FREE = 0, MAKING = 1, MADE = 2;
        std::atomic<U*> item{nullptr};
        std::atomic<uint8_t> state{FREE};
    };
    static constexpr size_t INLINE_SLOTS = 2;
    Slot<T> m_inline[INLINE_SLOTS];
    std::unique_ptr<Slot<T>[]> m_more;
    Slot<T>* m_slots = m_inline;

public:
    // One reader, kept in place.
    using One = Slot<T>;
};

// A compound's property headers as the archive's table keeps them: read
// the first time the compound's group is reached, from any parent, with
// each simple property's group count, so that a question about a property
// (its header, its samples) needs no reader of it. Made in the arena, as
// the readers; a compound whose reading fails keeps nothing.
struct PropertyTable {
    template <class W>
    PropertyTable(ArState& state, const Ogawa::IGroup& parent, size_t index, const W& what) {
        group_into(parent, index, group, what);
        const size_t n = group.getNumChildren();
        if (n == 0) return;  // an empty group holds no properties
        HeaderBytes block;
        read_child_into(group, n - 1, what, block.get());
        ParsedProperties parsed;
        read_property_headers(state, block.get(), n - 1, what, parsed.get());
        ++s_header_reads;
        for (ReadHeader& h : parsed.get()) {
            uint64_t count = 0;
            if (!h.header.isCompound() && group.getChildGroupCount(h.group_index, count)) h.group_children = count;
        }
        headers = state.keep_properties(parsed.get());
        names.build(headers.size(), [this](size_t i) -> const std::string& { return headers[i].header.getName(); },
                    [this](size_t i) { duplicates.push_back(i); });
    }
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;
    // The first property of that name, or SIZE_MAX.
    size_t find(const std::string& name) const {
        return names.find(name, [this](size_t i) -> const std::string& { return headers[i].header.getName(); });
    }

    Ogawa::IGroup group;
    HeaderRun<ReadHeader> headers;
    NameIndex names;
    std::vector<size_t> duplicates;  // later properties of a name met before
};

// The table of the compound that is child index of parent, read now when
// no reader of the archive read it before.
template <class W>
PropertyTable& table_of(ArState& state, const Ogawa::IGroup& parent, size_t index, const W& what) {
    // Not a group: the reading refuses it with the reason.
    if (!parent.isChildGroup(index)) return *make_reader<PropertyTable>(state, parent, index, what);
    const uint64_t pos = parent.getChildPos(index);
    const size_t depth = parent.getDepth() + 1;
    {
        std::lock_guard<std::mutex> lock(state.table_mutex);
        if (PropertyTable* found = state.find_table(pos, depth)) return *found;
    }
    // Read outside the lock; a thread that read it meanwhile wins.
    PropertyTable* made = make_reader<PropertyTable>(state, parent, index, what);
    std::lock_guard<std::mutex> lock(state.table_mutex);
    return *state.add_table(pos, depth, made);
}

// A state of the layer above, made in the arena behind the entry by which
// the archive's state ends it.
void* make_kept_state(ArState& state, const ObjectReader::KeptStateType& type, void* context) {
    struct Kept {
        MadeReader made;
        void (*destroy)(void*);
    };
    constexpr size_t AT = 32;  // the state's offset in its block
    static_assert(sizeof(Kept) <= AT && std::is_standard_layout_v<Kept>);
    unsigned char* block = static_cast<unsigned char*>(state.arena.allocate(AT + type.size));
    try {
        type.make(block + AT, context);
    } catch (...) {
        state.arena.release(block, AT + type.size);
        throw;
    }
    Kept* kept = std::construct_at(reinterpret_cast<Kept*>(block));
    kept->destroy = type.destroy;
    kept->made.destroy = [](MadeReader* m) { reinterpret_cast<Kept*>(m)->destroy(reinterpret_cast<unsigned char*>(m) + AT); };
    state.keep(&kept->made);
    return block + AT;
}

class CprImpl : public CompoundPropertyReader {
public:
    // header and table lie in the archive state. what_text names a nested
    // compound; an object's own compound is named by the object's full
    // name, which lies in the state (object_name), and the text is made
    // when needed.
    CprImpl(ArState& state, const PropertyTable& table, const PropertyHeader& header, std::string what_text,
            const std::string* object_name = nullptr)
        : m_state(&state), m_table(table), m_group(table.group), m_headers(table.headers), m_header(header),
          m_own_what(std::move(what_text)), m_what(object_name ? *object_name : m_own_what),
          m_object_top(object_name != nullptr) {
        m_children.resize(m_headers.size());
        for (const size_t i : m_table.duplicates)
            m_log += this->what() + ": a second property named \"" + m_headers[i].header.getName() + "\" is ignored\n";
    }
    const PropertyHeader& getHeader() const override { return m_header; }
    size_t getNumProperties() const override { return m_headers.size(); }
    const PropertyHeader* getPropertyHeader(size_t index) const override {
        return index < m_headers.size() ? &m_headers[index].header : nullptr;
    }
    const PropertyHeader* getPropertyHeader(const std::string& name) const override {
        const size_t i = find(name);
        return i == SIZE_MAX ? nullptr : &m_headers[i].header;
    }
    // child gives a reader of the kind asked for (or null): the casts need
    // no run-time check.
    ScalarPropertyReaderPtr getScalarProperty(const std::string& name) override {
        return m_state->counted(getKeptScalarProperty(name));
    }
    ArrayPropertyReaderPtr getArrayProperty(const std::string& name) override {
        return m_state->counted(getKeptArrayProperty(name));
    }
    CompoundPropertyReaderPtr getCompoundProperty(const std::string& name) override {
        return m_state->counted(getKeptCompoundProperty(name));
    }
    const std::string& getErrorLog() const override { return m_log; }
    bool keepsReaders() const override { return true; }
    ScalarPropertyReader* getKeptScalarProperty(const std::string& name) override {
        return static_cast<ScalarPropertyReader*>(child(name, kScalarProperty));
    }
    ArrayPropertyReader* getKeptArrayProperty(const std::string& name) override {
        return static_cast<ArrayPropertyReader*>(child(name, kArrayProperty));
    }
    CompoundPropertyReader* getKeptCompoundProperty(const std::string& name) override {
        return static_cast<CompoundPropertyReader*>(child(name, kCompoundProperty));
    }
    const PropertyHeader* getKeptSimpleHeader(const std::string& name, PropertyType type, size_t& samples) const override {
        const size_t i = find(name);
        if (i == SIZE_MAX || type == kCompoundProperty) return nullptr;
        const ReadHeader& h = m_headers[i];
        if (h.header.getPropertyType() != type || h.group_children == ReadHeader::NO_GROUP) return nullptr;
        // The check a reader makes of its group (SimpleReader).
        const uint64_t per_sample = type == kScalarProperty ? 1 : 2;
        if (h.group_children < uint64_t(h.stored()) * per_sample) return nullptr;
        samples = h.num_samples;
        return &h.header;
    }

private:
    std::string what() const { return m_object_top ? "the object \"" + m_what + "\"" : m_what; }
    size_t find(const std::string& name) const { return m_table.find(name); }
    // The kinds' readers are converted to their base here, where their
    // types are known: the callers convert back to the kind they asked for.
    BasePropertyReader* child(const std::string& name, PropertyType type) {
        const size_t i = find(name);
        if (i == SIZE_MAX || m_headers[i].header.getPropertyType() != type) return nullptr;
        return m_children.get(i, [&]() -> BasePropertyReader* {
            const ReadHeader& h = m_headers[i];
            if (type == kScalarProperty)
                return make_reader<SprImpl>(*m_state, m_group, h.group_index, h, m_what, m_object_top);
            if (type == kArrayProperty)
                return make_reader<AprImpl>(*m_state, m_group, h.group_index, h, m_what, m_object_top);
            std::string text = "the property \"" + name + "\" of " + this->what();
            const PropertyTable& table = table_of(*m_state, m_group, h.group_index, text);
            return make_reader<CprImpl>(*m_state, table, h.header, std::move(text));
        });
    }

    ArState* m_state;
    const PropertyTable& m_table;
    const Ogawa::IGroup& m_group;
    const HeaderRun<ReadHeader>& m_headers;
    const PropertyHeader& m_header;
    std::string m_own_what;
    const std::string& m_what;
    bool m_object_top;
    std::string m_log;
    Slots<BasePropertyReader> m_children;
};

class OrImpl : public ObjectReader {
public:
    // header lies in the archive state (a parent's list of child headers).
    // A group that cannot be read is named by group_what when given (the
    // archive's, for the top).
    OrImpl(ArState& state, const Ogawa::IGroup& parent, size_t index, const ObjectHeader& header,
           const std::string* group_what = nullptr)
        : m_state(&state), m_header(header) {
        const auto what = [this] { return "the object \"" + m_header.getFullName() + "\""; };
        if (group_what)
            group_into(parent, index, m_group, *group_what);
        else
            group_into(parent, index, m_group, what);
        const size_t n = m_group.getNumChildren();
        if (n < 2) throw Exception(what() + " lacks its properties or child headers");
        HeaderBytes block;
        const std::vector<unsigned char>& bytes = block.get();
        read_child_into(m_group, n - 1, what, block.get());
        if (bytes.size() < HASH_BYTES) throw Exception(what() + ": child headers without their hashes");
        std::memcpy(m_properties_hash.d, bytes.data() + bytes.size() - HASH_BYTES, 16);
        std::memcpy(m_children_hash.d, bytes.data() + bytes.size() - 16, 16);
        const auto describe_in = [&] { return "the child headers of " + what(); };
        Reader in(bytes.data(), bytes.size() - HASH_BYTES, describe_in);
        const std::string& full = m_header.getFullName();
        const size_t prefix = full == "/" ? 0 : full.size();
        std::vector<ObjectHeader> headers;
        headers.reserve(n - 2);
        while (!in.done()) {
            const std::string_view name = in.view(in.u32());
            const uint8_t meta_index = in.u8();
            MetaData meta = m_state->read_meta(meta_index, in, 2, true);
            if (name.empty() || name.find('/') != std::string_view::npos)
                throw Exception(in.what() + ": bad object name \"" + std::string(name.substr(0, 64)) + "\"");
            // The reader holds every full name for the archive's life: one
            // long name reused at every level would ask for gigabytes.
            if (prefix + 1 + name.size() > MAX_FULL_NAME)
                throw Exception(in.what() + ": a full name of " + std::to_string(prefix + 1 + name.size()) +
                                " bytes (more than " + std::to_string(MAX_FULL_NAME) + ")");
            // Made where it stays: no moves of its strings.
            ObjectHeader& h = headers.emplace_back();
            h.m_name.assign(name);
            h.m_full_name.reserve(prefix + 1 + name.size());
            h.m_full_name.append(full, 0, prefix).append(1, '/').append(name);
            h.m_meta_data = std::move(meta);
        }
        if (headers.size() != n - 2)
            throw Exception(in.what() + ": " + std::to_string(headers.size()) + " headers for " + std::to_string(n - 2) +
                            " children");
        m_headers = &m_state->retain(std::move(headers));
        m_names.build(m_headers->size(), [this](size_t i) -> const std::string& { return (*m_headers)[i].getName(); },
                      [&](size_t i) {
                          m_log += what() + ": a second child named \"" + (*m_headers)[i].getName() + "\" is ignored\n";
                      });
        m_children.resize(m_headers->size());
    }

    const ObjectHeader& getHeader() const override { return m_header; }
    size_t getNumChildren() const override { return m_headers->size(); }
    const ObjectHeader* getChildHeader(size_t index) const override {
        return index < m_headers->size() ? &(*m_headers)[index] : nullptr;
    }
    const ObjectHeader* getChildHeader(const std::string& name) const override {
        const size_t i = find(name);
        return i == SIZE_MAX ? nullptr : &(*m_headers)[i];
    }
    ObjectReaderPtr getChild(size_t index) override {
        if (index >= m_headers->size()) return nullptr;
        return m_state->counted(child(index));
    }
    ObjectReaderPtr getChild(const std::string& name) override {
        const size_t i = find(name);
        return i == SIZE_MAX ? nullptr : getChild(i);
    }
    CompoundPropertyReaderPtr getProperties() override { return m_state->counted(properties()); }
    bool keepsReaders() const override { return true; }
    ObjectReader* getKeptChild(size_t index) override { return index < m_headers->size() ? child(index) : nullptr; }
    ObjectReader* getKeptChild(const std::string& name) override {
        const size_t i = find(name);
        return i == SIZE_MAX ? nullptr : child(i);
    }
    CompoundPropertyReader* getKeptProperties() override { return properties(); }
    const PropertyHeader* getKeptPropertyHeader(const std::string& name) override {
        const PropertyTable& t = table();
        const size_t i = t.find(name);
        return i == SIZE_MAX ? nullptr : &t.headers[i].header;
    }
    void* getKeptState(const KeptStateType& type, void* context) override {
        return m_kept.get([&]() -> void* { return make_kept_state(*m_state, type, context); });
    }
    bool getPropertiesHash(Digest& digest) const override {
        digest = m_properties_hash;
        return true;
    }
    bool getChildrenHash(Digest& digest) const override {
        digest = m_children_hash;
        return true;
    }
    const std::string& getErrorLog() const override { return m_log; }

private:
    size_t find(const std::string& name) const {
        return m_names.find(name, [this](size_t i) -> const std::string& { return (*m_headers)[i].getName(); });
    }
    // Made on first use and kept (index within the list).
    ObjectReader* child(size_t index) {
        return m_children.get(index, [&]() -> ObjectReader* {
            return make_reader<OrImpl>(*m_state, m_group, index + 1, (*m_headers)[index]);
        });
    }
    // The table of the object's own compound (child 0 of its group).
    const PropertyTable& table() {
        return *m_table.get([&]() -> PropertyTable* {
            return &table_of(*m_state, m_group, 0, [this] { return "the object \"" + m_header.getFullName() + "\""; });
        });
    }
    CompoundPropertyReader* properties() {
        return m_properties.get([&]() -> CompoundPropertyReader* {
            return make_reader<CprImpl>(*m_state, table(), m_state->top_properties, std::string(), &m_header.getFullName());
        });
    }

    ArState* m_state;
    Ogawa::IGroup m_group;
    const ObjectHeader& m_header;
    const std::vector<ObjectHeader>* m_headers = nullptr;
    NameIndex m_names;
    std::string m_log;
    Digest m_properties_hash, m_children_hash;
    Slots<ObjectReader> m_children;
    Slots<CompoundPropertyReader>::One m_properties;
    Slots<PropertyTable>::One m_table;
    Slots<void>::One m_kept;
};

class ArImpl : public ArchiveReader {
public:
    explicit ArImpl(const std::string& fileName) : m_state(std::make_shared<ArState>()) {
        ArState& s = *m_state;
        s.name = fileName;
        s.archive = std::make_unique<Ogawa::IArchive>(fileName);
        if (!s.archive->isValid()) throw Exception("cannot read \"" + fileName + "\": " + s.archive->getErrorText());
        const Ogawa::IGroupPtr& root = s.archive->getGroup();
        const std::string what = "the archive \"" + fileName + "\"";
        if (root->getNumChildren() < 6) throw Exception(what + " has " + std::to_string(root->getNumChildren()) +
                                                        " parts of 6");
        const std::vector<unsigned char> version = read_child(*root, 0, what);
        if (version.size() != 4) throw Exception(what + ": a version of " + std::to_string(version.size()) + " bytes");
        s.version = int32_t(Reader(version.data(), 4, what).u32());
        const std::vector<unsigned char> meta = read_child(*root, 3, what);
        s.meta_data = s.meta(std::string(meta.begin(), meta.end()), what);
        read_samplings(read_child(*root, 4, what), what);
        read_meta_table(read_child(*root, 5, what), what);
        s.top_header = ObjectHeader("ABC", "/", s.meta_data);
        m_top = make_reader<OrImpl>(s, *root, 2, s.top_header, &what);
    }
    const std::string& getName() const override { return m_state->name; }
    const MetaData& getMetaData() const override { return m_state->meta_data; }
    ObjectReaderPtr getTop() override { return m_state->counted(m_top); }
    size_t getNumTimeSamplings() const override { return m_state->samplings.size(); }
    TimeSamplingPtr getTimeSampling(size_t index) const override {
        return index < m_state->samplings.size() ? m_state->samplings[index] : nullptr;
    }
    index_t getMaxNumSamplesForTimeSamplingIndex(size_t index) const override {
        return index < m_state->max_samples.size() ? m_state->max_samples[index] : -1;
    }
    int32_t getArchiveVersion() const override { return m_state->version; }

private:
    void read_samplings(const std::vector<unsigned char>& bytes, const std::string& what) {
        Reader in(bytes.data(), bytes.size(), "the time samplings of " + what);
        while (!in.done()) {
            const uint32_t max_samples = in.u32();
            const double per_cycle = in.f64();
            const uint32_t count = in.u32();
            in.need(size_t(count) * 8);
            std::vector<chrono_t> times(count);
            for (chrono_t& t : times) t = in.f64();
            TimeSamplingType type;
            if (per_cycle == TimeSamplingType::AcyclicTimePerCycle())
                type = TimeSamplingType(TimeSamplingType::kAcyclic);
            else if (count == 1)
                type = TimeSamplingType(per_cycle);
            else
                type = TimeSamplingType(count, per_cycle);
            if (!type.isAcyclic() && count == 0) throw Exception(in.what() + ": a sampling without times");
            m_state->samplings.push_back(std::make_shared<TimeSampling>(type, times));
            m_state->max_samples.push_back(max_samples);
        }
        if (m_state->samplings.empty()) {
            m_state->samplings.push_back(std::make_shared<TimeSampling>());
            m_state->max_samples.push_back(0);
        }
    }
    void read_meta_table(const std::vector<unsigned char>& bytes, const std::string& what) {
        Reader in(bytes.data(), bytes.size(), "the metadata table of " + what);
        m_state->meta_table.push_back("");
        while (!in.done()) {
            if (m_state->meta_table.size() > MAX_INDEXED_META_DATA)
                throw Exception(in.what() + ": more than " + std::to_string(MAX_INDEXED_META_DATA) + " entries");
            m_state->meta_table.push_back(in.text(in.u8()));
        }
        for (const std::string& text : m_state->meta_table) {
            m_state->meta_parsed.emplace_back();
            m_state->meta_valid.push_back(m_state->meta_parsed.back().deserialize(text));
        }
    }

    std::shared_ptr<ArState> m_state;
    ObjectReader* m_top = nullptr;  // in the state
};

}  // namespace

ArchiveWriterPtr WriteArchive::operator()(const std::string& fileName, const MetaData& metaData) const {
    return std::make_shared<AwImpl>(fileName, metaData);
}

ArchiveReaderPtr ReadArchive::operator()(const std::string& fileName) const {
    try {
        return std::make_shared<ArImpl>(fileName);
    } catch (const std::bad_alloc&) {
        throw Exception("out of memory reading \"" + fileName + "\"");
    }
}

ArchiveReaderPtr ReadArchive::operator()(const std::string& fileName, Util::ErrorHandler& handler) const {
    try {
        return (*this)(fileName);
    } catch (const std::exception& error) {
        handler(error, "reading \"" + fileName + "\"");
    }
    return nullptr;
}

uint64_t getSampleReadCount() { return s_sample_reads; }
uint64_t getPropertyHeaderReadCount() { return s_header_reads; }

}  // namespace AbcCoreOgawa
}  // namespace qd_abc
