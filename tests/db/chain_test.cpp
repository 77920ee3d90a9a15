#include <gtest/gtest.h>
TEST(DbChain, Placeholder) {}
