// The allocation counter behind ZU_FAIL_ALLOC (see failalloc.h). The counter is atomic
// because threads allocate static memory without a common lock of the collector.
#include "memory/failalloc.h"
#include "platform/file_services.h"

#include <atomic>
#include <cstdlib>

namespace zu::mem::failalloc {

namespace {

std::atomic<uint32_t> target{0};  // 0: no failure pending
std::atomic<uint32_t> attempts{0};
std::atomic<bool> handed_out{false};

uint32_t setting() {
  std::string text;
  if (!zu::platform::env_get("ZU_FAIL_ALLOC", &text) || text.empty()) return 0;
  const char *s = text.c_str();
  char *end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  return end && *end == 0 && *s != '-' && v <= UINT32_MAX ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

void fail_after(uint32_t n) {
  target.store(0);
  attempts.store(0);
  handed_out.store(false);
  target.store(n);
  active = n != 0;
}

void arm() { fail_after(setting()); }
void disarm() { fail_after(0); }

bool armed() { return target.load(std::memory_order_relaxed) != 0 && !handed_out.load(); }

bool fail_now() {
  const uint32_t t = target.load(std::memory_order_relaxed);
  if (t == 0) return false;
  if (attempts.fetch_add(1) + 1 != t) return false;
  handed_out.store(true);
  return true;
}

bool hit() { return handed_out.load(); }
uint32_t count() { return attempts.load(); }

}  // namespace zu::mem::failalloc
