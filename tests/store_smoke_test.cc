/*
 * Writes a one-key module file and reads the number back through cfg_open.
 */
#include "support/root.h"
#include "kestrel.h"
using kt::RootTest;
TEST_F(RootTest, Smoke) {
  module("settings.x", "A=1\n");
  FILE *f = cfg_open("settings.x", nullptr, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cfg_get_int(f, "A"), 1u);
  cfg_close(f);
}
