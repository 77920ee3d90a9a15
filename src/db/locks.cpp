// The byte-range lock functions that drivers use (over FFLock and FFUnLock, which take
// open-file-description locks), the registry-backed lock switches and the network message.
//
// A lock descriptor gives the file handle, a retry count and the base offset of the lock
// area; record locks lie one byte each after the base, the file lock covers the range one
// byte after the base, and the append lock is the base byte itself.
#include "db/db.h"

#include "platform/platform.h"

#include <zuleno/callconv.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <cstdarg>

using namespace zu::db;

namespace {
constexpr uint32_t kAppendRetries = 111;

ZU_LOGIC lock(const ZU_LOCKDESC *l, uint32_t offset, uint32_t length) {
  return l && FFLock(l->handle, offset, length) ? 1 : 0;
}
ZU_LOGIC unlock(const ZU_LOCKDESC *l, uint32_t offset, uint32_t length) {
  return l && FFUnLock(l->handle, offset, length) ? 1 : 0;
}

// The registry switch `name` before the call; one LOGIC argument writes it and the
// database setting `code`.
ZU_RESULT registry_switch(const char *name, uint32_t code, uint32_t count, va_list ap) {
  uint32_t v = 0;
  const settings_store *s = store();
  const bool before = s && s->get && s->get(name, &v) && v;
  if (ZU_COUNT_ARGS(count) == 1) {
    const USUAL arg = va_arg(ap, USUAL);
    if ((arg.type & 0xFFu) == ZU_T_LOGIC) {
      if (s && s->put) s->put(name, arg.value ? 1 : 0);
      if (USUAL *slot = setting(code)) *slot = USUAL{arg.value ? 1u : 0u, ZU_T_LOGIC};
    }
  }
  return ZuResult(before ? 1 : 0, ZU_T_LOGIC);
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL NetAlck(const ZU_LOCKDESC *l) {
  if (!l) return 0;
  if (lock(l, l->base, 1)) return 1;
  for (uint32_t i = 0; i < kAppendRetries; ++i) {
    if (lock(l, l->base, 1)) return 1;
  }
  return 0;
}
ZU_API ZU_LOGIC ZU_STDCALL NetAunl(const ZU_LOCKDESC *l) { return l ? unlock(l, l->base, 1) : 0; }
ZU_API ZU_LOGIC ZU_STDCALL NetFlck(const ZU_LOCKDESC *l) { return l ? lock(l, l->base + 1, l->length) : 0; }
ZU_API ZU_LOGIC ZU_STDCALL NetFunl(const ZU_LOCKDESC *l) { return l ? unlock(l, l->base + 1, l->length) : 0; }
ZU_API ZU_LOGIC ZU_STDCALL NetRlck(const ZU_LOCKDESC *l, uint32_t record) {
  return l ? lock(l, l->base + record, 1) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL NetRunl(const ZU_LOCKDESC *l, uint32_t record) {
  return l ? unlock(l, l->base + record, 1) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL IndexExclLock(const ZU_LOCKDESC *l) {
  if (!l) return 0;
  for (uint32_t i = 0; i < l->tries; ++i)
    if (lock(l, l->base, 1)) return 1;
  return 0;
}
ZU_API ZU_LOGIC ZU_STDCALL IndexExclUnlock(const ZU_LOCKDESC *l) { return l ? unlock(l, l->base, 1) : 0; }
ZU_API uint32_t ZU_STDCALL GetLockTries(uint32_t) { return 0; }

// The two registry switches of index locking.
#define ZU_SWITCH_ENTRY(name, value_name, setting)                \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) {           \
    va_list ap;                                                   \
    va_start(ap, count);                                          \
    const ZU_RESULT r = registry_switch(value_name, setting, count, ap); \
    va_end(ap);                                                   \
    return r;                                                     \
  }
ZU_SWITCH_ENTRY(IndexHPLock, "HPLock", ZU_SET_HPLOCK)
ZU_SWITCH_ENTRY(NewIndexLock, "NewIndexLockOffset", ZU_SET_NEWINDEXLOCK)
#undef ZU_SWITCH_ENTRY
ZU_API ZU_LOGIC ZU_STDCALL NewLocks(void) {
  uint32_t v = 0;
  const settings_store *s = store();
  return s && s->get && s->get("NewIndexLockOffset", &v) && v ? 1 : 0;
}

ZU_API int32_t ZU_STDCALL NetMess(const char *text) {
  return zu::platform::message_box("Message from network", text ? text : "", 0);
}
