#pragma once
// A value that an attribute computes per shading sample (a texture bound
// to it): a callback with its user data that writes three floats. Without
// a callback the value is zero.

class CtxEval;
class CtxShader;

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
            out[0] = out[1] = out[2] = 0.0f;
        }
    }

private:
    Callback m_callback = nullptr;
    void* m_user = nullptr;
};
