// Reads every entry of arbitrary serial text as a curve. A failed read must
// leave the curve as it was; a successful one must give sorted keys with
// ids 1, 2, ..., write an entry that reads back to the same keys, and
// evaluate alike through the lookup table and exactly.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_anim_curves/f_curve.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_f_curve_reader: %s\n", what);
    std::abort();
}

bool same_keys(const FCurve& a, const FCurve& b)
{
    if (a.get_key_count() != b.get_key_count()) return false;
    for (unsigned int i = 0; i < a.get_key_count(); ++i)
        if (!a.get_key(i).same_as(b.get_key(i))) return false;
    return true;
}

bool same_bits(const double& a, const double& b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

void read_entry(const ParserEntry& entry)
{
    FCurve curve;
    curve.set_key(-2.0, FCurveKey::KEY_TYPE_SMOOTH, 1.0);
    curve.set_key(5.0, FCurveKey::KEY_TYPE_EASE, -3.0);
    const FCurve before(curve);
    if (!curve.deserialize(entry)) {
        check(same_keys(curve, before), "a failed read changed the curve");
        return;
    }
    for (unsigned int i = 0; i < curve.get_key_count(); ++i) {
        check(curve.get_key_id(i) == FCurveKeyId(i + 1), "read ids are not 1, 2, ...");
        if (i > 0) check(curve.get_key(i - 1).get_x() <= curve.get_key(i).get_x(), "keys out of order");
        const double x = curve.get_key(i).get_x();
        // Of keys at one x, the last holds there.
        const bool last_at_x = i + 1 == curve.get_key_count() || curve.get_key(i + 1).get_x() > x;
        if (last_at_x) check(same_bits(curve.eval(x), curve.get_key(i).get_value()), "eval misses a key");
        check(same_bits(curve.lut_eval(x), curve.eval(x)), "lut_eval differs at a key");
        if (i > 0) {
            const double mid = curve.get_key(i - 1).get_x() * 0.5 + x * 0.5;
            check(same_bits(curve.lut_eval(mid), curve.eval(mid)), "lut_eval differs between keys");
        }
    }
    std::unique_ptr<ParserEntry> written(curve.serialize());
    FCurve again;
    check(again.deserialize(*written), "a written curve does not read back");
    check(same_keys(curve, again), "a written curve reads back different");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (entry == nullptr) continue;
        read_entry(*entry);
        // Curves also sit one level down, in "value" groups.
        for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
            const ParserGroup* inner = entry->get_value(i)->get_group();
            if (inner == nullptr) continue;
            for (const ParserEntry* nested : inner->get_all_entries())
                if (nested != nullptr) read_entry(*nested);
        }
    }
    return 0;
}
