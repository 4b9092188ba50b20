#pragma once
// A value that an attribute computes per shading sample (a texture bound
// to it): a callback with its user data that writes three floats. Without
// a callback the value is zero.
//
// An evaluator may also be bound to an attribute (set_attribute): it then
// keeps the attribute's first value (m_value, and its first three values as
// the colour it gives without a callback), read again by resync_attribute.

class CtxEval;
class CtxShader;
class OfAttr;

class OfAttrDynEvaluator {
public:
    typedef void (*Callback)(void* user, const CtxEval& ctx, CtxShader& shader, float out[3]);

    OfAttrDynEvaluator() = default;
    OfAttrDynEvaluator(Callback callback, void* user) : m_callback(callback), m_user(user) {}

    void set_callback(Callback callback, void* user)
    {
        m_callback = callback;
        m_user = user;
    }
    Callback get_callback() const { return m_callback; }
    void* get_user_data() const { return m_user; }

    void evaluate(const CtxEval& ctx, CtxShader& shader, float out[3]) const
    {
        if (m_callback) {
            m_callback(m_user, ctx, shader, out);
        } else {
            out[0] = m_bound[0];
            out[1] = m_bound[1];
            out[2] = m_bound[2];
        }
    }
    // The four-value form: the three values and 1.
    void evaluate_rgba(const CtxEval& ctx, CtxShader& shader, float out[4]) const
    {
        evaluate(ctx, shader, out);
        out[3] = 1.0f;
    }

    // Binds the attribute (null unbinds) and reads it.
    void set_attribute(const OfAttr* attr);
    const OfAttr* get_attribute() const { return m_attr; }
    // Reads the bound attribute's values again (zero without one).
    void resync_attribute();

    // The bound attribute's first value, as read; the caller may keep its
    // own number here.
    double m_value = 0.0;

private:
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    const OfAttr* m_attr = nullptr;
    float m_bound[3] = {0.0f, 0.0f, 0.0f};
};
