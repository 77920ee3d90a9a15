// The test class library of the OLE classes (see ole_classes.h).
#include "helpers/ole_classes.h"

#include "helpers/errors.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/items.h>
#include <zuleno/objects.h>

#include <cstdarg>
#include <cstring>

extern "C" {
const char zt_ole_contents[] = "object data of the test document";
const GUID zt_ole_clsid = {0x7A756C65, 0x6E6F, 0x4F4C, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
}

namespace {

// Both stay 0 until zt_ole_declare_classes fills them, and the INIT methods below use them to name
// the variables they store into, so the classes must be declared before any instance is made.
uint32_t sym_dispatch, sym_second;

// Methods are entered over the sender's frame, which need not have the stack alignment the
// compiler assumes, so each method realigns the stack on entry.
#define ZT_METHOD __attribute__((force_align_arg_pointer))

ZT_METHOD ZU_RESULT ZU_CDECL ole_object_init(uint32_t count, uint32_t self, ...) {
  va_list ap;
  va_start(ap, self);
  // The argument is fetched only when the count says it was passed; otherwise NIL is stored, since
  // va_arg would read whatever lies beyond the arguments.
  const USUAL p = ZU_COUNT_ARGS(count) >= 1 ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  va_end(ap);
  IVarPutSelf(self, sym_dispatch, p);
  return ZuResult(self, ZU_T_OBJECT);
}

ZT_METHOD ZU_RESULT ZU_CDECL ole_dbstorage_init(uint32_t count, uint32_t self, ...) {
  va_list ap;
  va_start(ap, self);
  USUAL a[3] = {};
  // Stops at the passed count, so omitted arguments keep their zeroed USUAL: INIT(storage, name)
  // fills a[0] and a[1] and leaves a[2] zero. Arguments after the third are ignored.
  for (uint32_t i = 0; i < 3 && i < ZU_COUNT_ARGS(count); ++i) a[i] = va_arg(ap, USUAL);
  va_end(ap);
  IVarPutSelf(self, zutest::kAtomRootstorage, a[0]);
  IVarPutSelf(self, zutest::kAtomSubstoragename, a[1]);
  IVarPutSelf(self, sym_second, a[2]);
  return ZuResult(self, ZU_T_OBJECT);
}

ZU_RESULT logic(bool v) { return ZuResult(v ? 1 : 0, ZU_T_LOGIC); }

ZT_METHOD ZU_RESULT ZU_CDECL ole_object_save(uint32_t count, uint32_t self, ...) {
  va_list ap;
  va_start(ap, self);
  const USUAL dbs = ZU_COUNT_ARGS(count) >= 1 ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  va_end(ap);
  // The value word is an object only under this type, so it is checked before IVarGet is given it.
  if (dbs.type != ZU_T_OBJECT) return logic(false);
  const USUAL root = ZuUsualOf(IVarGet(dbs.value, zutest::kAtomRootstorage));
  const USUAL name = ZuUsualOf(IVarGet(dbs.value, zutest::kAtomSubstoragename));
  // Both value words are cast to pointers below, which holds only for these two types.
  if (root.type != ZU_T_PTR || name.type != ZU_T_STRING) return logic(false);
  auto *stg = reinterpret_cast<ZU_IStorage *>(root.value);
  OLECHAR wname[32] = {};
  const char *text = reinterpret_cast<const char *>(name.value);
  // Copies at most 31 characters, so the last element of the zeroed array always ends the name; a
  // name of 40 characters is cut to 31. Going through unsigned char keeps byte 0xE9 as 0x00E9
  // instead of sign-extending it.
  for (size_t i = 0; i < 31 && text[i]; ++i) wname[i] = static_cast<unsigned char>(text[i]);
  ZU_IStorage *sub = nullptr;
  if (stg->lpVtbl->CreateStorage(stg, wname, 0x10012 | ZU_STGM_CREATE, 0, 0, &sub)) return logic(false);
  const OLECHAR contents[] = {'C', 'O', 'N', 'T', 'E', 'N', 'T', 'S', 0};
  ZU_IStream *s = nullptr;
  bool ok = sub->lpVtbl->CreateStream(sub, contents, ZU_STGM_READWRITE | ZU_STGM_SHARE_EXCLUSIVE, 0, 0,
                                      &s) == ZU_S_OK;
  if (ok) {
    uint32_t done = 0;
    // The literal's closing zero is left out, so the stream receives 32 bytes.
    ok = s->lpVtbl->Write(s, zt_ole_contents, sizeof zt_ole_contents - 1, &done) == ZU_S_OK;
    s->lpVtbl->Release(s);
  }
  // Each step runs only if those before it succeeded, so a failed write is never committed; the
  // sub-storage is released either way.
  ok = ok && sub->lpVtbl->SetClass(sub, &zt_ole_clsid) == ZU_S_OK;
  ok = ok && sub->lpVtbl->Commit(sub, 0) == ZU_S_OK;
  sub->lpVtbl->Release(sub);
  return logic(ok);
}

}  // namespace

// The atoms come first because the variable declarations use them, and the classes come before the
// methods attached to them. The first failure answers -1 and leaves the earlier declarations in
// place.
extern "C" int zt_ole_declare_classes(void) {
  sym_dispatch = SysAddAtom("DISPATCH");
  sym_second = SysAddAtom("SECONDNAME");
  using namespace zutest;  // kAtom<identifier> of the predefined atoms
  if (DeclareClass(kAtomOleobject, 0, 16, 0, nullptr, 0, 1,
                   ZU_IVARDECL{sym_dispatch, 8, ZU_T_USUAL, 1, 4}))
    return -1;
  // Each USUAL takes 8 bytes, so the variables at 8, 16 and 24 fill the instance up to its size of
  // 32; another variable would need a larger size.
  if (DeclareClass(kAtomOledbstorage, 0, 32, 0, nullptr, 0, 3,
                   ZU_IVARDECL{kAtomRootstorage, 8, ZU_T_USUAL, 1, 4},
                   ZU_IVARDECL{kAtomSubstoragename, 16, ZU_T_USUAL, 1, 4},
                   ZU_IVARDECL{sym_second, 24, ZU_T_USUAL, 1, 4}))
    return -1;
  if (DeclareMethod(kAtomOleobject, kAtomInit, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                    reinterpret_cast<void *>(&ole_object_init), 1) ||
      DeclareMethod(kAtomOleobject, kAtomSavetodbstorage, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                    reinterpret_cast<void *>(&ole_object_save), 1) ||
      DeclareMethod(kAtomOledbstorage, kAtomInit, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                    reinterpret_cast<void *>(&ole_dbstorage_init), 3))
    return -1;
  return 0;
}
