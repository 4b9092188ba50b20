#pragma once
// What the function-curve editor's sources share: the selected keys of a
// channel found in key order, and the faded colour of a channel.

#include <algorithm>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_gui/curve_editors/gui_curve.h"

namespace gui_curve_detail {

struct SelectedKey {
    unsigned index;
    FCurveKeyId id;
};

// The selected keys of one channel (their ids in id order) in key order,
// among its first `limit` keys: what a state search per key finds, without
// a search for each of 10^4 keys. A few selected keys are looked up by id
// and put in key order; many, by one pass over the keys.
inline void selected_keys_of(const FCurve& curve, std::vector<GuiCurveSelectedId>& ids, std::vector<SelectedKey>& out,
                             unsigned limit = ~0u)
{
    out.clear();
    if (ids.empty()) return;
    const unsigned count = curve.get_key_count(), n = std::min(limit, count);
    if (ids.size() <= 8) {
        for (GuiCurveSelectedId& s : ids) {
            // Ids are unique in a curve: the key at the guess is the one.
            int i = s.at < count && curve.get_key(s.at).get_id() == s.id ? int(s.at) : curve.get_key_index(s.id);
            if (i >= 0) s.at = unsigned(i);
            if (i >= 0 && unsigned(i) < n) out.push_back(SelectedKey{unsigned(i), s.id});
        }
        std::sort(out.begin(), out.end(), [](const SelectedKey& a, const SelectedKey& b) { return a.index < b.index; });
        return;
    }
    const auto by_id = [](const GuiCurveSelectedId& s, const FCurveKeyId& id) { return s.id < id; };
    for (unsigned i = 0; i < n; ++i) {
        const FCurveKeyId id = curve.get_key(i).get_id();
        const auto at = std::lower_bound(ids.begin(), ids.end(), id, by_id);
        if (at != ids.end() && at->id == id) out.push_back(SelectedKey{i, id});
    }
}

// A selected key found where it last stood, or null: the fields and the
// owner's handlers read the keys being dragged, which then need no search.
inline const FCurveKey* selected_key_at_hint(const FCurve& curve, const std::vector<GuiCurveSelectedId>& ids,
                                             const FCurveKeyId& key)
{
    const auto at = std::lower_bound(ids.begin(), ids.end(), key,
                                     [](const GuiCurveSelectedId& s, const FCurveKeyId& k) { return s.id < k; });
    if (at == ids.end() || at->id != key || at->at >= curve.get_key_count()) return nullptr;
    const FCurveKey& k = curve.get_key(at->at);
    return k.get_id() == key ? &k : nullptr;
}

inline std::vector<FCurveKeyId> selected_ids_of(const FCurve& curve, std::vector<GuiCurveSelectedId>& selected)
{
    std::vector<SelectedKey> keys;
    selected_keys_of(curve, selected, keys);
    std::vector<FCurveKeyId> ids;
    ids.reserve(keys.size());
    for (const SelectedKey& k : keys) ids.push_back(k.id);
    return ids;
}

inline unsigned char fade(const double& base, const double& color)
{
    // The blend exceeds 255 for bright colours: clamp rather than wrap.
    return static_cast<unsigned char>(std::min(255, int(0.7 * base + 0.35 * color)));
}

}  // namespace gui_curve_detail
