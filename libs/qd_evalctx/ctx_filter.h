// The records the renderer hands to image filters (per kernel, per pixel,
// whole image), one pixel and one evaluated channel. Their fields are
// filled and read by the renderer and the filter plug-ins; here only their
// order, widths and empty states are fixed. Pointer-sized words are held as
// uintptr_t.
#pragma once

#include "qd_math/ruzuz_vec.h"

#include <cstdint>

struct CtxEvalChannel {
    uintptr_t m_channel = 0;
    uint32_t m_index = 0;
};

struct CtxFilter {
    uintptr_t m_word_0;
    uint32_t m_value_0;
    uintptr_t m_word_1;  // kept by the initialiser
    uintptr_t m_word_2;
    uintptr_t m_word_3;
};

struct CtxPixel {
    CtxPixel() = default;
    uint32_t m_values[3];
    uint64_t m_word;
    RUzuzVec2<double> m_position;
};

struct CtxFilterKernel {
    uint32_t m_value_0;
    uintptr_t m_words_0[2];
    uint32_t m_value_1;
    uintptr_t m_words_1[2];  // kept by the initialiser, with the two values below
    uint32_t m_values_2[2];
    uintptr_t m_word_2;
    uintptr_t m_pairs[5][2];  // the second word of each pair is kept by the initialiser
    uintptr_t m_words_3[2];
};

struct CtxPixelFilter {
    uint32_t m_value_0;
    uintptr_t m_words_0[3];
    uintptr_t m_pairs[4][2];
    uintptr_t m_word_1;
};

struct CtxWholePictureFilter {
    CtxWholePictureFilter() = default;
    uint32_t m_value_0;
    uintptr_t m_words_0[4];  // the third (the record's fourth field) is kept by the initialiser
    uintptr_t m_pair_0[2];
    uintptr_t m_pair_1[2];
    uintptr_t m_pair_2_first;
    uint32_t m_pixel_sample_count;
    uint32_t m_pair_2_rest;
    uintptr_t m_pair_3_first;
    double m_pair_3_scale;
    RUzuzVec2<double> m_vector;
};

// Empty states: every field 0 but those the comments name as kept.
void ctx_filter_init(CtxFilter& filter);
void ctx_filter_init(CtxFilterKernel& filter);
void ctx_filter_init(CtxPixelFilter& filter);
void ctx_filter_init(CtxWholePictureFilter& filter);
