// Storage, stream and enumerator objects with the standard-call method tables of
// zuleno/ole.h, over the in-memory trees of compound.h.
//
// A storage object shows a working node. A direct storage's working node is its parent's
// node for it, so changes reach the parent at once; a transacted one works on a copy and
// Commit copies it back into that node (for a root storage: writes the file), Revert
// copies the parent's node (the root: the file's last committed tree) again.
//
// Invariants:
//  1. A child object holds a reference on its parent (storage or owning storage of a
//     stream), so a parent outlives everything opened from it.
//  2. An object is live while the generation it recorded at opening equals its parent's
//     current one and its parent is live; Revert bumps the generation, so what was opened
//     before it answers ZU_STG_E_REVERTED and its nodes are never written again.
//  3. An element name is in its storage's open list, with the generation it was opened
//     under, exactly while a live object has it open; opening it again is refused.
//  4. Only the transacted root writes its file, at Commit; a direct root also at its last
//     Release when something changed.
#include "ole/storage.h"

#include "platform/ole_services.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace zu::ole {
namespace {

// Returned when the access bits of a mode ask for the unassigned value 3, when an element or file
// is created without write access, or when MoveElementTo gets flags above 1.
constexpr HRESULT kInvalidFlag = static_cast<HRESULT>(0x800300FFu);
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);
// The largest stream size accepted by writes and SetSize, 2147483647 bytes. It is held in 64 bits
// so that it can be compared with positions and sizes without narrowing them first.
constexpr uint64_t kMaxStream = 0x7FFFFFFFu;

