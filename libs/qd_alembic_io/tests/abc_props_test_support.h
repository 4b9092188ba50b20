/*
 * Carries test values as doubles in both directions, so one table of numbers can serve every
 * numeric type. On the way in, encode packs doubles into the bytes of a stored type, and
 * write_scalar and write_array hand those bytes to the archive library as samples. On the way out,
 * value_at reads an element of a ResourceProperty by its reported type. AbcPropsTest ties this
 * together: open writes the archive, gets it through the cache and keeps the handle until
 * TearDown. Text properties bypass encode and are written from their strings directly.
 */
#pragma once
// Support of the property value, variable and key tests: properties of
// any stored type written from doubles on an object "/o" (or others), and
// values read back from a ResourceProperty as doubles.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_resources/resource_property.h"

namespace abc_props_test {

using namespace abc_io_test;

// One stored type: its POD and the value type discovery reports.
struct StoredType {
    const char* name;
    Util::PlainOldDataType pod;
    ResourceProperty::Type type;
    // Tells a test whether negative values may be written; the floating point types count as
    // signed too.
    bool is_signed;
    bool is_integer;
};

// The table a test loops over to cover all integer and floating point types; booleans and strings
// are left out, as they need expectations of their own.
inline const std::vector<StoredType>& numeric_types()
{
    static const std::vector<StoredType> types = {
        {"INT_8", Util::kInt8POD, ResourceProperty::INT_8, true, true},
        {"UINT_8", Util::kUint8POD, ResourceProperty::UINT_8, false, true},
        {"INT_16", Util::kInt16POD, ResourceProperty::INT_16, true, true},
        {"UINT_16", Util::kUint16POD, ResourceProperty::UINT_16, false, true},
        {"INT_32", Util::kInt32POD, ResourceProperty::INT_32, true, true},
        {"UINT_32", Util::kUint32POD, ResourceProperty::UINT_32, false, true},
        {"INT_64", Util::kInt64POD, ResourceProperty::INT_64, true, true},
        {"UINT_64", Util::kUint64POD, ResourceProperty::UINT_64, false, true},
        {"FLOAT_16", Util::kFloat16POD, ResourceProperty::FLOAT_16, true, false},
        {"FLOAT_32", Util::kFloat32POD, ResourceProperty::FLOAT_32, true, false},
        {"FLOAT_64", Util::kFloat64POD, ResourceProperty::FLOAT_64, true, false},
    };
    return types;
}

// Appends the object bytes of the value. memcpy is used because the end of the buffer need not be
// aligned for T.
template <class T>
void put(std::vector<unsigned char>& bytes, const T& value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Values in the stored form of pod.
inline std::vector<unsigned char> encode(const Util::PlainOldDataType& pod, const std::vector<double>& values)
{
    std::vector<unsigned char> bytes;
    for (const double& v : values) {
        switch (pod) {
        // Any value other than zero is stored as 1, so 0.5 gives 1 as well.
        case Util::kBooleanPOD: put<uint8_t>(bytes, v != 0); break;
        // The fraction is cut off, so 2.7 is stored as 2. The integer cases need values within the
        // range of the target, since converting a double outside it is undefined.
        case Util::kInt8POD: put<int8_t>(bytes, int8_t(v)); break;
        case Util::kUint8POD: put<uint8_t>(bytes, uint8_t(v)); break;
        case Util::kInt16POD: put<int16_t>(bytes, int16_t(v)); break;
        case Util::kUint16POD: put<uint16_t>(bytes, uint16_t(v)); break;
        case Util::kInt32POD: put<int32_t>(bytes, int32_t(v)); break;
        case Util::kUint32POD: put<uint32_t>(bytes, uint32_t(v)); break;
        case Util::kInt64POD: put<int64_t>(bytes, int64_t(v)); break;
        case Util::kUint64POD: put<uint64_t>(bytes, uint64_t(v)); break;
        case Util::kFloat16POD:
            // Half floats are stored as their 16 bits, which are made from the value rounded to
            // float first.
            put<uint16_t>(bytes, RUzuzHalfFloatConverter::convert_float_to_half(float(v)));
            break;
        case Util::kFloat32POD: put<float>(bytes, float(v)); break;
        case Util::kFloat64POD: put<double>(bytes, v); break;
        // A type without a case, such as a string, adds no bytes, so the result is shorter than
        // the value list.
        default: break;
        }
    }
    return bytes;
}

// Value i of the property as a double.
inline double value_at(const ResourceProperty& p, unsigned int i)
{
    const void* at = p.get_value(i);
    // The argument only selects the type; its value is not used. Copying with memcpy avoids
    // reading through a pointer that may not be aligned. Integers of 64 bits beyond 2^53 can be
    // rounded in the double.
    auto as = [at](auto zero) {
        decltype(zero) v;
        std::memcpy(&v, at, sizeof v);
        return static_cast<double>(v);
    };
    switch (p.get_value_type()) {
    case ResourceProperty::INT_8: return as(int8_t());
    case ResourceProperty::UINT_8: return as(uint8_t());
    case ResourceProperty::INT_16: return as(int16_t());
    case ResourceProperty::UINT_16: return as(uint16_t());
    case ResourceProperty::INT_32: return as(int32_t());
    case ResourceProperty::UINT_32: return as(uint32_t());
    case ResourceProperty::INT_64: return as(int64_t());
    case ResourceProperty::UINT_64: return as(uint64_t());
    // The 16 bits travel through a double as an integer, which is exact up to 65535, and are
    // decoded as a half float only after that.
    case ResourceProperty::FLOAT_16: return RUzuzHalfFloatConverter::convert_half_to_float(uint16_t(as(uint16_t())));
    case ResourceProperty::FLOAT_32: return as(float());
    case ResourceProperty::FLOAT_64: return as(double());
    // An unhandled type reads as 0.0, so an expectation of zero alone does not prove the type;
    // check get_value_type as well.
    default: return 0.0;
    }
}

// A uniform sampling of the archive being written.
inline uint32_t add_sampling(Abc::OObject& top, double step, double start)
{
    Abc::OArchive archive = top.getArchive();
    // Sample i lies at start + i * step, so step 0.5 and start 1.0 put sample 2 at 2.0. The
    // returned index is what the write functions take as sampling.
    return archive.addTimeSampling(Abc::TimeSampling(step, start));
}

// A scalar of pod and extent with one sample per value list.
inline void write_scalar(Abc::OCompoundProperty parent, const std::string& name, Util::PlainOldDataType pod,
                         uint8_t extent, uint32_t sampling, const std::vector<std::vector<double>>& samples)
{
    Abc::OScalarProperty property(parent, name, Abc::DataType(pod, extent), sampling);
    // set takes only an address and reads extent values from it, so each list must hold at least
    // that many. The encoded bytes live until the call ends.
    for (const std::vector<double>& sample : samples) property.set(encode(pod, sample).data());
}

// An array of pod and extent; each sample's values, extent per point.
inline void write_array(Abc::OCompoundProperty parent, const std::string& name, Util::PlainOldDataType pod,
                        uint8_t extent, uint32_t sampling, const std::vector<std::vector<double>>& samples)
{
    Abc::OArrayProperty property(parent, name, Abc::DataType(pod, extent), sampling);
    for (const std::vector<double>& sample : samples) {
        // The array sample points into these bytes, so they are kept in a variable that outlives
        // the call of set.
        const std::vector<unsigned char> bytes = encode(pod, sample);
        // Dimensions count points, not single values: six values with extent 3 make two points.
        // The extent must not be zero, and the list length should be a multiple of it.
        property.set(Abc::ArraySample(bytes.data(), Abc::DataType(pod, extent), Abc::Dimensions(sample.size() / extent)));
    }
}

inline void write_strings(Abc::OCompoundProperty parent, const std::string& name, uint32_t sampling,
                          const std::vector<std::vector<std::string>>& samples)
{
    Abc::OArrayProperty property(parent, name, Abc::DataType(Util::kStringPOD), sampling);
    for (const std::vector<std::string>& sample : samples)
        property.set(Abc::ArraySample(sample.data(), Abc::DataType(Util::kStringPOD), Abc::Dimensions(sample.size())));
}

inline void write_text(Abc::OCompoundProperty parent, const std::string& name, uint32_t sampling,
                       const std::vector<std::string>& samples)
{
    Abc::OScalarProperty property(parent, name, Abc::DataType(Util::kStringPOD), sampling);
    // For a string property the library expects the address of a std::string, not of its
    // characters.
    for (const std::string& text : samples) property.set(&text);
}

inline void write_wide_text(Abc::OCompoundProperty parent, const std::string& name, uint32_t sampling,
                            const std::vector<std::wstring>& samples)
{
    Abc::OScalarProperty property(parent, name, Abc::DataType(Util::kWstringPOD), sampling);
    for (const std::wstring& text : samples) property.set(&text);
}

// A test with an archive of one object "/o" that build fills.
class AbcPropsTest : public AbcIoTest {
protected:
    void open(const std::function<void(Abc::OObject& top, Abc::OCompoundProperty o)>& build)
    {
        const std::string path = temp_path("props.abc");
        write_archive(path, [&](Abc::OObject& top) {
            Abc::OObject o(top, "o");
            build(top, o.getProperties());
        });
        m_files = files_of({path});
        m_handle = get(m_files);
        // A failed assertion only leaves this function; the test body goes on after open returns.
        ASSERT_TRUE(m_handle->is_archive_valid());
    }
    void TearDown() override
    {
        // The handle is released while the cache still exists, because the base class destroys the
        // cache in its own TearDown.
        m_handle.reset();
        AbcIoTest::TearDown();
    }
    AbcFileList m_files;
    Handle m_handle;
};

}  // namespace abc_props_test
