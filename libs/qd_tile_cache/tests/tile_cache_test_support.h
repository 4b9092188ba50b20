#pragma once
// Test support: what a call prints on standard output, byte for byte, and
// what it logs at one level.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qd_base/testing/core_log_capture.h"

template <class F>
std::string printed_by(F&& f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The messages of exactly that level, concatenated; the call prints nothing.
template <class F>
std::string logged_by(const int& level, F&& f)
{
    CoreLogCapture log(level);
    EXPECT_EQ(printed_by(f), "");
    std::string texts;
    for (const CoreString& text : log.get_texts(level)) texts += text.get_data();
    return texts;
}
