#pragma once
// LpeAccumulator: where a render thread gathers the light of one sample by
// light-path label, for the light-path expressions of the render outputs.
//
// Emission is added under a label, scaled by the weights of the
// transparency scopes open at the time: push_transparency opens a scope
// (what is seen through a surface, weighted per channel; with absolute set
// the scope's weight replaces the product of the enclosing ones instead of
// multiplying it) and pop closes the innermost one. A pop without an open
// scope is refused: false, and counted. Nothing here takes memory once the
// labels and scopes of a sample have been seen (clear keeps the storage).
// One thread per accumulator.

#include "qd_base/core_vector.h"
#include "qd_base/unique_string.h"
#include "qd_math/ruzuz_vec.h"

class LpeAccumulator {
public:
    typedef RUzuzVec3<float> Color;

    LpeAccumulator() = default;
    LpeAccumulator(const LpeAccumulator&) = delete;
    LpeAccumulator& operator=(const LpeAccumulator&) = delete;
    virtual ~LpeAccumulator() = default;

    virtual void accumulate_emission(const Color& color, const UniqueString& label);
    virtual void push_transparency(const UniqueString& label, const bool& absolute, const Color& weight);
    virtual bool pop();

    // The open scopes.
    unsigned int get_depth() const { return m_scopes.get_count(); }
    // The product of the open scopes' weights (white with none).
    const Color& get_weight() const;
    // What was gathered under the label (black when nothing was).
    Color get_emission(const UniqueString& label) const;
    unsigned int get_label_count() const { return m_totals.get_count(); }
    const unsigned int& get_refused_pop_count() const { return m_refused_pops; }
    // Everything gathered, every scope and the refusals dropped.
    void clear();

private:
    struct Scope {
        UniqueString label;
        Color weight;  // the product down to this scope
    };
    struct Total {
        UniqueString label;
        Color color;
    };

    CoreVector<Scope> m_scopes;
    CoreVector<Total> m_totals;
    unsigned int m_refused_pops = 0;
};

// The accumulator with every call written down in order, for tests:
// "emission <label> r g b", "push <label> <0|1> r g b", "pop" (or
// "pop refused"), the numbers as the shortest texts that read back.
class LpeRecordingAccumulator : public LpeAccumulator {
public:
    void accumulate_emission(const Color& color, const UniqueString& label) override;
    void push_transparency(const UniqueString& label, const bool& absolute, const Color& weight) override;
    bool pop() override;

    const CoreVector<CoreString>& get_calls() const { return m_calls; }
    void clear_calls() { m_calls.remove_all(); }

private:
    CoreVector<CoreString> m_calls;
};
