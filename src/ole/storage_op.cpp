// The storage helpers of the OLE classes: OLEDBSTORAGE objects on a storage, saving an
// object's storage under a name, and the registered class of a storage.
//
// Every storage these helpers open or create is opened transacted, read-write and
// exclusive (kHelperMode). Names arrive as ANSI texts and are converted to UTF-16 through
// the OLE code page; a name that is not a valid element name opens nothing.
#include <zuleno/ole.h>
#include <zuleno/items.h>
#include <zuleno/objects.h>
#include <zuleno/oldspace.h>

#include "symbols/atom_numbers.h"
#include "memory/dynmem.h"
#include "ole/class_names.h"
#include "ole/compound.h"
#include "platform/ole_services.h"
#include "symbols/predefined.h"

#include <cstring>
#include <string>

namespace zu::ole {
namespace {

constexpr uint32_t kHelperMode = ZU_STGM_TRANSACTED | ZU_STGM_SHARE_EXCLUSIVE | ZU_STGM_READWRITE;
static_assert(kHelperMode == 0x10012);

using namespace zu::atom_numbers;
constexpr uint32_t kSymOleDbStorage = kSymOledbstorage, kSymOleObject = kSymOleobject,
                   kSymSaveToDbStorage = kSymSavetodbstorage, kSymRootStorage = kSymRootstorage,
                   kSymSubStorageName = kSymSubstoragename;
static_assert(zu::atoms::predefined_is(kSymOleDbStorage, "OLEDBSTORAGE"));
static_assert(zu::atoms::predefined_is(kSymOleObject, "OLEOBJECT"));
static_assert(zu::atoms::predefined_is(kSymSaveToDbStorage, "SAVETODBSTORAGE"));
static_assert(zu::atoms::predefined_is(kSymRootStorage, "ROOTSTORAGE"));
static_assert(zu::atoms::predefined_is(kSymSubStorageName, "SUBSTORAGENAME"));

std::u16string wide_name(const char *text, size_t n) {
  return zu::platform::ansi_to_utf16(zu::platform::ole_ansi_code_page(), text, n);
}

const OLECHAR *w(const std::u16string &s) { return reinterpret_cast<const OLECHAR *>(s.c_str()); }

uint32_t new_string(const std::string &s) {
  USUAL u{0, ZU_T_NIL};
  ItemPutCL(&u, s.data(), static_cast<uint32_t>(s.size()));
  return u.type == ZU_T_STRING ? u.value : 0;
}

// The registered name of a storage's class as a new STRING; the null string when the
// storage cannot tell its class.
uint32_t class_name_of(ZU_IStorage *s) {
  ZU_STATSTG st;
  std::memset(&st, 0, sizeof st);
  if (s->lpVtbl->Stat(s, &st, ZU_STATFLAG_NONAME) != ZU_S_OK) return 0;
  if (st.pwcsName) CoTaskMemFree(st.pwcsName);  // a storage that ignored the flag
  return new_string(registered_name(st.clsid));
}

ZU_IStorage *open_sub(ZU_IStorage *s, const std::u16string &name) {
  if (!s || !valid_name(name)) return nullptr;
  ZU_IStorage *sub = nullptr;
  if (s->lpVtbl->OpenStorage(s, w(name), nullptr, kHelperMode, nullptr, 0, &sub) != ZU_S_OK)
    return nullptr;
  return sub;
}

// Releases a storage when the scope ends.
struct held {
  ZU_IStorage *s;
  ~held() {
    if (s) s->lpVtbl->Release(s);
  }
};

// Whether a value word is an object's: a block of kind OBJECT in the active semispace, or a
// live old-space object. Only then may its class be asked; any other word (a number, a
// string's payload) has no class pointer to read.
bool is_object_word(uint32_t obj) {
  if (zu::gc::in_active(obj) && zu::gc::in_active(obj - 8))
    return (zu::gc::header(obj)->kind & 0x7Fu) == ZU_K_OBJECT;
  return IsOldSpaceObject(obj) != 0;
}

bool answer_true(ZU_RESULT r) {
  const uint32_t value = static_cast<uint32_t>(r), type = static_cast<uint32_t>(r >> 32);
  return (type == ZU_T_LOGIC || type == ZU_T_LONGINT) && value != 0;
}

}  // namespace
}  // namespace zu::ole