const GUID kIidUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidEnum = {0x0000000D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidSequential = {0x0C733A30, 0x2A1C, 0x11CE,
                             {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// Compares all 16 bytes by value, since callers pass their own copies of an identifier. A null
// pointer matches nothing.
bool same_guid(const GUID *a, const GUID &b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

// The reason for the latest StgOpenStorage failure, shared by the whole process. That call clears
// it once its out pointer has been checked, so an early refusal such as an empty name leaves it
// empty.
std::string open_error;

// One opened element. The generation keeps an entry made before a Revert apart from a later
// opening of the same name, as both can be in the list at once.
struct open_entry {
  std::u16string name;
  uint32_t gen;
};

struct storage_obj : ZU_IStorage {
  // Starts at one for the caller who receives the object. Each child storage, stream and stream
  // clone adds one more.
  uint32_t refs = 1;
  // The node this object reads and changes. For a direct storage it is the very node in the
  // parent's tree, for a transacted one a private deep copy.
  std::shared_ptr<node> working;
  std::shared_ptr<node> origin;     // the parent's node for this storage (null for a root)
  // A plain pointer, kept valid by the reference counted on the parent at opening and dropped in
  // stg_release.
  storage_obj *parent = nullptr;
  uint32_t parent_gen = 0;
  std::u16string name;
  // Raised by each successful Revert of this storage. Objects opened from it compare their
  // recorded value with this one to learn whether they are still live.
  uint32_t gen = 0;
  uint32_t mode = 0;
  uint32_t depth = 0;
  bool transacted = false;
  bool writable = false;
  // Set by touch on a direct root and cleared by a successful write_file. It decides whether
  // Commit or the last Release of a direct root has anything to write.
  bool dirty = false;
  std::vector<open_entry> open;
  // Root storages only.
  std::string path;
  // What a transacted root's Revert goes back to. write_file replaces it with a deep copy after
  // the file has been written.
  std::shared_ptr<node> committed;
};

struct stream_obj : ZU_IStream {
  uint32_t refs = 1;
  storage_obj *owner = nullptr;
  uint32_t owner_gen = 0;
  // Shared with the storage's tree and with clones, so a write through one handle is seen by the
  // others. The shared pointer also keeps the node in memory after a Revert has dropped it from
  // the tree.
  std::shared_ptr<node> n;
  std::u16string name;
  // May lie beyond the end of the data. Reads there give zero bytes and a write fills the gap with
  // zeros.
  uint64_t pos = 0;
  uint32_t mode = 0;
  bool writable = false;
  bool listed = false;  // in the owner's open list (a clone is not)
};

struct enum_obj : ZU_IEnumSTATSTG {
  uint32_t refs = 1;
  // Shares the nodes but owns its list, so the enumerator needs no reference on the storage it
  // came from.
  std::vector<std::shared_ptr<node>> items;
  size_t next = 0;
};

// Declared ahead because the functions that build objects need the tables, while the tables need
// the methods defined further down.
extern const ZU_IStorageVtbl storage_vtbl;
extern const ZU_IStreamVtbl stream_vtbl;
extern const ZU_IEnumSTATSTGVtbl enum_vtbl;

// These casts hold only for objects built here. A destination storage or stream passed in by a
// caller may be of another kind and is therefore reached through its lpVtbl alone.
storage_obj *S(ZU_IStorage *p) { return static_cast<storage_obj *>(p); }
stream_obj *T(ZU_IStream *p) { return static_cast<stream_obj *>(p); }
enum_obj *E(ZU_IEnumSTATSTG *p) { return static_cast<enum_obj *>(p); }

// Walks up to the root, since a Revert at any level cuts off everything opened below it. If a
// grandparent goes from generation 0 to 1, a grandchild's own parent still matches, but the next
// step up finds 0 against 1 and the answer is false.
bool live(const storage_obj *s) {
  for (; s->parent; s = s->parent)
    if (s->parent_gen != s->parent->gen) return false;
  return true;
}
bool live(const stream_obj *t) { return t->owner_gen == t->owner->gen && live(t->owner); }

// Skips entries of older generations, so a name still held by an object from before a Revert can
// be opened again.
bool is_open(const storage_obj *s, const std::u16string &name) {
  for (const open_entry &e : s->open)
    if (e.gen == s->gen && compare_names(e.name, name) == 0) return true;
  return false;
}
// Removes the entry of exactly this name and generation. With "A" listed under generations 0 and
// 1, releasing the stale object takes out the first and leaves the newer opening guarded.
void unlist(storage_obj *s, const std::u16string &name, uint32_t gen) {
  for (size_t i = 0; i < s->open.size(); ++i)
    if (s->open[i].gen == gen && compare_names(s->open[i].name, name) == 0) {
      s->open.erase(s->open.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
}

// Marks the root dirty when the change reaches it directly.
void touch(storage_obj *s) {
  // A transacted storage on the way ends the walk, because the change is so far only in its
  // private copy. Its Commit calls touch again from its parent. A chain of direct storages leads
  // to the direct root, whose own tree has then changed.
  while (!s->transacted) {
    if (!s->parent) {
      s->dirty = true;
      return;
    }
    s = s->parent;
  }
}

// Join and split the two 32-bit halves of a time: 0x0000000100000002 becomes low 2 and high 1, and
// back.
uint64_t ft(const ZU_FILETIME *t) { return (uint64_t{t->dwHighDateTime} << 32) | t->dwLowDateTime; }
ZU_FILETIME ft(uint64_t v) { return ZU_FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; }

// The copy comes from the COM task allocator because the receiver of a STATSTG frees the name with
// CoTaskMemFree. The size counts two bytes for each character and one closing zero: "abc" takes 8
// bytes. Null means no memory.
OLECHAR *task_copy(const std::u16string &s) {
  auto *p = static_cast<OLECHAR *>(CoTaskMemAlloc(static_cast<uint32_t>((s.size() + 1) * 2)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * 2);
  p[s.size()] = 0;
  return p;
}

HRESULT fill_stat(const node &n, const std::u16string &name, uint32_t mode, ZU_STATSTG *out,
                  uint32_t flag) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  // Clears everything first, so pwcsName is null when no name is asked for or when its allocation
  // fails.
  std::memset(out, 0, sizeof *out);
  if (flag != ZU_STATFLAG_NONAME) {
    out->pwcsName = task_copy(name);
    if (!out->pwcsName) return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  out->type = n.type;
  // Storages report size 0; only streams have a byte count.
  out->cbSize = n.type == ZU_STGTY_STREAM ? n.data.size() : 0;
  out->mtime = ft(n.mtime);
  out->ctime = ft(n.ctime);
  out->grfMode = mode;
  out->clsid = n.clsid;
  out->grfStateBits = n.state;
  return ZU_S_OK;
}

// The two low bits hold the access: 0 read, 1 write, 2 both. The value 3 has no meaning and is
// refused. wants_write is true for 1 and 2, so callers run this check as well.
HRESULT check_mode(uint32_t mode) { return (mode & 3u) == 3u ? kInvalidFlag : ZU_S_OK; }
bool wants_write(uint32_t mode) { return (mode & 3u) != 0; }

storage_obj *new_storage() {
  auto *s = new (std::nothrow) storage_obj();
  if (s) s->lpVtbl = &storage_vtbl;
  return s;
}

// Opens child node k of s as a storage object.
HRESULT open_child_storage(storage_obj *s, const std::shared_ptr<node> &k, uint32_t mode,
                           ZU_IStorage **out) {
  storage_obj *c = new_storage();
  if (!c) return ZU_STG_E_INSUFFICIENTMEMORY;
  c->transacted = (mode & ZU_STGM_TRANSACTED) != 0;
  try {
    // The deep copy gives a transacted child its private tree. A direct child takes the node
    // itself, so its changes are in the parent's tree at once.
    c->working = c->transacted ? deep_copy(*k) : k;
    // Both steps that may run out of memory in this block come before the parent's count is
    // raised, so the failure path only has to delete the new object.
    s->open.push_back({k->name, s->gen});
  } catch (const std::bad_alloc &) {
    delete c;
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  c->origin = k;
  c->parent = s;
  c->parent_gen = s->gen;
  c->name = k->name;
  c->mode = mode;
  c->depth = s->depth + 1;
  c->writable = wants_write(mode);
  // The child's reference on its parent, given back in stg_release after the child is deleted.
  ++s->refs;
  *out = c;
  return ZU_S_OK;
}

HRESULT open_child_stream(storage_obj *s, const std::shared_ptr<node> &k, uint32_t mode,
                          ZU_IStream **out) {
  auto *t = new (std::nothrow) stream_obj();
  if (!t) return ZU_STG_E_INSUFFICIENTMEMORY;
  t->lpVtbl = &stream_vtbl;
  try {
    s->open.push_back({k->name, s->gen});
  } catch (const std::bad_alloc &) {
    delete t;
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  t->owner = s;
  t->owner_gen = s->gen;
  t->n = k;
  t->name = k->name;
  t->mode = mode;
  t->writable = wants_write(mode);
  // Tells str_release to take the name off the owner's open list. Only the opening that added the
  // entry may do so.
  t->listed = true;
  ++s->refs;
  *out = t;
  return ZU_S_OK;
}

// The common checks of an element-changing call: live, writable, a valid name.
HRESULT may_change(storage_obj *s, const std::u16string &name) {
  // The order fixes which error wins: a reverted storage says so even when it is also read-only or
  // the name is bad.
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_STG_E_ACCESSDENIED;
  if (!valid_name(name)) return ZU_STG_E_INVALIDNAME;
  return ZU_S_OK;
}

void remove_child(node &n, const std::u16string &name) {
  for (size_t i = 0; i < n.kids.size(); ++i)
    if (compare_names(n.kids[i]->name, name) == 0) {
      n.kids.erase(n.kids.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
}

// QueryInterface of every object kind here: the object itself, with one more reference, for
// IUnknown and for the interfaces it implements.
HRESULT query_self(void *self, uint32_t *refs, const GUID *iid, void **out,
                   std::initializer_list<const GUID *> implemented) {
  // refs is passed as a pointer because the three object kinds keep their counters in unrelated
  // structs. The count rises only on a match, and a refusal sets the out pointer to null.
  if (!out) return ZU_E_POINTER;
  bool known = same_guid(iid, kIidUnknown);
  for (const GUID *g : implemented) known = known || same_guid(iid, *g);
  if (!known) {
    *out = nullptr;
    return ZU_E_NOINTERFACE;
  }
  ++*refs;
  *out = self;
  return ZU_S_OK;
}

// The checks of CreateStream and CreateStorage, then the new element of that type in the
// working node, replacing one of its name when the mode allows it (not while it is open).
HRESULT add_element(storage_obj *s, const OLECHAR *name, uint32_t mode, uint32_t type,
                    std::shared_ptr<node> *out) {
  // name_text keeps at most 32 characters, one more than allowed, so an overlong name stays too
  // long and may_change refuses it instead of cutting it to a valid one.
  const std::u16string nm = name_text(name);
  if (HRESULT h = may_change(s, nm)) return h;
  if (check_mode(mode) || !wants_write(mode)) return kInvalidFlag;
  // The root has depth 0, so a storage at depth 256 can still take streams but no further storage.
  if (type == ZU_STGTY_STORAGE && s->depth + 1 > kMaxDepth) return ZU_STG_E_ACCESSDENIED;
  // The lookup ignores both case and type: with the create flag, a new stream "DATA" replaces a
  // storage "data" and everything below it. Without the flag any element of that name is a
  // refusal.
  if (find_child(*s->working, nm)) {
    if (!(mode & ZU_STGM_CREATE)) return ZU_STG_E_FILEALREADYEXISTS;
    if (is_open(s, nm)) return ZU_STG_E_ACCESSDENIED;
    remove_child(*s->working, nm);
  }
  try {
    auto k = std::make_shared<node>();
    k->name = nm;
    k->type = type;
    s->working->kids.push_back(k);
    touch(s);
    *out = std::move(k);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  return ZU_S_OK;
}

// The checks of OpenStream and OpenStorage: the element of that type, present and not open
// yet, that this storage may open in the mode.
HRESULT element_to_open(storage_obj *s, const OLECHAR *name, uint32_t mode, uint32_t type,
                        std::shared_ptr<node> *out) {
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (check_mode(mode)) return kInvalidFlag;
  const std::u16string nm = name_text(name);
  auto k = find_child(*s->working, nm);
  // An element of the other type counts as not found, so opening a storage as a stream cannot hand
  // out a handle of the wrong kind.
  if (!k || k->type != type) return ZU_STG_E_FILENOTFOUND;
  // A child may not have more access than its storage: writing through it would change a tree that
  // was opened for reading.
  if (wants_write(mode) && !s->writable) return ZU_STG_E_ACCESSDENIED;
  // Each element has one opening at a time, whatever the mode, so even two read-only openings of
  // the same stream are refused. A second handle comes from Clone.
  if (is_open(s, nm)) return ZU_STG_E_ACCESSDENIED;
  *out = std::move(k);
  return ZU_S_OK;
}

HRESULT write_file(storage_obj *s) {
  try {
    // The whole file is built in memory before the path is touched, so running out of memory here
    // leaves the file as it was.
    const std::vector<uint8_t> bytes = write_compound(*s->working);
    zu::platform::file_fault f{};
    if (!zu::platform::replace_file(s->path, bytes, &f))
      return f == zu::platform::file_fault::denied ? ZU_STG_E_ACCESSDENIED : ZU_STG_E_WRITEFAULT;
    s->committed = deep_copy(*s->working);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  // Reached only on success. After a failed write a direct root stays dirty, and a later Commit or
  // the last Release tries again.
  s->dirty = false;
  return ZU_S_OK;
}

// --- storage methods -----------------------------------------------------------------------

HRESULT ZU_STDCALL stg_query(ZU_IStorage *p, const GUID *iid, void **out) {
  return query_self(p, &S(p)->refs, iid, out, {&kIidStorage});
}

uint32_t ZU_STDCALL stg_addref(ZU_IStorage *p) { return ++S(p)->refs; }

uint32_t ZU_STDCALL stg_release(ZU_IStorage *p) {
  storage_obj *s = S(p);
  if (--s->refs) return s->refs;
  // Read before the delete, because the parent's reference is dropped last.
  storage_obj *parent = s->parent;
  if (parent) {
    // Must come before the delete, since it uses this object's name, and before the parent's
    // release, since that may delete the list. Uncommitted changes of a transacted storage are
    // dropped here with its working copy.
    unlist(parent, s->name, s->parent_gen);
  } else if (!s->transacted && s->writable && s->dirty) {
    write_file(s);  // a direct root keeps its changes; nobody is left to hear a failure
  }
  delete s;
  // May be the parent's last reference, in which case the release continues upwards. A caller can
  // release the root first and a stream later; the stream's release then ends the root and writes
  // a dirty direct one.
  if (parent) stg_release(parent);
  return 0;
}

HRESULT ZU_STDCALL stg_create_stream(ZU_IStorage *p, const OLECHAR *name, uint32_t mode, uint32_t,
                                     uint32_t, ZU_IStream **out) {
  if (!out || !name) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::shared_ptr<node> k;
  if (HRESULT h = add_element(S(p), name, mode, ZU_STGTY_STREAM, &k)) return h;
  return open_child_stream(S(p), k, mode, out);
}

HRESULT ZU_STDCALL stg_open_stream(ZU_IStorage *p, const OLECHAR *name, void *, uint32_t mode,
                                   uint32_t, ZU_IStream **out) {
  if (!out || !name) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::shared_ptr<node> k;
  if (HRESULT h = element_to_open(S(p), name, mode, ZU_STGTY_STREAM, &k)) return h;
  return open_child_stream(S(p), k, mode, out);
}

HRESULT ZU_STDCALL stg_create_storage(ZU_IStorage *p, const OLECHAR *name, uint32_t mode,
                                      uint32_t, uint32_t, ZU_IStorage **out) {
  if (!out || !name) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::shared_ptr<node> k;
  if (HRESULT h = add_element(S(p), name, mode, ZU_STGTY_STORAGE, &k)) return h;
  return open_child_storage(S(p), k, mode, out);
}

HRESULT ZU_STDCALL stg_open_storage(ZU_IStorage *p, const OLECHAR *name, ZU_IStorage *,
                                    uint32_t mode, OLECHAR **, uint32_t, ZU_IStorage **out) {
  if (!out || !name) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::shared_ptr<node> k;
  if (HRESULT h = element_to_open(S(p), name, mode, ZU_STGTY_STORAGE, &k)) return h;
  return open_child_storage(S(p), k, mode, out);
}

std::vector<std::u16string> name_list(OLECHAR **snb) {
  std::vector<std::u16string> v;
  // Reads a null-terminated array of names; a null array gives an empty list. The count limit
  // bounds the walk at 65536 entries.
  for (size_t i = 0; snb && snb[i] && i < 65536; ++i) v.push_back(name_text(snb[i]));
  return v;
}

HRESULT ZU_STDCALL stg_copy_to(ZU_IStorage *p, uint32_t n_iid, const GUID *iids, OLECHAR **snb,
                               ZU_IStorage *dst) {
  storage_obj *s = S(p);
  if (!dst) return ZU_STG_E_INVALIDPOINTER;
  if (!live(s)) return ZU_STG_E_REVERTED;
  bool skip_storages = false, skip_streams = false;
  // The identifiers name what to leave out: IStorage excludes the child storages and IStream the
  // streams directly in this storage. Other identifiers have no effect.
  for (uint32_t i = 0; iids && i < n_iid; ++i) {
    if (same_guid(&iids[i], kIidStorage)) skip_storages = true;
    if (same_guid(&iids[i], kIidStream)) skip_streams = true;
  }
  try {
    // A snapshot first: the destination may lie inside this storage.
    const std::shared_ptr<node> snap = deep_copy(*s->working);
    return copy_tree_into(*snap, dst, skip_storages, skip_streams, name_list(snb));
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
}

HRESULT ZU_STDCALL stg_destroy(ZU_IStorage *p, const OLECHAR *name);

HRESULT ZU_STDCALL stg_move_to(ZU_IStorage *p, const OLECHAR *name, ZU_IStorage *dst,
                               const OLECHAR *new_name, uint32_t flags) {
  storage_obj *s = S(p);
  if (!name || !dst || !new_name) return ZU_STG_E_INVALIDPOINTER;
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (flags > 1) return kInvalidFlag;
  const std::u16string nm = name_text(name);
  auto k = find_child(*s->working, nm);
  if (!k) return ZU_STG_E_FILENOTFOUND;
  // Flags 0 moves and 1 copies. Only a move changes this storage, so a copy is allowed from a
  // read-only one.
  if (flags == 0 && !s->writable) return ZU_STG_E_ACCESSDENIED;
  try {
    auto holder = std::make_shared<node>();
    // The new name goes on a copy, so the source element keeps its own name until it is destroyed.
    auto moved = deep_copy(*k);
    moved->name = name_text(new_name);
    if (!valid_name(moved->name)) return ZU_STG_E_INVALIDNAME;
    holder->kids.push_back(moved);
    holder->clsid = GUID{};
    // Copy the element alone: a holder with just it, class and state bits left as dst's.
    ZU_STATSTG st;
    // copy_tree_into ends by setting the destination's class and state bits from its source node.
    // Giving the holder the destination's present values makes that step change nothing. No name
    // is asked for, so there is none to free.
    if (HRESULT h = dst->lpVtbl->Stat(dst, &st, ZU_STATFLAG_NONAME)) return h;
    holder->clsid = st.clsid;
    holder->state = st.grfStateBits;
    if (HRESULT h = copy_tree_into(*holder, dst, false, false, {})) return h;
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  // The source is removed only after the copy has succeeded; a failed copy returns earlier and
  // leaves it in place.
  return flags == 0 ? stg_destroy(p, name) : ZU_S_OK;
}

HRESULT ZU_STDCALL stg_commit(ZU_IStorage *p, uint32_t) {
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_S_OK;
  // A transacted root writes on every Commit, a direct one only when something has changed since
  // its last write.
  if (!s->parent) return s->transacted || s->dirty ? write_file(s) : ZU_S_OK;
  // A direct child has nothing to hand over, as it works on its parent's node.
  if (!s->transacted) return ZU_S_OK;
  try {
    // A second copy is needed: handing over the working nodes themselves would let later
    // uncommitted edits show in the parent. The allocation comes before the first assignment to
    // origin, so running out of memory leaves the parent's node unchanged.
    auto copy = deep_copy(*s->working);
    s->origin->kids = std::move(copy->kids);
    s->origin->clsid = copy->clsid;
    s->origin->state = copy->state;
    s->origin->ctime = copy->ctime;
    s->origin->mtime = copy->mtime;
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  // Starts at the parent because touch would stop at once on this transacted storage. The commit
  // reaches one level only: under a transacted parent the changes wait for that parent's own
  // Commit.
  touch(s->parent);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_revert(ZU_IStorage *p) {
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->transacted) return ZU_S_OK;
  try {
    // A child goes back to its parent's present node, which holds this child's last commit. The
    // new tree is built before the old one is let go, so on failure the objects opened from it
    // stay live.
    s->working = deep_copy(s->parent ? *s->origin : *s->committed);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  // Cuts off all that was opened from the old working tree. Their entries stay in the open list,
  // ignored by is_open, until those objects are released.
  ++s->gen;
  s->dirty = false;
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_enum(ZU_IStorage *p, uint32_t, void *, uint32_t, ZU_IEnumSTATSTG **out) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  auto *e = new (std::nothrow) enum_obj();
  if (!e) return ZU_STG_E_INSUFFICIENTMEMORY;
  e->lpVtbl = &enum_vtbl;
  try {
    // Copies the list of pointers, not the nodes. Elements added or removed later do not alter the
    // enumeration, but a rename or a new size of a listed element does show.
    e->items = s->working->kids;
  } catch (const std::bad_alloc &) {
    delete e;
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  *out = e;
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_destroy(ZU_IStorage *p, const OLECHAR *name) {
  if (!name) return ZU_STG_E_INVALIDPOINTER;
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_STG_E_ACCESSDENIED;
  const std::u16string nm = name_text(name);
  if (!find_child(*s->working, nm)) return ZU_STG_E_FILENOTFOUND;
  // An open element is refused, as its handle would go on writing to a node no longer in the tree.
  if (is_open(s, nm)) return ZU_STG_E_ACCESSDENIED;
  remove_child(*s->working, nm);
  touch(s);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_rename(ZU_IStorage *p, const OLECHAR *old_name, const OLECHAR *new_name) {
  if (!old_name || !new_name) return ZU_STG_E_INVALIDPOINTER;
  storage_obj *s = S(p);
  const std::u16string from = name_text(old_name), to = name_text(new_name);
  if (HRESULT h = may_change(s, to)) return h;
  auto k = find_child(*s->working, from);
  if (!k) return ZU_STG_E_FILENOTFOUND;
  // The open list finds entries by name, so renaming an open element would leave an entry that no
  // longer matches it.
  if (is_open(s, from)) return ZU_STG_E_ACCESSDENIED;
  // A change of case alone is allowed: "data" to "DATA" compares equal, and the element found
  // under the new name would be the one being renamed.
  if (compare_names(from, to) != 0 && find_child(*s->working, to)) return ZU_STG_E_FILEALREADYEXISTS;
  k->name = to;
  touch(s);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_set_times(ZU_IStorage *p, const OLECHAR *name, const ZU_FILETIME *c,
                                 const ZU_FILETIME *, const ZU_FILETIME *m) {
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_STG_E_ACCESSDENIED;
  // A null name means this storage itself. The access time is accepted and ignored, since nodes
  // keep only creation and change times.
  std::shared_ptr<node> k = name ? find_child(*s->working, name_text(name)) : s->working;
  if (!k) return ZU_STG_E_FILENOTFOUND;
  if (c) k->ctime = ft(c);
  if (m) k->mtime = ft(m);
  touch(s);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_set_class(ZU_IStorage *p, const GUID *clsid) {
  storage_obj *s = S(p);
  if (!clsid) return ZU_STG_E_INVALIDPOINTER;
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_STG_E_ACCESSDENIED;
  s->working->clsid = *clsid;
  touch(s);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_set_state(ZU_IStorage *p, uint32_t bits, uint32_t mask) {
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  if (!s->writable) return ZU_STG_E_ACCESSDENIED;
  // Only the bits in mask change. With state 0xF0, bits 0x0F and mask 0x3C, 0xC0 is kept and 0x0C
  // is set, giving 0xCC.
  s->working->state = (s->working->state & ~mask) | (bits & mask);
  touch(s);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL stg_stat(ZU_IStorage *p, ZU_STATSTG *out, uint32_t flag) {
  storage_obj *s = S(p);
  if (!live(s)) return ZU_STG_E_REVERTED;
  // Reports the name and mode of the opening. For a root that name is the path given by the
  // caller, not the name in the tree.
  return fill_stat(*s->working, s->name, s->mode, out, flag);
}

// Filled by position, so the order has to follow the members of ZU_IStorageVtbl in zuleno/ole.h.
const ZU_IStorageVtbl storage_vtbl = {
    stg_query,     stg_addref,  stg_release,   stg_create_stream, stg_open_stream,
    stg_create_storage, stg_open_storage, stg_copy_to, stg_move_to, stg_commit,
    stg_revert,    stg_enum,    stg_destroy,   stg_rename,        stg_set_times,
    stg_set_class, stg_set_state, stg_stat};

// --- stream methods --------------------------------------------------------------------------

HRESULT ZU_STDCALL str_query(ZU_IStream *p, const GUID *iid, void **out) {
  return query_self(p, &T(p)->refs, iid, out, {&kIidStream, &kIidSequential});
}

uint32_t ZU_STDCALL str_addref(ZU_IStream *p) { return ++T(p)->refs; }

uint32_t ZU_STDCALL str_release(ZU_IStream *p) {
  stream_obj *t = T(p);
  if (--t->refs) return t->refs;
  storage_obj *owner = t->owner;
  // A clone skips this: taking the name off the list would let the element be opened again while
  // the original handle still has it.
  if (t->listed) unlist(owner, t->name, t->owner_gen);
  delete t;
  stg_release(owner);
  return 0;
}

HRESULT ZU_STDCALL str_read(ZU_IStream *p, void *buf, uint32_t n, uint32_t *done) {
  stream_obj *t = T(p);
  if (done) *done = 0;
  if (!buf && n) return ZU_STG_E_INVALIDPOINTER;
  if (!live(t)) return ZU_STG_E_REVERTED;
  const uint64_t size = t->n->data.size();
  // The first test keeps size - pos from wrapping when the position is past the end. With 10
  // bytes, position 7 and 5 wanted, 3 are read and the position becomes 10. A short read still
  // returns ZU_S_OK; the caller learns of it from done.
  const uint64_t take = t->pos >= size ? 0 : std::min<uint64_t>(n, size - t->pos);
  if (take) std::memcpy(buf, t->n->data.data() + t->pos, static_cast<size_t>(take));
  t->pos += take;
  if (done) *done = static_cast<uint32_t>(take);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL str_write(ZU_IStream *p, const void *buf, uint32_t n, uint32_t *done) {
  stream_obj *t = T(p);
  if (done) *done = 0;
  if (!buf && n) return ZU_STG_E_INVALIDPOINTER;
  if (!live(t)) return ZU_STG_E_REVERTED;
  if (!t->writable) return ZU_STG_E_ACCESSDENIED;
  // Testing the position first keeps the subtraction from wrapping, and comparing n with the room
  // left avoids a sum that could overflow. A write that does not fit is refused whole.
  if (t->pos > kMaxStream || n > kMaxStream - t->pos) return kMediumFull;
  auto &d = t->n->data;
  try {
    // Writing 2 bytes at position 10 of a 4-byte stream makes it 12 bytes long, with bytes 4 to 9
    // zero. Writes inside the present size leave the length alone.
    if (d.size() < t->pos + n) d.resize(static_cast<size_t>(t->pos + n), 0);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  if (n) std::memcpy(d.data() + t->pos, buf, n);
  t->pos += n;
  if (done) *done = n;
  touch(t->owner);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL str_seek(ZU_IStream *p, int64_t move, uint32_t origin, uint64_t *pos) {
  stream_obj *t = T(p);
  if (!live(t)) return ZU_STG_E_REVERTED;
  int64_t base;
  switch (origin) {
    case ZU_STREAM_SEEK_SET: base = 0; break;
    case ZU_STREAM_SEEK_CUR: base = static_cast<int64_t>(t->pos); break;
    case ZU_STREAM_SEEK_END: base = static_cast<int64_t>(t->n->data.size()); break;
    default: return ZU_STG_E_INVALIDFUNCTION;
  }
  // base is never negative, so adding a negative move cannot overflow and only the sign of the sum
  // needs a test. A positive move is checked by subtraction before adding. Seeking beyond the end
  // is allowed and does not change the size.
  if ((move < 0 && base + move < 0) || (move > 0 && move > INT64_MAX - base))
    return ZU_STG_E_INVALIDFUNCTION;
  t->pos = static_cast<uint64_t>(base + move);
  if (pos) *pos = t->pos;
  return ZU_S_OK;
}

HRESULT ZU_STDCALL str_set_size(ZU_IStream *p, uint64_t size) {
  stream_obj *t = T(p);
  if (!live(t)) return ZU_STG_E_REVERTED;
  if (!t->writable) return ZU_STG_E_ACCESSDENIED;
  if (size > kMaxStream) return kMediumFull;
  try {
    // Growing adds zeros and shrinking drops the tail. The position is left where it is, even if
    // it is now past the end.
    t->n->data.resize(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  touch(t->owner);
  return ZU_S_OK;
}

HRESULT ZU_STDCALL str_copy_to(ZU_IStream *p, ZU_IStream *dst, uint64_t n, uint64_t *read,
                               uint64_t *written) {
  stream_obj *t = T(p);
  if (read) *read = 0;
  if (written) *written = 0;
  if (!dst) return ZU_STG_E_INVALIDPOINTER;
  if (!live(t)) return ZU_STG_E_REVERTED;
  const uint64_t size = t->n->data.size();
  const uint64_t take = t->pos >= size ? 0 : std::min<uint64_t>(n, size - t->pos);
  // A copy first: dst may be a clone of this stream.
  std::vector<uint8_t> chunk;
  try {
    chunk.assign(t->n->data.begin() + static_cast<ptrdiff_t>(t->pos),
                 t->n->data.begin() + static_cast<ptrdiff_t>(t->pos + take));
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  // The position moves and the count read is reported before the write, so both stand even if the
  // destination then fails.
  t->pos += take;
  if (read) *read = take;
  uint32_t done = 0;
  const HRESULT h = dst->lpVtbl->Write(dst, chunk.data(), static_cast<uint32_t>(take), &done);
  if (written) *written = done;
  return h;
}

// Stream writes go straight into the node, so Commit and Revert have nothing to do beyond
// reporting a dead handle. Undoing or saving changes is the business of the storages above.
HRESULT ZU_STDCALL str_commit(ZU_IStream *p, uint32_t) { return live(T(p)) ? ZU_S_OK : ZU_STG_E_REVERTED; }
HRESULT ZU_STDCALL str_revert(ZU_IStream *p) { return live(T(p)) ? ZU_S_OK : ZU_STG_E_REVERTED; }
// Compound-file streams have no region locks.
HRESULT ZU_STDCALL str_lock(ZU_IStream *, uint64_t, uint64_t, uint32_t) { return ZU_STG_E_INVALIDFUNCTION; }

HRESULT ZU_STDCALL str_stat(ZU_IStream *p, ZU_STATSTG *out, uint32_t flag) {
  stream_obj *t = T(p);
  if (!live(t)) return ZU_STG_E_REVERTED;
  return fill_stat(*t->n, t->name, t->mode, out, flag);
}

HRESULT ZU_STDCALL str_clone(ZU_IStream *p, ZU_IStream **out) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  stream_obj *t = T(p);
  if (!live(t)) return ZU_STG_E_REVERTED;
  auto *c = new (std::nothrow) stream_obj();
  if (!c) return ZU_STG_E_INSUFFICIENTMEMORY;
  c->lpVtbl = &stream_vtbl;
  c->owner = t->owner;
  c->owner_gen = t->owner_gen;
  // The clone shares the data but has its own position, starting at the original's. listed keeps
  // its default of false.
  c->n = t->n;
  c->name = t->name;
  c->pos = t->pos;
  c->mode = t->mode;
  c->writable = t->writable;
  ++t->owner->refs;
  *out = c;
  return ZU_S_OK;
}

// Filled by position like the storage table. str_lock stands in both the lock and the unlock slot,
// which take the same parameters.
const ZU_IStreamVtbl stream_vtbl = {str_query,   str_addref,  str_release, str_read,
                                    str_write,   str_seek,    str_set_size, str_copy_to,
                                    str_commit,  str_revert,  str_lock,    str_lock,
                                    str_stat,    str_clone};

// --- enumerator methods ------------------------------------------------------------------------

HRESULT ZU_STDCALL enum_query(ZU_IEnumSTATSTG *p, const GUID *iid, void **out) {
  return query_self(p, &E(p)->refs, iid, out, {&kIidEnum});
}
uint32_t ZU_STDCALL enum_addref(ZU_IEnumSTATSTG *p) { return ++E(p)->refs; }
uint32_t ZU_STDCALL enum_release(ZU_IEnumSTATSTG *p) {
  if (--E(p)->refs) return E(p)->refs;
  delete E(p);
  return 0;
}
// Fills up to n entries and returns ZU_S_FALSE when fewer were left. Each entry carries a name
// that the caller frees.
HRESULT ZU_STDCALL enum_next(ZU_IEnumSTATSTG *p, uint32_t n, ZU_STATSTG *out, uint32_t *got) {
  enum_obj *e = E(p);
  if (got) *got = 0;
  if (!out && n) return ZU_STG_E_INVALIDPOINTER;
  uint32_t k = 0;
  for (; k < n && e->next < e->items.size(); ++k, ++e->next) {
    const node &nd = *e->items[e->next];
    if (HRESULT h = fill_stat(nd, nd.name, 0, &out[k], ZU_STATFLAG_DEFAULT)) {
      // On failure the caller is told that it got nothing, so the names already handed to earlier
      // entries are freed here. The failing entry has no name to free.
      for (uint32_t i = 0; i < k; ++i) CoTaskMemFree(out[i].pwcsName);
      return h;
    }
  }
  if (got) *got = k;
  return k == n ? ZU_S_OK : ZU_S_FALSE;
}
HRESULT ZU_STDCALL enum_skip(ZU_IEnumSTATSTG *p, uint32_t n) {
  enum_obj *e = E(p);
  const size_t left = e->items.size() - e->next;
  // Stops at the end of the list: with 5 items, 3 already passed and a skip of 4, next becomes 5
  // and the result is ZU_S_FALSE.
  e->next += std::min<size_t>(n, left);
  return n <= left ? ZU_S_OK : ZU_S_FALSE;
}
HRESULT ZU_STDCALL enum_reset(ZU_IEnumSTATSTG *p) {
  E(p)->next = 0;
  return ZU_S_OK;
}
HRESULT ZU_STDCALL enum_clone(ZU_IEnumSTATSTG *p, ZU_IEnumSTATSTG **out) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  auto *c = new (std::nothrow) enum_obj();
  if (!c) return ZU_STG_E_INSUFFICIENTMEMORY;
  c->lpVtbl = &enum_vtbl;
  try {
    // Both enumerators then walk the same snapshot, each from its own place, even if the storage
    // has changed since.
    c->items = E(p)->items;
  } catch (const std::bad_alloc &) {
    delete c;
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  c->next = E(p)->next;
  *out = c;
  return ZU_S_OK;
}

const ZU_IEnumSTATSTGVtbl enum_vtbl = {enum_query, enum_addref, enum_release, enum_next,
                                       enum_skip,  enum_reset,  enum_clone};

HRESULT open_root(const std::string &path, const OLECHAR *name, std::shared_ptr<node> tree,
                  uint32_t mode, ZU_IStorage **out) {
  storage_obj *s = new_storage();
  if (!s) return ZU_STG_E_INSUFFICIENTMEMORY;
  try {
    s->committed = tree;
    s->transacted = (mode & ZU_STGM_TRANSACTED) != 0;
    // A direct root edits the tree it was given. A transacted one edits a copy, leaving committed
    // as the state to revert to.
    s->working = s->transacted ? deep_copy(*tree) : tree;
    s->path = path;
    for (size_t i = 0; name[i] && i < 4096; ++i) s->name.push_back(name[i]);
  } catch (const std::bad_alloc &) {
    delete s;
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
  s->mode = mode;
  s->writable = wants_write(mode);
  *out = s;
  return ZU_S_OK;
}

// Counts at most 4096 characters, the same limit open_root uses for the name it keeps.
std::string path_of(const OLECHAR *name) {
  size_t n = 0;
  while (name[n] && n < 4096) ++n;
  return zu::platform::utf16_path(reinterpret_cast<const char16_t *>(name), n);
}

}  // namespace

// Gives a reference to the shared string, so a caller who wants to keep the text has to copy it
// before the next StgOpenStorage.
const std::string &last_open_error() { return open_error; }

std::u16string name_text(const OLECHAR *name) {
  std::u16string s;
  // The <= lets through 32 characters, so a 40-character name comes back as 32 and fails the
  // length check instead of passing as its first 31. A null name gives an empty string.
  for (size_t i = 0; name && name[i] && i <= kMaxNameChars; ++i) s.push_back(name[i]);
  return s;
}

// Copies the children of src into dst through dst's method table alone, so dst need not be an
// object of this code. The first error ends the copy, and what was already written stays in dst.
HRESULT copy_tree_into(const node &src, ZU_IStorage *dst, bool skip_storages, bool skip_streams,
                       const std::vector<std::u16string> &skip) {
  const uint32_t rw = ZU_STGM_READWRITE | ZU_STGM_SHARE_EXCLUSIVE;
  for (const auto &k : src.kids) {
    // The exclusions hold for this level only; the recursive call below passes none, so a kept
    // storage is copied with all its contents.
    bool skipped = k->type == ZU_STGTY_STORAGE ? skip_storages : skip_streams;
    for (const auto &n : skip)
      if (compare_names(n, k->name) == 0) skipped = true;
    if (skipped) continue;
    std::u16string z = k->name;
    const OLECHAR *name = reinterpret_cast<const OLECHAR *>(z.c_str());
    if (k->type == ZU_STGTY_STREAM) {
      ZU_IStream *t = nullptr;
      if (HRESULT h = dst->lpVtbl->CreateStream(dst, name, rw | ZU_STGM_CREATE, 0, 0, &t)) return h;
      HRESULT h = ZU_S_OK;
      for (size_t off = 0; off < k->data.size() && h == ZU_S_OK;) {
        // Writes at most 1 MiB at a time, which also fits the 32-bit count of Write: 2.5 MiB goes
        // out as 1, 1 and 0.5.
        const uint32_t part = static_cast<uint32_t>(std::min<size_t>(k->data.size() - off, 1u << 20));
        uint32_t done = 0;
        h = t->lpVtbl->Write(t, k->data.data() + off, part, &done);
        // A short write that reports success is turned into an error, as going on would leave a
        // hole in the copied data.
        if (h == ZU_S_OK && done != part) h = ZU_STG_E_WRITEFAULT;
        off += part;
      }
      t->lpVtbl->Release(t);
      if (h) return h;
    } else {
      ZU_IStorage *sub = nullptr;
      // An existing storage of that name is opened and merged into, keeping its elements that src
      // lacks. Only if that fails is a new one created, replacing whatever has the name. Streams,
      // by contrast, are replaced.
      if (dst->lpVtbl->OpenStorage(dst, name, nullptr, rw, nullptr, 0, &sub) != ZU_S_OK) {
        if (HRESULT h = dst->lpVtbl->CreateStorage(dst, name, rw | ZU_STGM_CREATE, 0, 0, &sub))
          return h;
      }
      HRESULT h = copy_tree_into(*k, sub, false, false, {});
      // Needed in case the destination holds changes back until Commit. The sub storage is
      // released whether or not the copy worked.
      if (h == ZU_S_OK) h = sub->lpVtbl->Commit(sub, ZU_STGC_DEFAULT);
      sub->lpVtbl->Release(sub);
      if (h) return h;
    }
  }
  if (HRESULT h = dst->lpVtbl->SetClass(dst, &src.clsid)) return h;
  // The full mask replaces every state bit of dst, also those that src has clear.
  return dst->lpVtbl->SetStateBits(dst, src.state, 0xFFFFFFFFu);
}

}  // namespace zu::ole

using namespace zu::ole;

ZU_API HRESULT ZU_STDCALL StgCreateDocfile(const OLECHAR *name, uint32_t mode, uint32_t,
                                           ZU_IStorage **out) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!name || !name[0]) return ZU_STG_E_INVALIDNAME;
  if ((mode & 3u) == 3u || !wants_write(mode)) return kInvalidFlag;
  const std::string path = path_of(name);
  if (!(mode & ZU_STGM_CREATE) && zu::platform::path_exists(path)) return ZU_STG_E_FILEALREADYEXISTS;
  try {
    auto tree = std::make_shared<node>();
    zu::platform::file_fault f{};
    // An empty compound file is written at once, even for a transacted root, so a bad path or
    // missing permission shows here and not at the first Commit. With the create flag this
    // overwrites an existing file.
    if (!zu::platform::replace_file(path, write_compound(*tree), &f))
      return f == zu::platform::file_fault::denied      ? ZU_STG_E_ACCESSDENIED
             : f == zu::platform::file_fault::not_found ? ZU_STG_E_FILENOTFOUND
                                                        : ZU_STG_E_WRITEFAULT;
    return open_root(path, name, tree, mode, out);
  } catch (const std::bad_alloc &) {
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
}

ZU_API HRESULT ZU_STDCALL StgOpenStorage(const OLECHAR *name, ZU_IStorage *, uint32_t mode,
                                         OLECHAR **, uint32_t, ZU_IStorage **out) {
  if (!out) return ZU_STG_E_INVALIDPOINTER;
  *out = nullptr;
  open_error.clear();
  if (!name || !name[0]) return ZU_STG_E_INVALIDNAME;
  if ((mode & 3u) == 3u) return kInvalidFlag;
  try {
    std::vector<uint8_t> bytes;
    zu::platform::file_fault f{};
    // The file's bytes are taken in whole and the tree is built from them; later calls on the
    // storage work on that tree.
    if (!zu::platform::read_whole_file(path_of(name), &bytes, &f)) {
      open_error = "cannot read the file";
      return f == zu::platform::file_fault::not_found ? ZU_STG_E_FILENOTFOUND
             : f == zu::platform::file_fault::denied  ? ZU_STG_E_ACCESSDENIED
                                                      : ZU_STG_E_READFAULT;
    }
    std::shared_ptr<node> tree;
    bool header_fault = false;
    // read_compound puts its reason in open_error. The two results tell a file that is no compound
    // file from a damaged one.
    if (!read_compound(bytes.data(), bytes.size(), &tree, &open_error, &header_fault))
      return header_fault ? ZU_STG_E_INVALIDHEADER : ZU_STG_E_DOCFILECORRUPT;
    return open_root(path_of(name), name, tree, mode, out);
  } catch (const std::bad_alloc &) {
    open_error = "not enough memory for the file";
    return ZU_STG_E_INSUFFICIENTMEMORY;
  }
}
