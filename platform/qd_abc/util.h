#pragma once
// Plain data types, dimensions, digests, sample keys, exceptions and the
// error handler that archive objects carry.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace qd_abc {
namespace Util {

enum PlainOldDataType : uint8_t {
    kBooleanPOD,
    kUint8POD,
    kInt8POD,
    kUint16POD,
    kInt16POD,
    kUint32POD,
    kInt32POD,
    kUint64POD,
    kInt64POD,
    kFloat16POD,
    kFloat32POD,
    kFloat64POD,
    kStringPOD,
    kWstringPOD,
    kNumPlainOldDataTypes,
    kUnknownPOD = 127
};

// Bytes of one stored element: strings count their characters (one byte
// each), wide strings 4-byte units; unknown types 0.
size_t PODNumBytes(PlainOldDataType pod);
// "bool_t", "uint8_t", ..., "float64_t", "string", "wstring", "UNKNOWN".
const char* PODName(PlainOldDataType pod);
// The type named so, or kUnknownPOD.
PlainOldDataType PODFromName(const std::string& name);

// A POD and how many of it make one element (1-255).
class DataType {
public:
    DataType() = default;
    explicit DataType(PlainOldDataType pod, uint8_t extent = 1) : m_pod(pod), m_extent(extent) {}
    PlainOldDataType getPod() const { return m_pod; }
    uint8_t getExtent() const { return m_extent; }
    void setPod(PlainOldDataType pod) { m_pod = pod; }
    void setExtent(uint8_t extent) { m_extent = extent; }
    size_t getNumBytes() const { return PODNumBytes(m_pod) * m_extent; }
    friend bool operator==(const DataType& a, const DataType& b) { return a.m_pod == b.m_pod && a.m_extent == b.m_extent; }
    friend bool operator!=(const DataType& a, const DataType& b) { return !(a == b); }
    friend bool operator<(const DataType& a, const DataType& b) {
        return a.m_pod != b.m_pod ? a.m_pod < b.m_pod : a.m_extent < b.m_extent;
    }

private:
    PlainOldDataType m_pod = kUnknownPOD;
    uint8_t m_extent = 0;
};

// The extents of an array sample, slowest first; rank 0 is a scalar.
class Dimensions {
public:
    Dimensions() = default;
    explicit Dimensions(uint64_t count) : m_extents{count} {}
    size_t rank() const { return m_extents.size(); }
    void setRank(size_t rank) { m_extents.resize(rank, 0); }
    uint64_t& operator[](size_t i) { return m_extents[i]; }
    const uint64_t& operator[](size_t i) const { return m_extents[i]; }
    // The product of the extents, saturated at 2^64 - 1; 0 for rank 0.
    uint64_t numPoints() const;
    friend bool operator==(const Dimensions& a, const Dimensions& b) { return a.m_extents == b.m_extents; }
    friend bool operator!=(const Dimensions& a, const Dimensions& b) { return !(a == b); }

private:
    std::vector<uint64_t> m_extents;
};

// 16 bytes of hash.
struct Digest {
    uint8_t d[16] = {};

    // Words in little-endian byte order (d[0] is the low byte of words[0]).
    static Digest from_words(uint64_t low, uint64_t high);
    uint64_t word(size_t i) const;
    // 32 lower-case hex digits, d[0] first.
    std::string str() const;
    friend bool operator==(const Digest& a, const Digest& b);
    friend bool operator!=(const Digest& a, const Digest& b) { return !(a == b); }
    friend bool operator<(const Digest& a, const Digest& b);
};

// Identifies an array sample: its size, its stored and read types and the
// digest of its bytes.
struct ArraySampleKey {
    uint64_t numBytes = 0;
    PlainOldDataType origPOD = kUnknownPOD;
    PlainOldDataType readPOD = kUnknownPOD;
    Digest digest;

    friend bool operator==(const ArraySampleKey& a, const ArraySampleKey& b) {
        return a.numBytes == b.numBytes && a.origPOD == b.origPOD && a.readPOD == b.readPOD && a.digest == b.digest;
    }
    friend bool operator!=(const ArraySampleKey& a, const ArraySampleKey& b) { return !(a == b); }
    friend bool operator<(const ArraySampleKey& a, const ArraySampleKey& b);
};

class Exception : public std::exception {
public:
    explicit Exception(std::string what) : m_what(std::move(what)) {}
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// What an archive object does on an error: throw it, or keep it in its
// error log (and, noisily, also print it to standard error).
class ErrorHandler {
public:
    enum Policy { kThrowPolicy, kNoisyNoopPolicy, kQuietNoopPolicy };

    ErrorHandler() = default;
    explicit ErrorHandler(Policy policy) : m_policy(policy) {}

    Policy getPolicy() const { return m_policy; }
    void setPolicy(Policy policy) { m_policy = policy; }
    const std::string& getErrorLog() const { return m_error_log; }
    bool valid() const { return m_error_log.empty(); }
    void clear() { m_error_log.clear(); }

    // With kThrowPolicy these rethrow (as Exception); otherwise they append
    // "<context>\nERROR: EXCEPTION:\n<what>\n" (or "ERROR: UNKNOWN EXCEPTION")
    // to the log.
    void operator()(const std::exception& error, const std::string& context = "");
    void operator()(const std::string& message, const std::string& context = "");
    void handle_unknown(const std::string& context = "");

private:
    void record(const std::string& text);

    Policy m_policy = kThrowPolicy;
    std::string m_error_log;
};

}  // namespace Util
}  // namespace qd_abc
