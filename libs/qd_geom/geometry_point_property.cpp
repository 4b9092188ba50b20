/*
 * Stores the values of a point property as one record per time sample and hands out the values of
 * the point that a fragment names. Evaluation goes through static callbacks chosen by stored type
 * and by whether an index list exists, so every change of m_value_type or m_indices has to end in
 * init_callbacks(). Records are owned by the slots of m_values, and copying duplicates them. The
 * serial form is written and read in one fixed order, with lengths ahead of the name, the sampling
 * and each record, and a successful read finishes by computing the hash.
 */
#include "qd_geom/geometry_point_property.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_serial_log.h"
#include "qd_math/ruzuz_half_float.h"

#include <cmath>
#include <cstring>
#include <limits>

CORE_IMPLEMENT_CLASS(GeometryPointProperty, GeometryProperty)

namespace {

// Gives half floats a type of their own, so that convert() can tell them from uint16_t integers of
// the same size.
struct Half16 {
    uint16_t bits;
};

// Half floats are widened to float first and then converted again, so an integer output from them
// also takes the saturating branch. In range, the fraction is cut towards zero: 2.9 gives 2 and
// -2.9 gives -2.
template <class Out, class Stored>
Out convert(const Stored& v)
{
    if constexpr (std::is_same_v<Stored, Half16>) {
        return convert<Out>(RUzuzHalfFloatConverter::convert_half_to_float(v.bits));
    } else if constexpr (std::is_floating_point_v<Stored> && std::is_same_v<Out, long long>) {
        // Saturate outside the 64-bit range; NaN gives 0.
        const double d = double(v);
        if (std::isnan(d)) return 0;
        // The bound is 2^63, which a double holds exactly but long long cannot, hence >= here. The
        // lower bound -2^63 fits in long long, so the next test is a strict <.
        if (d >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
        if (d < -9223372036854775808.0) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    } else {
        return static_cast<Out>(v);
    }
}

RUzuzTimeSampling default_sampling() { return RUzuzTimeSampling(0.0); }

} // namespace

// Returns how many values were delivered, 0 when there is nothing for the point. The cast to
// GeometryPointProperty is unchecked, so these functions may only be installed on objects of this
// class. The sample is taken from its slot as it stands; nothing is loaded here.
template <class Stored, class Out, bool Indexed>
unsigned int GeometryPointProperty::evaluate_values(const GeometryProperty& property, const CtxEval&,
                                                    const GeometryFragment& fragment, const unsigned int& sample,
                                                    Out* values, Out* du, Out* dv, Out* dw,
                                                    const unsigned int& max_count)
{
    const GeometryPointProperty& self = static_cast<const GeometryPointProperty&>(property);
    if (sample >= self.m_values.size()) return 0;
    const ResourceProperty* r = self.m_values[sample].get();
    if (!r) return 0;
    unsigned int item = 0;
    if constexpr (Indexed) {
        if (self.m_indices.get_count() != 1) {
            // The index list comes from outside data: a point beyond it has no item.
            const unsigned int& vertex = fragment.get_vertex_id();
            if (vertex >= self.m_indices.get_count()) return 0;
            item = self.m_indices[vertex];
        }
    } else {
        // A record with a single item is constant and serves every point; otherwise the vertex id
        // is the item number.
        if (r->get_item_count() != 1) item = fragment.get_vertex_id();
    }
    // Covers both ways of choosing an item: an index value or a vertex id past the last item
    // yields no values.
    if (item >= r->get_item_count()) return 0;
    const unsigned int count = r->get_item_value_count(item);
    // With 4 stored values and room for 3, n is 3; with room for 8 it is 4, and the caller's last
    // 4 entries stay untouched.
    const unsigned int n = max_count < count ? max_count : count;
    if (values) {
        const unsigned char* in = static_cast<const unsigned char*>(r->get_item_values(item));
        for (unsigned int i = 0; i < n; ++i) {
            Stored v;
            // Copying the bytes avoids relying on the alignment of the record's data for Stored.
            std::memcpy(&v, in + size_t(i) * sizeof(Stored), sizeof(Stored));
            values[i] = convert<Out>(v);
        }
    }
    // Values do not vary around a point, so each requested derivative is zero, for the same n
    // entries as the values.
    for (Out* d : {du, dv, dw})
        if (d)
            for (unsigned int i = 0; i < n; ++i) d[i] = Out(0);
    return n;
}

// Installs an integer and a double evaluator for the current m_value_type. The stored C++ type
// must match the record's element size, because evaluate_values() steps through the bytes by
// sizeof(Stored).
template <bool I>
void GeometryPointProperty::install_callbacks()
{
    typedef long long L;
    typedef double D;
    switch (static_cast<int>(m_value_type)) {
    // CHAR is read as signed: the byte 0xFF evaluates to -1, where UINT_8 gives 255.
    case ResourceProperty::INT_8:
    case ResourceProperty::CHAR:
        set_evaluate_callbacks(&evaluate_values<int8_t, L, I>, &evaluate_values<int8_t, D, I>);
        break;
    case ResourceProperty::UINT_8:
        set_evaluate_callbacks(&evaluate_values<uint8_t, L, I>, &evaluate_values<uint8_t, D, I>);
        break;
    case ResourceProperty::INT_16:
        set_evaluate_callbacks(&evaluate_values<int16_t, L, I>, &evaluate_values<int16_t, D, I>);
        break;
    case ResourceProperty::UINT_16:
    case ResourceProperty::WCHAR:
        set_evaluate_callbacks(&evaluate_values<uint16_t, L, I>, &evaluate_values<uint16_t, D, I>);
        break;
    case ResourceProperty::INT_32:
        set_evaluate_callbacks(&evaluate_values<int32_t, L, I>, &evaluate_values<int32_t, D, I>);
        break;
    case ResourceProperty::UINT_32:
        set_evaluate_callbacks(&evaluate_values<uint32_t, L, I>, &evaluate_values<uint32_t, D, I>);
        break;
    case ResourceProperty::INT_64:
        set_evaluate_callbacks(&evaluate_values<int64_t, L, I>, &evaluate_values<int64_t, D, I>);
        break;
    // A stored 2^64 - 1 therefore comes out as -1 in the integer output, but as about 1.8e19 in
    // the double output.
    case ResourceProperty::UINT_64:  // the integer output is the same bit copy
        set_evaluate_callbacks(&evaluate_values<int64_t, L, I>, &evaluate_values<uint64_t, D, I>);
        break;
    case ResourceProperty::FLOAT_16:
        set_evaluate_callbacks(&evaluate_values<Half16, L, I>, &evaluate_values<Half16, D, I>);
        break;
    case ResourceProperty::FLOAT_32:
        set_evaluate_callbacks(&evaluate_values<float, L, I>, &evaluate_values<float, D, I>);
        break;
    case ResourceProperty::FLOAT_64:
        set_evaluate_callbacks(&evaluate_values<double, L, I>, &evaluate_values<double, D, I>);
        break;
    // Types without a case, such as NO_TYPE, get no evaluators.
    default:
        set_evaluate_callbacks(nullptr, nullptr);
        break;
    }
}

// Indexing is a template argument rather than a test per evaluation, so a callback installed
// earlier does not notice when the list appears or goes away.
void GeometryPointProperty::init_callbacks()
{
    if (m_indices.is_empty()) install_callbacks<false>();
    else install_callbacks<true>();
}

GeometryPointProperty::GeometryPointProperty()
    : GeometryPointProperty(CoreString(), default_sampling(), NO_TYPE, 0, 0, 0)
{
}

// Creates one null slot per time sample. index_count only reaches the base class: m_indices is
// still empty, so the unindexed evaluators are installed until init_indices() is called.
GeometryPointProperty::GeometryPointProperty(const CoreString& name, const RUzuzTimeSampling& time_sampling,
                                             const ResourceProperty::Type& value_type,
                                             const unsigned int& value_count, const unsigned int& value_extent,
                                             const unsigned int& index_count)
    : GeometryProperty(name, time_sampling, value_type, value_count, value_extent, index_count),
      m_values(time_sampling.get_sample_count())
{
    init_callbacks();
}

GeometryPointProperty::GeometryPointProperty(const GeometryPointProperty& other) : GeometryProperty(other)
{
    copy_from(other);
}

GeometryPointProperty& GeometryPointProperty::operator=(const GeometryPointProperty& other)
{
    // copy_from() clears this object's records before reading the other's, so self-assignment
    // would lose them.
    if (this != &other) {
        GeometryProperty::operator=(other);
        copy_from(other);
    }
    return *this;
}

void GeometryPointProperty::copy_from(const GeometryPointProperty& other)
{
    // The base part has loaded the other's samples.
    m_values.clear();
    // Null slots of the source stay null, which keeps slot numbers equal to sample numbers.
    m_values.resize(other.m_values.size());
    for (size_t s = 0; s < other.m_values.size(); ++s)
        if (other.m_values[s]) m_values[s].reset(other.m_values[s]->get_copy());
    m_hash_key = other.m_hash_key;
    m_indices = other.m_indices;
    init_callbacks();
}

GeometryPointProperty::~GeometryPointProperty() = default;

// Removes the slots themselves, not just their records; until m_values is resized, init() returns
// false for every sample.
void GeometryPointProperty::clear_values() { m_values.clear(); }

// Counts the records currently held and loads none.
unsigned long long GeometryPointProperty::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    for (const std::unique_ptr<ResourceProperty>& r : m_values)
        if (r) size += r->get_memory_size();
    size += 4ull * m_indices.get_count();
    if (m_indices.get_capacity() != 0) size += 12;
    return size;
}

