/*
 * Holds the shared ground of the archive layer: sorted key/value metadata with copy-on-write
 * storage, the mapping between sample indices and times, and array samples with their byte form
 * and keys. Metadata reads go through a shared list, and a write first takes a private copy. The
 * time lookups are binary searches that rest on sample times never decreasing, which the checking
 * constructor enforces. Samples turn into bytes for hashing and storage, and stored bytes are
 * checked against the type and dimensions before a sample is built from them. Bad times, sizes or
 * bytes throw Util::Exception, while bad metadata is refused without a throw.
 */
#include "qd_abc/core_abstract.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "qd_abc/util_hash.h"

namespace qd_abc {
namespace AbcCoreAbstract {

// One empty list that lives as long as the program, so a reference to it never dangles and needs
// no allocation per object.
const MetaData::Pairs& MetaData::no_pairs() {
    static const Pairs none;
    return none;
}

// Every write must come through here before it takes an iterator: the list may be replaced by a
// copy, which would leave earlier iterators pointing into the old one.
MetaData::Pairs& MetaData::own() {
    // A count of one is this copy alone: no other can take a share of it
    // meanwhile without reading this object.
    if (!m_pairs)
        m_pairs = std::make_shared<Pairs>();
    else if (m_pairs.use_count() > 1)
        m_pairs = std::make_shared<Pairs>(*m_pairs);
    return *m_pairs;
}

// A missing key and a key stored with an empty value both give an empty string; find() tells them
// apart.
std::string MetaData::get(const std::string& key) const {
    const std::string* value = find(key);
    return value ? *value : std::string();
}

// Binary search, so the pairs must stay sorted by key. The pointer leads into the list itself and
// may not outlive the next change to this object.
const std::string* MetaData::find(std::string_view key) const {
    const Pairs& pairs = this->pairs();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const auto& pair, std::string_view k) { return pair.first < k; });
    return it != pairs.end() && it->first == key ? &it->second : nullptr;
}

void MetaData::set(const std::string& key, const std::string& value) {
    // A pair that would break the "key=value;key=value" text is dropped silently. A value may hold
    // "=", since reading splits at the first one, but not ";".
    if (key.empty() || key.find_first_of("=;") != std::string::npos || value.find(';') != std::string::npos) return;
    Pairs& pairs = own();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const auto& pair, const std::string& k) { return pair.first < k; });
    if (it != pairs.end() && it->first == key)
        it->second = value;
    else
        pairs.insert(it, {key, value});
}

// An empty value counts as absent and is replaced.
void MetaData::setUnique(const std::string& key, const std::string& value) {
    if (get(key).empty()) set(key, value);
}

// Entries already here win over those of other. Appending an object to itself also works: the
// extra share raises the use count, so a write would go to a fresh copy and leave the walked list
// alone.
void MetaData::appendOnlyUnique(const MetaData& other) {
    // Held here: a change to this may not touch what is walked.
    const std::shared_ptr<Pairs> walked = other.m_pairs;
    if (!walked) return;
    for (const auto& [key, value] : *walked) setUnique(key, value);
}

