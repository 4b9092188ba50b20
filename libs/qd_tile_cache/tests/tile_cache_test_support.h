#pragma once
// Test support: what a call prints on standard output, byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <class F>
std::string printed_by(F&& f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