// Returning true means the slot owns values and its former record is deleted. A null pointer is
// accepted and empties the slot. The hash key is left as it was.
bool GeometryPointProperty::init(const unsigned int& sample, ResourceProperty* values)
{
    if (sample >= m_values.size()) return false;
    if (values && values->get_value_type() != m_value_type) return false;
    m_values[sample].reset(values);
    return true;
}

// The record stays owned by the property, so the pointer lasts only until the slot is replaced or
// cleared.
const ResourceProperty* GeometryPointProperty::get_values_property(const unsigned int& sample) const
{
    if (sample >= m_values.size()) return nullptr;
    load_data(sample);
    return m_values[sample].get();
}

// An empty list is the same as no indices: init_callbacks() then picks the unindexed evaluators.
void GeometryPointProperty::init_indices(const CoreBasicArray<unsigned int>& indices)
{
    m_indices.copy_from(indices);
    m_index_count = m_indices.get_count();
    init_callbacks();
}

void GeometryPointProperty::remove_indices()
{
    m_indices.clear();
    m_index_count = 0;
    init_callbacks();
}

void GeometryPointProperty::compute_hash_key()
{
    // Each part is hashed into a fixed place: name, times, indices, then one per sample. Two
    // samples make 5 keys, so the last step hashes 80 bytes. A missing part keeps its place, so a
    // record in sample 1 is not mistaken for one in sample 0.
    std::vector<Core128BitHashKey> keys(m_values.size() + 3);
    const CoreString& name = get_name();
    if (!name.is_empty()) CoreHash::generate_murmur3(name.get_data(), name.get_length(), keys[0], 0);
    const CoreBasicArray<double>& times = get_time_sampling().get_samples();
    if (!times.is_empty()) CoreHash::generate_murmur3(times.get_data(), 8ull * times.get_count(), keys[1], 0);
    if (!m_indices.is_empty())
        CoreHash::generate_murmur3(m_indices.get_data(), 4ull * m_indices.get_count(), keys[2], 0);
    for (size_t s = 0; s < m_values.size(); ++s) {
        const ResourceProperty* r = m_values[s].get();
        if (!r) continue;
        // The cast makes the product 64 bits wide before multiplying.
        const unsigned long long bytes = (unsigned long long)r->get_value_count() * r->get_value_size();
        CoreHash::generate_murmur3(r->get_values(), bytes, keys[3 + s], 0);
    }
    CoreHash::generate_murmur3(keys.data(), 16ull * keys.size(), m_hash_key, 0);
}