// Pairs come out in key order, so equal metadata gives equal text whatever the order of the set()
// calls.
std::string MetaData::serialize() const {
    std::string text;
    for (const auto& [key, value] : pairs()) {
        if (!text.empty()) text += ';';
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

// Replaces the old content. "a=1;;b=x=y" gives a as "1" and b as "x=y", the empty part being
// skipped; a repeated key keeps its last value. A part without "=" or with nothing before it fails
// the whole text and leaves the object empty.
bool MetaData::deserialize(const std::string& text) {
    m_pairs.reset();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const size_t equals = part.find('=');
        if (equals == std::string::npos || equals == 0) {
            m_pairs.reset();
            return false;
        }
        set(part.substr(0, equals), part.substr(equals + 1));
    }
    return true;
}

chrono_t TimeSamplingType::AcyclicTimePerCycle() { return std::numeric_limits<chrono_t>::max() / 32.0; }

// For a cyclic type, sample i falls at startTime + i * timePerCycle: start 1 and period 0.5 put
// sample 3 at 2.5.
TimeSampling::TimeSampling(chrono_t timePerCycle, chrono_t startTime)
    : m_type(timePerCycle), m_times{startTime} {}

TimeSampling::TimeSampling(const TimeSamplingType& type, const std::vector<chrono_t>& storedTimes)
    : m_type(type), m_times(storedTimes) {
    auto fail = [](const char* why) { throw Util::Exception(std::string("bad time sampling: ") + why); };
    // Must come first: comparisons with NaN are false, so the order check for acyclic times would
    // let one through.
    for (chrono_t t : m_times)
        if (!std::isfinite(t)) fail("a time is not finite");
    // Acyclic times may repeat but not go back, and the list may be empty.
    if (type.isAcyclic()) {
        for (size_t i = 1; i < m_times.size(); ++i)
            if (m_times[i] < m_times[i - 1]) fail("acyclic times decrease");
        return;
    }
    // Written as a negated test so that NaN fails too.
    if (!(type.getTimePerCycle() > 0.0) || !std::isfinite(type.getTimePerCycle())) fail("the time per cycle is not positive");
    if (m_times.size() != type.getNumSamplesPerCycle()) fail("the stored times do not match the samples per cycle");
    for (size_t i = 1; i < m_times.size(); ++i)
        if (!(m_times[i] > m_times[i - 1])) fail("the times of a cycle do not increase");
    // Keeps the last time of a cycle before the first of the next, so times increase across cycles
    // as well as within one.
    if (m_times.back() - m_times.front() >= type.getTimePerCycle()) fail("the times of a cycle span more than the cycle");
}

// With times 0 and 0.25 and a period of 1, index 5 is entry 5 % 2 = 1 of cycle 5 / 2 = 2, so 2.25.
// An acyclic index past the end holds the last time; with no stored times the index itself is the
// time.
chrono_t TimeSampling::getSampleTime(index_t index) const {
    if (m_times.empty()) return chrono_t(index);
    if (index < 0) index = 0;
    if (m_type.isAcyclic()) return m_times[std::min(size_t(index), m_times.size() - 1)];
    const index_t n = index_t(m_times.size());
    return m_times[size_t(index % n)] + chrono_t(index / n) * m_type.getTimePerCycle();
}

namespace {
// Times a rounding apart count as equal.
bool at_or_before(chrono_t sample, chrono_t time) {
    // The tolerance is absolute up to a time of 1 and relative beyond it, so 1e-7 at a time of
    // 100.
    return sample <= time + 1e-9 * std::max(1.0, std::fabs(time));
}
}  // namespace

std::pair<index_t, chrono_t> TimeSampling::getFloorIndex(chrono_t time, index_t numSamples) const {
    if (numSamples < 1) return {0, 0.0};
    // The largest index whose time is at or before time.
    index_t low = 0, high = numSamples - 1;
    // A time before the first sample clamps to index 0, so the returned time can be later than the
    // one asked for.
    if (!at_or_before(getSampleTime(0), time)) return {0, getSampleTime(0)};
    while (low < high) {
        // Rounds up: with low 0 and high 1, rounding down would give mid 0 and low = mid would
        // loop forever. Among equal times the last index wins.
        const index_t mid = low + (high - low + 1) / 2;
        if (at_or_before(getSampleTime(mid), time))
            low = mid;
        else
            high = mid - 1;
    }
    return {low, getSampleTime(low)};
}

std::pair<index_t, chrono_t> TimeSampling::getCeilIndex(chrono_t time, index_t numSamples) const {
    if (numSamples < 1) return {0, 0.0};
    // The smallest index whose time is at or after time.
    index_t low = 0, high = numSamples - 1;
    // A time after the last sample clamps to the last index.
    if (!at_or_before(time, getSampleTime(high))) return {high, getSampleTime(high)};
    while (low < high) {
        // Rounds down, the mirror of the floor search, because here high = mid has to shrink the
        // range. Among equal times the first index wins.
        const index_t mid = low + (high - low) / 2;
        if (at_or_before(time, getSampleTime(mid)))
            high = mid;
        else
            low = mid + 1;
    }
    return {low, getSampleTime(low)};
}

std::pair<index_t, chrono_t> TimeSampling::getNearIndex(chrono_t time, index_t numSamples) const {
    const auto floor = getFloorIndex(time, numSamples);
    const auto ceil = getCeilIndex(time, numSamples);
    // A tie goes to the earlier sample: with samples at 1 and 2, time 1.5 gives the one at 1.
    return std::fabs(ceil.second - time) < std::fabs(time - floor.second) ? ceil : floor;
}

namespace {

// Elements of a sample: points times extent; throws past what fits.
size_t element_count(const DataType& type, const Dimensions& dimensions) {
    const uint64_t points = dimensions.numPoints();
    const uint64_t extent = type.getExtent();
    const uint64_t bytes = std::max<uint64_t>(Util::PODNumBytes(type.getPod()), 1);
    // The order matters: the zero test guards the division, and the second test guards the product
    // in the third. The last bound also lets callers multiply the count by the element's byte size
    // without overflow.
    if (extent == 0 || points > std::numeric_limits<uint64_t>::max() / extent ||
        points * extent > std::numeric_limits<size_t>::max() / bytes / 8)
        throw Util::Exception("array sample too large");
    return size_t(points * extent);
}

}  // namespace

// m_data is a bare pointer into the vector that m_storage keeps alive. The elements start as empty
// strings or zero bytes.
ArraySamplePtr ArraySample::create(const DataType& dataType, const Dimensions& dimensions) {
    const size_t n = element_count(dataType, dimensions);
    auto sample = std::make_shared<ArraySample>();
    sample->m_data_type = dataType;
    sample->m_dimensions = dimensions;
    try {
        if (dataType.getPod() == Util::kStringPOD) {
            auto storage = std::make_shared<std::vector<std::string>>(n);
            sample->m_data = storage->data();
            sample->m_storage = storage;
        } else if (dataType.getPod() == Util::kWstringPOD) {
            auto storage = std::make_shared<std::vector<std::wstring>>(n);
            sample->m_data = storage->data();
            sample->m_storage = storage;
        } else {
            auto storage = std::make_shared<std::vector<unsigned char>>(n * Util::PODNumBytes(dataType.getPod()));
            sample->m_data = storage->data();
            sample->m_storage = storage;
        }
    } catch (const std::bad_alloc&) {
        throw Util::Exception("out of memory for an array sample of " + std::to_string(n) + " elements");
    }
    return sample;
}

// Strings are each closed by a zero byte, so "ab" and "" become 61 62 00 00 in hex. Wide
// characters take four bytes each, lowest first, with four zero bytes as the end. Other types are
// copied as they lie in memory.
std::vector<unsigned char> ArraySample::serialize() const {
    const size_t n = element_count(m_data_type, m_dimensions);
    std::vector<unsigned char> bytes;
    if (n == 0) return bytes;
    if (m_data_type.getPod() == Util::kStringPOD) {
        const std::string* strings = static_cast<const std::string*>(m_data);
        for (size_t i = 0; i < n; ++i) {
            bytes.insert(bytes.end(), strings[i].begin(), strings[i].end());
            bytes.push_back(0);
        }
    } else if (m_data_type.getPod() == Util::kWstringPOD) {
        const std::wstring* strings = static_cast<const std::wstring*>(m_data);
        for (size_t i = 0; i < n; ++i) {
            for (wchar_t c : strings[i]) {
                const uint32_t unit = uint32_t(c);
                for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(unit >> (8 * b)));
            }
            bytes.insert(bytes.end(), 4, 0);
        }
    } else {
        const unsigned char* p = static_cast<const unsigned char*>(m_data);
        bytes.assign(p, p + n * Util::PODNumBytes(m_data_type.getPod()));
    }
    return bytes;
}

