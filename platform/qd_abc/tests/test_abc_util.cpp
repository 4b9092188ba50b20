// Plain data types, digests, sample keys and the error handler.

#include <gtest/gtest.h>

#include <stdexcept>

#include "qd_abc/util.h"

using namespace qd_abc::Util;

// Checks the utility layer by fixed examples, each test building its values on the stack and
// sharing nothing with the others. The expected texts and sizes are literals, so a reordered type
// table, a changed digest byte order or a new log layout fails here. The ordering checks change
// one field at a time to show which field decides first.
TEST(AbcUtil, PodSizesAndNames) {
    struct Case {
        PlainOldDataType pod;
        size_t bytes;
        const char* name;
    };
    const Case cases[] = {
        {kBooleanPOD, 1, "bool_t"},     {kUint8POD, 1, "uint8_t"},     {kInt8POD, 1, "int8_t"},
        {kUint16POD, 2, "uint16_t"},    {kInt16POD, 2, "int16_t"},     {kUint32POD, 4, "uint32_t"},
        {kInt32POD, 4, "int32_t"},      {kUint64POD, 8, "uint64_t"},   {kInt64POD, 8, "int64_t"},
        {kFloat16POD, 2, "float16_t"},  {kFloat32POD, 4, "float32_t"}, {kFloat64POD, 8, "float64_t"},
        {kStringPOD, 1, "string"},      {kWstringPOD, 4, "wstring"},   {kUnknownPOD, 0, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PODNumBytes(c.pod), c.bytes) << c.name;
        EXPECT_STREQ(PODName(c.pod), c.name);
        // The "UNKNOWN" row passes because that name matches no table entry and so falls back to
        // kUnknownPOD.
        EXPECT_EQ(PODFromName(c.name), c.pod);
    }
    EXPECT_EQ(PODFromName("float"), kUnknownPOD);
    // 14 is the first value past the table, so this tests the bound itself.
    EXPECT_EQ(PODNumBytes(PlainOldDataType(kNumPlainOldDataTypes)), 0u);
    EXPECT_EQ(DataType(kFloat32POD, 3).getNumBytes(), 12u);
    EXPECT_LT(DataType(kFloat32POD, 3), DataType(kFloat32POD, 4));
    // The type decides before the extent: 6 < 10, although 9 > 1.
    EXPECT_LT(DataType(kInt32POD, 9), DataType(kFloat32POD, 1));
}

TEST(AbcUtil, DimensionsCountPoints) {
    EXPECT_EQ(Dimensions().numPoints(), 0u);
    EXPECT_EQ(Dimensions(7).numPoints(), 7u);
    Dimensions d;
    d.setRank(3);
    d[0] = 2, d[1] = 3, d[2] = 4;
    EXPECT_EQ(d.numPoints(), 24u);
    d[0] = uint64_t(1) << 40, d[1] = uint64_t(1) << 40;
    EXPECT_EQ(d.numPoints(), UINT64_MAX);  // saturated, not wrapped
}

TEST(AbcUtil, DigestTextAndKeyOrder) {
    const Digest digest = Digest::from_words(0x0706050403020100ull, 0x0f0e0d0c0b0a09ffull);
    // The ff is the low byte of the high word, so it lands in d[8], digits 16 and 17.
    EXPECT_EQ(digest.str(), "0001020304050607ff090a0b0c0d0e0f");
    EXPECT_EQ(digest.word(0), 0x0706050403020100ull);
    EXPECT_EQ(digest.word(1), 0x0f0e0d0c0b0a09ffull);
    EXPECT_EQ(Digest().str(), std::string(32, '0'));

    ArraySampleKey a{16, kFloat32POD, kFloat32POD, digest};
    ArraySampleKey b = a;
    EXPECT_EQ(a, b);
    b.readPOD = kFloat64POD;
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
    b = a;
    b.numBytes = 8;
    EXPECT_LT(b, a);
    b = a;
    // Byte 15 was 0x0f, so only the last byte compared makes b the greater.
    b.digest.d[15] = 0x10;
    EXPECT_LT(a, b);
}

TEST(AbcUtil, ErrorHandlerPolicies) {
    ErrorHandler throwing;
    EXPECT_THROW(throwing("bad sample", "reading /a"), Exception);
    // The throw comes before anything is logged, so the handler still counts as valid.
    EXPECT_TRUE(throwing.valid());

    ErrorHandler quiet(ErrorHandler::kQuietNoopPolicy);
    quiet("bad sample", "reading /a");
    quiet.handle_unknown("reading /b");
    EXPECT_FALSE(quiet.valid());
    EXPECT_EQ(quiet.getErrorLog(), "reading /a\nERROR: EXCEPTION:\nbad sample\nreading /b\nERROR: UNKNOWN EXCEPTION\n");
    quiet.clear();
    EXPECT_TRUE(quiet.valid());

    ErrorHandler noisy(ErrorHandler::kNoisyNoopPolicy);
    testing::internal::CaptureStderr();
    noisy(std::runtime_error("lost"), "ctx");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ctx\nERROR: EXCEPTION:\nlost\n");
    EXPECT_EQ(noisy.getErrorLog(), "ctx\nERROR: EXCEPTION:\nlost\n");
}
