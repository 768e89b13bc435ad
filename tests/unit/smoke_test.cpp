/*
 * Checks the message text that goes with a missing-file runtime error.
 */
#include <gtest/gtest.h>

#include "driver/failure.h"

TEST(FailureMessages, NameTheRuntimeError) {
  EXPECT_EQ(kovalin::Message(kovalin::RuntimeError::FileNotFound), "File not found");
}
