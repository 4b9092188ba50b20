#pragma once
// A version number held as a double; compare with CoreVersion::epsilon.

class CoreVersion {
public:
    static constexpr double epsilon = 1e-6;

    constexpr CoreVersion() : m_value(0.0) {}
    constexpr CoreVersion(const double& value) : m_value(value) {}
    constexpr operator double() const { return m_value; }
    constexpr const double& get_value() const { return m_value; }
    constexpr void set_value(const double& value) { m_value = value; }
    // Equal within epsilon.
    constexpr bool is_equal(const CoreVersion& other) const
    {
        const double d = m_value - other.m_value;
        return d <= epsilon && -d <= epsilon;
    }

private:
    double m_value;
};
