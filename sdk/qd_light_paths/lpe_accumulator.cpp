/*
 * Sums emission per label, scaled by the weight of the innermost open scope. Each scope stores the
 * product down to itself, so a push multiplies once and a pop just drops the last entry. The
 * recording subclass notes each call as text and leaves the arithmetic to the base.
 */
#include "qd_light_paths/lpe_accumulator.h"

#include <charconv>

namespace {

CoreString number(const float& value)
{
    char text[32];
    // to_chars writes no terminator, so the length comes from the end pointer it returns.
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return CoreString(text, static_cast<int>(result.ptr - text));
}

CoreString color_text(const RUzuzVec3<float>& color)
{
    CoreString text = number(color.x);
    text += " ";
    text += number(color.y);
    text += " ";
    text += number(color.z);
    return text;
}

const RUzuzVec3<float> k_white(1.0f, 1.0f, 1.0f);

} // namespace

void LpeAccumulator::accumulate_emission(const Color& color, const UniqueString& label)
{
    const Color added = color * get_weight();
    for (Total& total : m_totals)
        if (total.label == label) {
            total.color = total.color + added;
            return;
        }
    // A label gets its entry on first use, even when the weight turned its light black.
    m_totals.add(Total{label, added});
}

void LpeAccumulator::push_transparency(const UniqueString& label, const bool& absolute, const Color& weight)
{
    // With 0.5 open, pushing 0.5 stores 0.25, or 0.5 when absolute; popping either brings 0.5
    // back.
    m_scopes.add(Scope{label, absolute ? weight : get_weight() * weight});
}

bool LpeAccumulator::pop()
{
    if (m_scopes.is_empty()) {
        ++m_refused_pops;
        return false;
    }
    m_scopes.remove(m_scopes.get_count() - 1);
    return true;
}

const LpeAccumulator::Color& LpeAccumulator::get_weight() const
{
    // The reference may point into the scope stack, so use it before the next push, pop or clear.
    return m_scopes.is_empty() ? k_white : m_scopes.get_last().weight;
}

LpeAccumulator::Color LpeAccumulator::get_emission(const UniqueString& label) const
{
    for (const Total& total : m_totals)
        if (total.label == label) return total.color;
    return Color(0.0f, 0.0f, 0.0f);
}

void LpeAccumulator::clear()
{
    m_scopes.remove_all();
    m_totals.remove_all();
    m_refused_pops = 0;
}

void LpeRecordingAccumulator::accumulate_emission(const Color& color, const UniqueString& label)
{
    CoreString call("emission ");
    call += label.get_string();
    call += " ";
    call += color_text(color);
    m_calls.add(call);
    LpeAccumulator::accumulate_emission(color, label);
}

void LpeRecordingAccumulator::push_transparency(const UniqueString& label, const bool& absolute, const Color& weight)
{
    CoreString call("push ");
    call += label.get_string();
    call += absolute ? " 1 " : " 0 ";
    call += color_text(weight);
    m_calls.add(call);
    LpeAccumulator::push_transparency(label, absolute, weight);
}

bool LpeRecordingAccumulator::pop()
{
    // The base goes first because the text depends on its answer.
    const bool done = LpeAccumulator::pop();
    m_calls.add(CoreString(done ? "pop" : "pop refused"));
    return done;
}