using namespace zu::ole;

ZU_API uint32_t ZU_STDCALL CreateStorageOP(ZU_IStorage *storage, uint32_t name, uint32_t name2) {
  const USUAL cls{kSymOleDbStorage, ZU_T_SYMBOL};
  const USUAL stg{reinterpret_cast<uint32_t>(storage), ZU_T_PTR};
  const ZU_RESULT r = name2 ? CCreateInstance(4, cls, stg, USUAL{name, ZU_T_STRING},
                                              USUAL{name2, ZU_T_STRING})
                            : CCreateInstance(3, cls, stg, USUAL{name, ZU_T_STRING});
  return static_cast<uint32_t>(r >> 32) == ZU_T_OBJECT ? static_cast<uint32_t>(r) : 0;
}

ZU_API int32_t ZU_STDCALL SaveStorageOP(ZU_IStorage *storage, const char *name, uint32_t obj) {
  if (!storage || !name || !is_object_word(obj)) return 0;
  if (IsInstanceOf(obj, kSymOleObject)) {
    // The object is kept rooted: making the name and the new storage may move it.
    uint32_t keep[2] = {obj, 0};
    zu::gc::root_guard guard(keep, 2);
    keep[1] = new_string(name);
    const uint32_t dbs = CreateStorageOP(storage, keep[1], 0);
    if (!dbs) return 0;
    return answer_true(CSend(3, USUAL{keep[0], ZU_T_OBJECT}, USUAL{kSymSaveToDbStorage, ZU_T_SYMBOL},
                             USUAL{dbs, ZU_T_OBJECT}))
               ? 1
               : 0;
  }
  if (!IsInstanceOf(obj, kSymOleDbStorage)) return 0;
  const ZU_RESULT root_r = IVarGet(obj, kSymRootStorage);
  const uint32_t root_type = static_cast<uint32_t>(root_r >> 32);
  if (root_type != ZU_T_PTR && root_type != ZU_T_LONGINT && root_type != ZU_T_DWORD) return 0;
  auto *root = reinterpret_cast<ZU_IStorage *>(static_cast<uint32_t>(root_r));
  const ZU_RESULT sub_r = IVarGet(obj, kSymSubStorageName);
  if (static_cast<uint32_t>(sub_r >> 32) != ZU_T_STRING || !root) return 0;
  const uint32_t sub_text = static_cast<uint32_t>(sub_r);
  const std::u16string from = wide_name(reinterpret_cast<const char *>(sub_text), SLen(sub_text));
  const std::u16string to = wide_name(name, std::strlen(name));
  if (root == storage && compare_names(from, to) == 0) return 1;  // already saved there

  held src{open_sub(root, from)};
  if (!src.s || !valid_name(to)) return 0;
  held dst{nullptr};
  if (storage->lpVtbl->CreateStorage(storage, w(to), kHelperMode, 0, 0, &dst.s) != ZU_S_OK) return 0;
  if (src.s->lpVtbl->CopyTo(src.s, 0, nullptr, nullptr, dst.s) != ZU_S_OK) return 0;
  return dst.s->lpVtbl->Commit(dst.s, ZU_STGC_OVERWRITE) == ZU_S_OK ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL GetStorageType(ZU_IStorage *storage) {
  return storage ? class_name_of(storage) : 0;
}

ZU_API uint32_t ZU_STDCALL GetStgServer(ZU_IStorage *storage, const char *name) {
  if (!name) return 0;
  held sub{open_sub(storage, wide_name(name, std::strlen(name)))};
  return sub.s ? class_name_of(sub.s) : 0;
}

ZU_API ZU_IStorage *ZU_STDCALL GetSubStorage(ZU_IStorage *storage, const char *name) {
  if (!name) return nullptr;
  return open_sub(storage, wide_name(name, std::strlen(name)));
}
