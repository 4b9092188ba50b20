/*
 * Puts the four filter records into their empty states. Their scalar fields have no default
 * values, so in a fresh record whatever an initialiser skips is indeterminate until someone fills
 * it.
 */
#include "qd_evalctx/ctx_filter.h"

void ctx_filter_init(CtxFilter& filter)
{
    filter.m_word_0 = 0;
    filter.m_value_0 = 0;
    filter.m_word_2 = 0;
    filter.m_word_3 = 0;
}

void ctx_filter_init(CtxFilterKernel& filter)
{
    filter.m_value_0 = 0;
    filter.m_words_0[0] = filter.m_words_0[1] = 0;
    filter.m_value_1 = 0;
    filter.m_word_2 = 0;
    for (auto& pair : filter.m_pairs) pair[0] = 0;
    filter.m_words_3[0] = filter.m_words_3[1] = 0;
}

void ctx_filter_init(CtxPixelFilter& filter)
{
    filter.m_value_0 = 0;
    for (auto& word : filter.m_words_0) word = 0;
    // Unlike in the kernel record, both words of each pair are cleared.
    for (auto& pair : filter.m_pairs) pair[0] = pair[1] = 0;
    filter.m_word_1 = 0;
}

void ctx_filter_init(CtxWholePictureFilter& filter)
{
    filter.m_value_0 = 0;
    filter.m_words_0[0] = filter.m_words_0[1] = 0;
    filter.m_words_0[3] = 0;
    filter.m_pair_0[0] = 0;
    filter.m_pair_1[0] = 0;
    filter.m_pair_2_first = 0;
    filter.m_pair_3_first = 0;
    filter.m_vector.x = 0.0;
}
