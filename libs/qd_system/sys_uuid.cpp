/*
 * Draws sixteen random bytes, overwrites the version and variant bits, and spells them as
 * lower-case hexadecimal digits in hyphenated groups.
 */
#include "qd_system/sys_uuid.h"

#include <random>

CoreString sys_create_uuid_v4()
{
    unsigned char bytes[16];
    std::random_device device;
    for (unsigned char& byte : bytes) {
        // Each byte from its own generator seeded by the random device.
        std::mt19937 generator(device());
        std::uniform_int_distribution<int> distribution(0, 255);
        byte = static_cast<unsigned char>(distribution(generator));
    }
    // Keeps the low four bits only: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10

    static const char digits[] = "0123456789abcdef";
    char text[37];
    unsigned int at = 0;
    for (unsigned int i = 0; i < 16; ++i) {
        // Four hyphens, 32 digits and the final zero fill text exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 15];
    }
    text[at] = 0;
    return CoreString(text);
}
