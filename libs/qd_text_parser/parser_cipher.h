#pragma once
// The keyed scrambler of enciphered serial text: a length prefix, the text
// and zero padding to a multiple of four bytes, with an MT19937 keystream
// seeded from the key added word by word. It hides text from casual
// reading; it is no protection against anyone who has the key's rule.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

class ParserCipher {
public:
    // The sum of the key's bytes taken as signed 8-bit numbers, in 32 bits.
    static uint32_t get_seed(const CoreString& key);
    // out becomes the enciphered block; an empty text leaves out as it was.
    static void encipher(const char* text, const unsigned long long& length, const CoreString& key,
                         CoreArray<unsigned char>& out);
    // The low 32 bits of the length a block announces (the first word
    // deciphered); 0 for a block shorter than one word.
    static uint32_t get_announced_length(const unsigned char* data, const unsigned long long& size,
                                         const CoreString& key);
    // text becomes the deciphered text; false when the block does not fit.
    static bool decipher(const unsigned char* data, const unsigned long long& size, const CoreString& key,
                         CoreString& text);
    // Upper-case hexadecimal digits, high digit first.
    static void to_hex(CoreString& out, const CoreBasicArray<unsigned char>& block);
    // Pairs of characters to bytes; false for an odd count.
    static bool from_hex(const CoreBasicString& hex, CoreArray<unsigned char>& out);
};
