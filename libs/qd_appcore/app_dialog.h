/*
 * Carries a message box answer as one integer of bits, together with the constants that choose its
 * buttons. The factories build answers, the is_ tests look at single bits and the is_all_ tests
 * also ask for VALUE_ALL. All the tests go through has(), which keeps the special value -1 from
 * matching. Values and styles use the same small numbers for different things, so the two must not
 * be mixed.
 */
#pragma once
// The answer of a message box as a set of bits. An answer "for all" is the
// answer's bit combined with VALUE_ALL. The value -1 answers no test.

#include <cstdint>

#include "qd_base/core_base_object.h"

class AppDialog : public CoreBaseType {
public:
    // Each value is a separate bit, so an answer and VALUE_ALL can be combined and tested apart.
    enum Value : int32_t {
        VALUE_OK = 1,
        VALUE_CANCEL = 2,
        VALUE_ABORT = 4,
        VALUE_RETRY = 8,
        VALUE_IGNORE = 16,
        VALUE_YES = 32,
        VALUE_NO = 64,
        VALUE_ALL = 128,
        VALUE_APPLY = 256
    };
    // Passed to message boxes as a plain int; STYLE_APPLY_ALL and STYLE_ERROR (the
    // error icon) combine with a button style.
    enum Style : int32_t {
        // The same numbers mean something else in Value: 16 is STYLE_YES_NO here but VALUE_IGNORE
        // there. Both travel as int, so the compiler does not catch a swap.
        STYLE_OK = 1,
        STYLE_OK_CANCEL = 2,
        STYLE_ABORT_RETRY_IGNORE = 4,
        STYLE_YES_NO_CANCEL = 8,
        STYLE_YES_NO = 16,
        STYLE_RETRY_CANCEL = 32,
        STYLE_APPLY_ALL = 64,
        STYLE_OK_APPLY_CANCEL = 128,
        STYLE_ERROR = 256
    };

    // An empty answer has no bit set and fails the tests just as -1 does, yet the two do not
    // compare equal.
    AppDialog() : m_value(0) {}
    // Not explicit, so a plain int converts to an answer by itself; the number is kept without a
    // check.
    AppDialog(const int& value) : m_value(value) {}
    AppDialog(const AppDialog&) = default;
    AppDialog& operator=(const AppDialog&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    const int& get_value() const { return m_value; }
    // Compares the whole number: yes() is 32 and yes_all() is 160, so they differ although
    // is_yes() is true for both. Use the tests to ask what was answered.
    bool operator==(const AppDialog& other) const { return m_value == other.m_value; }
    bool operator!=(const AppDialog& other) const { return m_value != other.m_value; }

    static AppDialog ok() { return AppDialog(VALUE_OK); }
    static AppDialog cancel() { return AppDialog(VALUE_CANCEL); }
    static AppDialog abort() { return AppDialog(VALUE_ABORT); }
    static AppDialog retry() { return AppDialog(VALUE_RETRY); }
    static AppDialog ignore() { return AppDialog(VALUE_IGNORE); }
    static AppDialog yes() { return AppDialog(VALUE_YES); }
    static AppDialog no() { return AppDialog(VALUE_NO); }
    static AppDialog ok_all() { return AppDialog(VALUE_OK | VALUE_ALL); }
    static AppDialog cancel_all() { return AppDialog(VALUE_CANCEL | VALUE_ALL); }
    static AppDialog abort_all() { return AppDialog(VALUE_ABORT | VALUE_ALL); }
    static AppDialog retry_all() { return AppDialog(VALUE_RETRY | VALUE_ALL); }
    static AppDialog ignore_all() { return AppDialog(VALUE_IGNORE | VALUE_ALL); }
    static AppDialog yes_all() { return AppDialog(VALUE_YES | VALUE_ALL); }
    static AppDialog no_all() { return AppDialog(VALUE_NO | VALUE_ALL); }

    bool is_ok() const { return has(VALUE_OK); }
    bool is_cancelled() const { return has(VALUE_CANCEL); }
    bool is_aborted() const { return has(VALUE_ABORT); }
    bool is_retried() const { return has(VALUE_RETRY); }
    bool is_ignored() const { return has(VALUE_IGNORE); }
    bool is_yes() const { return has(VALUE_YES); }
    bool is_no() const { return has(VALUE_NO); }
    // True for any answer given for all, whichever button it was; the is_all_ tests also check the
    // button.
    bool is_apply_all() const { return has(VALUE_ALL); }

    bool is_all_ok() const { return has_all(VALUE_OK); }
    bool is_all_cancelled() const { return has_all(VALUE_CANCEL); }
    bool is_all_aborted() const { return has_all(VALUE_ABORT); }
    bool is_all_retried() const { return has_all(VALUE_RETRY); }
    bool is_all_ignored() const { return has_all(VALUE_IGNORE); }
    bool is_all_yes() const { return has_all(VALUE_YES); }
    bool is_all_no() const { return has_all(VALUE_NO); }

    // The name of a single value ("VALUE_OK" ...); "VALUE_UNKNOWN" otherwise.
    const char* get_name() const { return get_value_name(m_value); }
    static const char* get_value_name(const int& value);
    // "STYLE_OK" ...; "STYLE_UNKNOWN" otherwise.
    static const char* get_style_name(const int& style);

private:
    // As an integer -1 has every bit set, so without the first test it would count as ok,
    // cancelled, yes and no at once.
    bool has(const int& bit) const { return m_value != -1 && (m_value & bit) != 0; }
    bool has_all(const int& bit) const { return has(bit) && has(VALUE_ALL); }

    int32_t m_value;
};