GeometryPointProperty* GeometryPointProperty::get_copy() const
{
    auto copy = std::make_unique<GeometryPointProperty>(get_name(), get_time_sampling(), get_value_type(),
                                                        get_value_count(), get_value_extent(), 0);
    for (unsigned int s = 0; s < m_values.size(); ++s) {
        // Loading comes first because the copy receives only what is in the slot.
        load_data(s);
        if (!m_values[s]) continue;
        std::unique_ptr<ResourceProperty> values(m_values[s]->get_copy());
        // The local pointer keeps the record until init() has accepted it. On refusal the record
        // and the partly filled copy are both freed; on success release() prevents a second
        // delete.
        if (!copy->init(s, values.get())) return nullptr;
        values.release();
    }
    copy->m_hash_key = m_hash_key;
    copy->m_indices = m_indices;
    copy->m_index_count = copy->m_indices.get_count();
    copy->init_callbacks();
    return copy.release();
}

unsigned long long GeometryPointProperty::get_serial_size() const
{
    // 24 is the version (4), the two lengths of name and sampling (8 + 8) and the value type (4).
    // Two empty samples and 3 indices add 16 + 16. This sum has to follow every change in
    // serialize().
    unsigned long long size = 24 + get_name().get_serial_size() + get_time_sampling().get_serial_size();
    for (const std::unique_ptr<ResourceProperty>& r : m_values) size += 8 + (r ? r->get_serial_size() : 0);
    if (!m_indices.is_empty()) size += 4 + 4ull * m_indices.get_count();
    return size;
}

