#pragma once
// A flag filter: an include mask with its test mode and an exclude mask with
// its test mode. A value passes when tests_include(flags) is true and
// tests_exclude(flags) is false.

class CoreBitFieldHelper {
public:
    enum TestMode {
        TEST_MODE_NONE = 0,  // no test: include passes, exclude excludes nothing
        TEST_MODE_ALL = 1,   // every bit of the mask is set
        TEST_MODE_EQUAL = 2, // the flags equal the mask
        TEST_MODE_ANY = 3    // at least one bit of the mask is set
    };

    constexpr CoreBitFieldHelper() : m_include(0), m_exclude(0), m_include_mode(TEST_MODE_NONE), m_exclude_mode(TEST_MODE_NONE) {}
    constexpr CoreBitFieldHelper(const int& include_mask, const int& exclude_mask, const int& include_mode,
                                 const int& exclude_mode)
        : m_include(include_mask), m_exclude(exclude_mask), m_include_mode(include_mode), m_exclude_mode(exclude_mode)
    {
    }
    // include true: flags must pass mask under mode; false: flags passing it are excluded.
    constexpr CoreBitFieldHelper(const bool& include, const int& mask, const int& mode)
        : m_include(include ? mask : 0), m_exclude(include ? 0 : mask), m_include_mode(include ? mode : TEST_MODE_NONE),
          m_exclude_mode(include ? TEST_MODE_NONE : mode)
    {
    }

    constexpr bool tests_include(const int& flags) const { return m_include_mode == TEST_MODE_NONE || test(flags, m_include, m_include_mode); }
    constexpr bool tests_exclude(const int& flags) const { return m_exclude_mode != TEST_MODE_NONE && test(flags, m_exclude, m_exclude_mode); }
    constexpr bool passes(const int& flags) const { return tests_include(flags) && !tests_exclude(flags); }
    // Nothing is tested: every value passes.
    constexpr bool is_disabled() const { return m_include_mode == TEST_MODE_NONE && m_exclude_mode == TEST_MODE_NONE; }

    constexpr const int& get_include_mask() const { return m_include; }
    constexpr const int& get_exclude_mask() const { return m_exclude; }
    constexpr const int& get_include_mode() const { return m_include_mode; }
    constexpr const int& get_exclude_mode() const { return m_exclude_mode; }

private:
    static constexpr bool test(const int& flags, const int& mask, const int& mode)
    {
        switch (mode) {
        case TEST_MODE_ALL: return (flags & mask) == mask;
        case TEST_MODE_EQUAL: return flags == mask;
        case TEST_MODE_ANY: return (flags & mask) != 0;
        default: return false;
        }
    }
    int m_include;
    int m_exclude;
    int m_include_mode;
    int m_exclude_mode;
};
