// Test fixtures and small helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>
#include <zuleno/zuleno.h>

#include "helpers/start.h"

#include <cstring>
#include <string>

namespace zutest {

// Starts the runtime as an application does and stops it after the test.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, zutest::start_runtime());
  }
  void TearDown() override { RTExit(); }
};

inline USUAL U(uint32_t value, uint32_t type) { return USUAL{value, type}; }
inline USUAL Long(int32_t v) { return USUAL{static_cast<uint32_t>(v), ZU_T_LONGINT}; }
inline USUAL Logic(bool v) { return USUAL{v ? 1u : 0u, ZU_T_LOGIC}; }
inline USUAL Nil() { return USUAL{0, ZU_T_NIL}; }

// The characters of a STRING value word (length from its header).
inline std::string Str(uint32_t s) {
  if (!s) return std::string();
  return std::string(reinterpret_cast<const char *>(s), SLen(s));
}

// A STRING block built in test memory: header, characters, zero byte.
struct TestString {
  alignas(4) unsigned char bytes[8 + 256];
  explicit TestString(const std::string &text) {
    ZU_BLOCKHDR h{static_cast<uint32_t>(text.size()), 0x80 | ZU_K_STRING, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, text.data(), text.size());
    bytes[8 + text.size()] = 0;
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(bytes + 8); }
  USUAL usual() const { return USUAL{value(), ZU_T_STRING}; }
};

}  // namespace zutest