bool GeometryPointProperty::serialize(CoreSerial& serial) const
{
    const CoreString& name = get_name();
    const RUzuzTimeSampling& sampling = get_time_sampling();
    bool ok = serial.write(int32_t(1));
    if (ok) {
        const unsigned long long a = name.get_serial_size();
        ok = serial.write(uint64_t(a));
        if (ok) {
            CoreSerial sub = serial.sub(a);
            // The window must have exactly the announced length; a buffer that is too short fails
            // here.
            ok = sub.get_size() == a && name.serialize(sub);
        }
    }
    if (ok) {
        const unsigned long long b = sampling.get_serial_size();
        ok = serial.write(uint64_t(b));
        if (ok) {
            CoreSerial sub = serial.sub(b);
            ok = sub.get_size() == b && sampling.serialize(sub);
        }
    }
    if (ok) ok = serial.write(int32_t(m_value_type));
    for (size_t s = 0; ok && s < m_values.size(); ++s) {
        const ResourceProperty* r = m_values[s].get();
        // Length 0 stands for a null slot, and the reader leaves that slot null.
        const unsigned long long c = r ? r->get_serial_size() : 0;
        ok = serial.write(uint64_t(c));
        if (ok && r) {
            CoreSerial sub = serial.sub(c);
            ok = sub.get_size() == c && r->serialize(sub);
        }
    }
    // No flag marks the index list. The reader takes any bytes after the samples as one, so the
    // buffer should be exactly get_serial_size() long.
    if (ok && !m_indices.is_empty()) {
        const unsigned int k = m_indices.get_count();
        ok = serial.get_remaining() >= 4 + 4ull * k && serial.write(uint32_t(k)) &&
             serial.write(m_indices.get_data(), k) == k;
    }
    if (!ok) {
        geometry_log_serial_size("GeometryPointProperty.serialize", false, serial);
        return false;
    }
    if (!serial.is_at_end()) geometry_log_serial_size("GeometryPointProperty.serialize", true, serial);
    return true;
}

// Old contents are dropped before anything is validated, so a failed read does not restore them.
// Once ok is false the later reads are skipped.
bool GeometryPointProperty::deserialize(CoreSerial& serial)
{
    int32_t version = 0;
    bool ok = serial.read(version) && version == 1;
    clear_values();
    m_indices.clear();
    CoreString name;
    uint64_t length = 0;
    if (ok) ok = serial.read(length);
    if (ok) {
        CoreSerial sub = serial.sub(length);
        ok = sub.get_size() == length && name.deserialize(sub);
        if (!ok) name = CoreString();
    }
    set_name(name);
    RUzuzTimeSampling sampling;
    if (ok) ok = serial.read(length);
    if (ok) {
        CoreSerial sub = serial.sub(length);
        ok = sub.get_size() == length && sampling.deserialize(sub);
    }
    int32_t type = int32_t(NO_TYPE);
    if (ok) ok = serial.read(type);
    m_value_type = static_cast<ResourceProperty::Type>(type);
    // The number of records is not stored; it follows from the sampling just read.
    if (ok) m_values.resize(sampling.get_sample_count());
    for (size_t s = 0; ok && s < m_values.size(); ++s) {
        ok = serial.read(length);
        // A failed read also passes through this continue, and the loop condition then ends the
        // loop.
        if (!ok || length == 0) continue;
        CoreSerial sub = serial.sub(length);
        auto r = std::make_unique<ResourceProperty>();
        // A record of another type than the property's would be read as that type.
        ok = sub.get_size() == length && r->deserialize(sub) && r->get_value_type() == m_value_type;
        if (ok) {
            // Each record overwrites these, so they describe the last one read. An extent of 0
            // means that items differ in their number of values.
            m_value_count = r->get_item_count();
            m_value_extent = r->is_homogeneous() ? r->get_values_per_item() : 0;
            m_index_count = 0;
        }
        m_values[s] = std::move(r);
    }
    if (!serial.is_at_end()) {
        uint32_t k = 0;
        ok = ok && serial.read(k);
        if (ok) {
            m_index_count = k;
            // The size is checked before set_count(), so a damaged count cannot cause a huge
            // allocation: k = 1000 needs 4000 bytes left. A count of 0 is rejected, since an
            // unindexed property writes no list.
            ok = k != 0 && serial.get_remaining() >= 4ull * k;
        }
        if (ok) {
            m_indices.set_count(k);
            serial.read(m_indices.get_data(), k);
        }
    }
    if (ok) {
        if (!serial.is_at_end()) geometry_log_serial_size("GeometryPointProperty.deserialize", true, serial);
        // Has to precede compute_hash_key(), which hashes the times of the property's own
        // sampling.
        set_time_sampling(sampling);
        compute_hash_key();
    } else {
        geometry_log_serial_size("GeometryPointProperty.deserialize", false, serial);
        clear_values();
        m_indices.clear();
        m_index_count = 0;
        m_value_count = 0;
        m_value_extent = 0;
    }
    // Needed after failure too, since the type and the index list may have changed either way.
    init_callbacks();
    return ok;
}
