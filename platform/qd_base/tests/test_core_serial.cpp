/*
 * Tests reading and writing binary values in a caller's buffer at a position that moves forward.
 * Single values either fit whole or fail and leave everything as it was, while arrays move as many
 * whole items as fit and return that number. A sub-serial works on a slice of the same memory with
 * its own position and end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qd_base/core_serial.h"

TEST(CoreSerial, FixedWidthValuesAreLittleEndian)
{
    unsigned char buffer[64] = {};
    CoreSerial w(buffer, sizeof(buffer), 0);
    EXPECT_TRUE(w.write(static_cast<int8_t>(-2)));
    EXPECT_TRUE(w.write(static_cast<uint16_t>(0x0102)));
    EXPECT_TRUE(w.write(static_cast<int32_t>(-1)));
    EXPECT_TRUE(w.write(static_cast<uint32_t>(0x01020304)));
    EXPECT_TRUE(w.write(static_cast<uint64_t>(0x0102030405060708ull)));
    EXPECT_TRUE(w.write(1.0f));
    EXPECT_TRUE(w.write(-2.0));
    EXPECT_TRUE(w.write(true));
    EXPECT_EQ(w.get_position(), 1u + 2 + 4 + 4 + 8 + 4 + 8 + 1);
    // The lowest byte comes first: 0x0102 is stored as 02 01, and 1.0f, whose bits are 0x3f800000,
    // as 00 00 80 3f. A bool takes one byte.
    const unsigned char expected[] = {0xfe, 0x02, 0x01, 0xff, 0xff, 0xff, 0xff, 0x04, 0x03, 0x02, 0x01,
                                      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3f,
                                      0, 0, 0, 0, 0, 0, 0, 0xc0, 0x01};
    ASSERT_EQ(sizeof(expected), w.get_position());
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(expected)), 0);

    // Sized to the bytes written, not to the whole buffer, so the last read lands exactly on the
    // end.
    CoreSerial r(buffer, w.get_position(), 0);
    int8_t a = 0;
    uint16_t b = 0;
    int32_t c = 0;
    uint32_t d = 0;
    uint64_t e = 0;
    float f = 0;
    double g = 0;
    bool h = false;
    // Nothing in the bytes marks a type, so reads must follow the order of the writes; && stops at
    // the first failure.
    EXPECT_TRUE(r.read(a) && r.read(b) && r.read(c) && r.read(d) && r.read(e) && r.read(f) && r.read(g) && r.read(h));
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0x0102);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, 0x01020304u);
    EXPECT_EQ(e, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(g, -2.0);
    EXPECT_TRUE(h);
    EXPECT_TRUE(r.is_at_end());
}

TEST(CoreSerial, ValuesThatDoNotFitFailWithoutMoving)
{
    unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts at position 5 of 8, which leaves three bytes: too few for the four-byte read.
    CoreSerial s(buffer, 8, 5);
    uint32_t v = 99;
    EXPECT_FALSE(s.read(v));
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(s.get_position(), 5u);
    EXPECT_FALSE(s.write(static_cast<uint64_t>(0)));
    EXPECT_EQ(s.get_position(), 5u);
    EXPECT_EQ(buffer[5], 6);  // nothing written
    uint16_t w = 0;
    EXPECT_TRUE(s.read(w));  // 2 of the 3 left fit
    // Made from bytes 6 and 7 at positions 5 and 6, lowest first.
    EXPECT_EQ(w, 0x0706);
    EXPECT_EQ(s.get_position(), 7u);
    EXPECT_FALSE(s.set_position(9));
    EXPECT_EQ(s.get_position(), 7u);
    // The end itself is a valid position, though nothing can be read there.
    EXPECT_TRUE(s.set_position(8));
    uint8_t byte = 0;
    EXPECT_FALSE(s.read(byte));

    // A start position past the end is the end.
    CoreSerial past(buffer, 8, 100);
    EXPECT_EQ(past.get_position(), 8u);
    // An empty serial.
    CoreSerial none(nullptr, 0, 0);
    EXPECT_FALSE(none.write(byte));
    EXPECT_EQ(none.write_bytes("x", 1), 0u);
}

TEST(CoreSerial, ArraysMoveWholeItemsAsFarAsTheyFit)
{
    unsigned char buffer[10] = {};
    CoreSerial w(buffer, sizeof(buffer), 0);
    const uint32_t values[3] = {1, 2, 3};
    EXPECT_EQ(w.write(values, 3), 2u);  // 8 of 10 bytes: two whole items
    EXPECT_EQ(w.get_position(), 8u);
    // Two bytes are left, and byte writes may stop at any byte, so "ab" goes in and "c" does not.
    EXPECT_EQ(w.write_bytes("abc", 3), 2u);
    EXPECT_EQ(w.get_position(), 10u);

    CoreSerial r(buffer, sizeof(buffer), 0);
    // The nines show which items were written: the third does not fit and keeps its value.
    uint32_t back[3] = {9, 9, 9};
    EXPECT_EQ(r.read(back, 3), 2u);
    EXPECT_EQ(back[0], 1u);
    EXPECT_EQ(back[1], 2u);
    EXPECT_EQ(back[2], 9u);
    char bytes[4] = {};
    EXPECT_EQ(r.read_bytes(bytes, 4), 2u);
    EXPECT_EQ(std::string(bytes, 2), "ab");
    EXPECT_EQ(r.read(back, 1), 0u);
}

TEST(CoreSerial, SubCoversTheNextBytesAndNeverPassesTheParentEnd)
{
    unsigned char buffer[12] = {};
    // The parent ends at 10 in an array of 12, so the last two bytes reveal a write past its end.
    CoreSerial parent(buffer, 10, 2);
    CoreSerial sub = parent.sub(4);
    // The parent skips the whole slice as soon as sub is called, before anything is written to it.
    EXPECT_EQ(parent.get_position(), 6u);
    EXPECT_EQ(sub.get_size(), 4u);
    EXPECT_EQ(sub.get_position(), 0u);
    EXPECT_EQ(sub.get_data(), buffer + 2);
    EXPECT_TRUE(sub.write(static_cast<uint32_t>(0xAABBCCDD)));
    EXPECT_FALSE(sub.write(static_cast<uint8_t>(1)));  // the sub's own end
    EXPECT_EQ(buffer[2], 0xDD);
    EXPECT_EQ(buffer[6], 0);

    // Asking for 100 is cut to bytes 6 to 9, so only "1234" is written below.
    CoreSerial rest = parent.sub(100);  // only 4 bytes are left
    EXPECT_EQ(rest.get_size(), 4u);
    EXPECT_EQ(parent.get_position(), 10u);
    EXPECT_EQ(rest.write_bytes("123456", 6), 4u);
    EXPECT_EQ(buffer[10], 0);  // past the parent's end: untouched
    // At the end a sub is empty and the parent stays where it is.
    CoreSerial nothing = parent.sub(1);
    EXPECT_EQ(nothing.get_size(), 0u);
    EXPECT_EQ(parent.get_position(), 10u);
}