// The extent and dimensions do not enter the key: six floats give the same key as three pairs or
// as two triples.
ArraySampleKey make_key(const DataType& dataType, const unsigned char* bytes, size_t size) {
    ArraySampleKey key;
    key.numBytes = size;
    key.origPOD = key.readPOD = dataType.getPod();
    uint64_t h[2];
    Util::murmur3_x64_128(bytes, size, 0, h);
    key.digest = Digest::from_words(h[0], h[1]);
    return key;
}

ArraySampleKey make_key(const DataType& dataType, const std::vector<unsigned char>& bytes) {
    return make_key(dataType, bytes.data(), bytes.size());
}

// Plain types are not copied: the result points into the sample, otherwise into storage. Both must
// therefore outlive the pointer, and storage must not change meanwhile.
const unsigned char* stored_bytes(const ArraySample& sample, std::vector<unsigned char>& storage, size_t& size) {
    const PlainOldDataType pod = sample.getDataType().getPod();
    if (pod == Util::kStringPOD || pod == Util::kWstringPOD || pod >= Util::kNumPlainOldDataTypes) {
        storage = sample.serialize();
        size = storage.size();
        return storage.data();
    }
    size = element_count(sample.getDataType(), sample.getDimensions()) * Util::PODNumBytes(pod);
    return size ? static_cast<const unsigned char*>(sample.getData()) : nullptr;
}

