// Standard output of a piece of test code, for checking what the engine
// prints in-process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace test_support {

// What f printed on standard output.
inline std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace test_support
