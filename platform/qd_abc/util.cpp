/*
 * Implements type lookup, point counts, digest conversion, key ordering and error reporting. Type
 * queries go through one constant table indexed by the enum value. Digests are kept as bytes, and
 * words and text are derived from them by shifts, so results do not depend on the host's byte
 * order. Every error either leaves as an Exception or ends up in record().
 */
#include "qd_abc/util.h"

#include <cstdio>
#include <cstring>

namespace qd_abc {
namespace Util {

namespace {
struct PodInfo {
    const char* name;
    size_t bytes;
};
// Entries must stand in enum order. One left out at the end would have a null name, which
// PODFromName would then compare with.
constexpr PodInfo POD_INFO[kNumPlainOldDataTypes] = {
    {"bool_t", 1},   {"uint8_t", 1},   {"int8_t", 1},    {"uint16_t", 2}, {"int16_t", 2},
    {"uint32_t", 4}, {"int32_t", 4},   {"uint64_t", 8},  {"int64_t", 8},  {"float16_t", 2},
    {"float32_t", 4}, {"float64_t", 8}, {"string", 1},   {"wstring", 4},
};
}  // namespace

size_t PODNumBytes(PlainOldDataType pod) { return pod < kNumPlainOldDataTypes ? POD_INFO[pod].bytes : 0; }

const char* PODName(PlainOldDataType pod) { return pod < kNumPlainOldDataTypes ? POD_INFO[pod].name : "UNKNOWN"; }

PlainOldDataType PODFromName(const std::string& name) {
    for (uint8_t i = 0; i < kNumPlainOldDataTypes; ++i)
        if (name == POD_INFO[i].name) return PlainOldDataType(i);
    return kUnknownPOD;
}

uint64_t Dimensions::numPoints() const {
    // Without this, the empty product would give 1.
    if (m_extents.empty()) return 0;
    uint64_t n = 1;
    for (uint64_t e : m_extents) {
        // True exactly when n * e would exceed 2^64 - 1. With both at 2^40 the limit is 2^24 - 1,
        // so it saturates. The zero test prevents a division by zero.
        if (e != 0 && n > UINT64_MAX / e) return UINT64_MAX;
        n *= e;
    }
    return n;
}

Digest Digest::from_words(uint64_t low, uint64_t high) {
    Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest.d[i] = uint8_t(low >> (8 * i));
        digest.d[8 + i] = uint8_t(high >> (8 * i));
    }
    return digest;
}

uint64_t Digest::word(size_t i) const {
    uint64_t w = 0;
    // Undoes from_words, taking the highest byte first. i must be 0 or 1 and is not checked.
    for (int b = 7; b >= 0; --b) w = (w << 8) | d[8 * i + b];
    return w;
}

std::string Digest::str() const {
    static const char HEX[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = HEX[d[i] >> 4];
        text[2 * i + 1] = HEX[d[i] & 15];
    }
    return text;
}

bool operator==(const Digest& a, const Digest& b) { return std::memcmp(a.d, b.d, 16) == 0; }
// Bytes compare as unsigned from d[0] on, which is also the order of the str() texts.
bool operator<(const Digest& a, const Digest& b) { return std::memcmp(a.d, b.d, 16) < 0; }

// Compares the same fields as ==, so two keys are equal exactly when neither is less.
bool operator<(const ArraySampleKey& a, const ArraySampleKey& b) {
    if (a.numBytes != b.numBytes) return a.numBytes < b.numBytes;
    if (a.origPOD != b.origPOD) return a.origPOD < b.origPOD;
    if (a.readPOD != b.readPOD) return a.readPOD < b.readPOD;
    return a.digest < b.digest;
}

void ErrorHandler::record(const std::string& text) {
    m_error_log += text;
    if (m_policy == kNoisyNoopPolicy) std::fputs(text.c_str(), stderr);
}

void ErrorHandler::operator()(const std::exception& error, const std::string& context) {
    // Only the text survives: whatever type came in, an Exception reading "context: what" goes
    // out.
    if (m_policy == kThrowPolicy) throw Exception(context.empty() ? error.what() : context + ": " + error.what());
    record(context + "\nERROR: EXCEPTION:\n" + error.what() + "\n");
}

void ErrorHandler::operator()(const std::string& message, const std::string& context) {
    (*this)(Exception(message), context);
}

// Takes no exception object, so it suits a catch (...) block, where there is no text to pass on.
void ErrorHandler::handle_unknown(const std::string& context) {
    if (m_policy == kThrowPolicy) throw Exception(context.empty() ? "unknown exception" : context + ": unknown exception");
    record(context + "\nERROR: UNKNOWN EXCEPTION\n");
}

}  // namespace Util
}  // namespace qd_abc
