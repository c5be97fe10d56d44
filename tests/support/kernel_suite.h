// What a suite that runs once per kernel set (support/test_main.cpp) tells
// its main: the primitives whose kernels it calls, so that it runs once per
// distinct combination of those kernels and no more.
#pragma once

#include "platform/kernel_table.h"

namespace corvel::test {

// Defined by each such suite.
extern const kernel_uses suite_kernel_uses;

}  // namespace corvel::test
