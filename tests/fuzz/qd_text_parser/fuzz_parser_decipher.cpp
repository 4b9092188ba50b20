// Deciphers arbitrary bytes (as a block and as hexadecimal text) with a key
// taken from the input; a deciphered text enciphers and deciphers back.
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_group.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // An empty input has no first byte to read, and size - 1 would wrap round.
    if (size == 0 || size > 1 << 20) return 0;
    // The first byte asks for a key of 0 to 7 bytes, cut to what is left: with size 4 and a first
    // byte of 13, 13 % 8 = 5 is not below 3, so the key takes 3 bytes and the block is empty.
    const size_t key_length = data[0] % 8 < size - 1 ? data[0] % 8 : size - 1;
    const CoreString key(reinterpret_cast<const char*>(data + 1), static_cast<int>(key_length));
    const unsigned char* block = data + 1 + key_length;
    const size_t block_size = size - 1 - key_length;

    CoreArray<unsigned char> bytes;
    bytes.copy_from(block, static_cast<unsigned int>(block_size));
    CoreString text;
    // Refused bytes are a valid outcome; an empty text skips the round trip.
    if (ParserCipher::decipher(bytes.get_data(), bytes.get_count(), key, text) && !text.is_empty()) {
        CoreArray<unsigned char> again;
        ParserCipher::encipher(text.get_data(), text.get_length(), key, again);
        CoreString back;
        if (!ParserCipher::decipher(again.get_data(), again.get_count(), key, back) || !(back == text)) std::abort();
    }
    // The results are ignored here: both calls only have to return.
    ParserGroup group;
    group.set_encrypted_text(bytes, key);
    const CoreString hex(reinterpret_cast<const char*>(block), static_cast<int>(block_size));
    ParserGroup from_hex;
    from_hex.set_encrypted_text(hex, key);
    return 0;
}
