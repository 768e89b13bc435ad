// The runtime errors' messages, as the failure report prints them.
#include <gtest/gtest.h>

#include "core/failure.h"

TEST(FailureMessages, NameTheRuntimeError) {
  EXPECT_EQ(kovalin::Message(kovalin::RuntimeError::FileNotFound), "File not found");
}