ArraySampleKey ArraySample::getKey() const { return make_key(m_data_type, serialize()); }

void normalize_booleans(void* values, size_t count) {
    unsigned char* bytes = static_cast<unsigned char*>(values);
    for (size_t i = 0; i < count; ++i) bytes[i] = bytes[i] != 0;
}

ArraySamplePtr deserialize_sample(const DataType& dataType, const Dimensions& dimensions, const unsigned char* bytes,
                                  size_t size) {
    const size_t n = element_count(dataType, dimensions);
    const PlainOldDataType pod = dataType.getPod();
    if (pod != Util::kStringPOD && pod != Util::kWstringPOD) {
        if (pod >= Util::kNumPlainOldDataTypes) throw Util::Exception("a sample of an unknown type");
        // Compared before allocating, so dimensions that disagree with the bytes cost no memory.
        if (size_t(n) * Util::PODNumBytes(pod) != size)
            throw Util::Exception("a sample of " + std::to_string(size) + " bytes for " + std::to_string(n) + " elements");
        ArraySamplePtr sample = ArraySample::create(dataType, dimensions);
        if (size) std::memcpy(sample->getWritableData(), bytes, size);
        // A stored byte such as 2 becomes 1, since reading a bool from any other value than 0 or 1
        // is undefined.
        if (pod == Util::kBooleanPOD) normalize_booleans(sample->getWritableData(), size);
        return sample;
    }
    const size_t unit = pod == Util::kStringPOD ? 1 : 4;
    if (size % unit != 0) throw Util::Exception("a wide-string sample of " + std::to_string(size) + " bytes");
    // Count the strings before allocating any.
    size_t count = 0;
    for (size_t at = 0; at < size; at += unit) {
        bool zero = true;
        for (size_t b = 0; b < unit; ++b) zero = zero && bytes[at + b] == 0;
        count += zero;
    }
    // Both tests are needed: "ab", zero, "c" has one zero and would pass for one string, but its
    // last unit is not zero. Together they ensure that the scans below, which look for a zero
    // without checking size, stop inside the buffer.
    if (count != n || (size > 0 && [&] {
            for (size_t b = 0; b < unit; ++b)
                if (bytes[size - unit + b] != 0) return true;
            return false;
        }()))
        throw Util::Exception("a string sample whose strings do not end with their zero");
    ArraySamplePtr sample = ArraySample::create(dataType, dimensions);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        if (pod == Util::kStringPOD) {
            std::string& s = static_cast<std::string*>(sample->getWritableData())[i];
            const size_t length = std::strlen(reinterpret_cast<const char*>(bytes + at));
            s.assign(reinterpret_cast<const char*>(bytes + at), length);
            at += length + 1;
        } else {
            std::wstring& s = static_cast<std::wstring*>(sample->getWritableData())[i];
            for (;; at += 4) {
                const uint32_t c = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                   uint32_t(bytes[at + 3]) << 24;
                if (c == 0) break;
                s.push_back(wchar_t(c));
            }
            // Steps over the terminator to the start of the next string.
            at += 4;
        }
    }
    return sample;
}

}  // namespace AbcCoreAbstract
}  // namespace qd_abc
