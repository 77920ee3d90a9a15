// The class table: declaration of classes and methods, inheritance by copy, redefinition
// propagation, instance creation with initialisers and INIT, the system object, the class
// queries and lists, and the removal of a module's classes.
//
// Order of calls: startup (RTInit) before any declaration; module start-up code declares
// superclasses before subclasses, then their methods; CreateInstance and the sends read the
// tables; remove_module_classes runs when a library is freed; shutdown at RTExit.
//
// Invariants:
//  1. A class's tables hold copies of its superclass's entries as they were when the class
//     was declared; a later declaration on the superclass reaches the subclass only through
//     redefinition propagation (a class declared again).
//  2. A descriptor is listed in its superclass's subclass list exactly while both are in
//     the table; removing a class detaches it from its superclass first.
//  3. The collector learns an instance's managed slots from its descriptor's root list,
//     built once at declaration from the stored variables (the inherited ones included);
//     an instance whose descriptor is not in the table is scanned by the collector's
//     default rule.
//  4. Nothing in a class record lives in dynamic memory; an instance under construction
//     is held in a rooted slot and re-read from it after every call that can allocate.
#include "base/frame.h"
#include "objects/objects.h"

#include "memory/modules.h"
#include "core/startup.h"
#include "exec/callconv.h"
#include "base/trampoline.h"
#include "errors/errors.h"
#include "memory/dynmem.h"
#include "memory/staticmem.h"
#include "platform/modules.h"
#include "platform/platform.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/staticmem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

// Enters an instance initialiser with EBP at frame (objects_stubs.S).
ZU_HIDDEN_C void zu_objects_call_initialiser(const void *fn, uint32_t *frame);

namespace zu::objects {

last_lookup last __asm__("zu_objects_last");

namespace {

// A descriptor and what the runtime keeps beside it; only the ClassDesc part is public.
struct class_record {
  ClassDesc d;
  uint32_t root_count;  // managed areas of an instance, offsets from the payload
  ZU_ROOTDESC *roots;
};

struct state {
  bool up;
  uint32_t group;
  ClassDesc **buckets;
  uint32_t bucket_count;
  int32_t class_count;
  USUAL sysobj;
  bool sysobj_registered;
} g;

uint32_t buckets_for(uint32_t n) { return (n & 1) ? 3 * n : 3 * n - 1; }
// An announced count of 0 still gets a usable table.
constexpr uint32_t kMinClassBuckets = 61;
constexpr uint32_t kMinIvarBuckets = 127;

void *grp_alloc(uint32_t n) { return zu::mem::alloc_in_group(g.group, n); }
void grp_free(void *p) {
  if (p) MemFree(p);
}

inline uint32_t mhash(uint32_t sym) { return sym % ZU_METHOD_BUCKETS; }

void internal_box(const char *text) { zu::platform::message_box("***Internal Error***", text, 0); }

// --- the collector's view of an instance ------------------------------------------------

bool is_pointer_type(uint32_t type) {
  return type == ZU_T_FLOAT || type == ZU_T_ARRAY || type == ZU_T_OBJECT || type == ZU_T_STRING ||
         type > ZU_T_USUAL;  // a class symbol: the object pointer
}

// The root list of a class: one area per run of managed slots. False when memory is
// refused.
bool build_roots(class_record *c) {
  std::vector<ZU_ROOTDESC> areas;
  const ClassDesc &d = c->d;
  for (uint32_t b = 0; b < d.ivarBuckets; ++b) {
    for (IVarEntry *e = d.ivarTable[b]; e; e = e->next) {
      if (!e->stored || e->offset < 8) continue;
      if (e->type == ZU_T_USUAL) {
        if (e->offset + 8 <= d.instanceSize) areas.push_back(ZU_ROOTDESC{e->offset, 1 | ZU_ROOT_USUAL});
      } else if (is_pointer_type(e->type)) {
        if (e->offset + 4 <= d.instanceSize) areas.push_back(ZU_ROOTDESC{e->offset, 1});
      }
    }
  }
  c->root_count = static_cast<uint32_t>(areas.size());
  if (areas.empty()) return true;
  c->roots = static_cast<ZU_ROOTDESC *>(grp_alloc(static_cast<uint32_t>(areas.size() * sizeof(ZU_ROOTDESC))));
  if (!c->roots) return false;
  memcpy(c->roots, areas.data(), areas.size() * sizeof(ZU_ROOTDESC));
  return true;
}

bool instance_layout(uint32_t desc, zu::gc::instance_roots *out) {
  ClassDesc *c = reinterpret_cast<ClassDesc *>(desc);
  if (find_class(c->symClass) != c) return false;
  // A class that declares no variables at all says nothing about its slots: the collector
  // then takes every slot after the two header words as a USUAL (the runtime's own
  // _CODEBLOCK keeps its body there).
  if (c->ivarCount == 0) return false;
  const class_record *r = reinterpret_cast<const class_record *>(c);
  out->count = r->root_count;
  out->areas = r->roots;
  return true;
}

// --- sends the collector and the calling support make -----------------------------------

// Only objects of the table's classes that understand AXIT (or stand in for it with
// NOMETHOD) receive it: a collection is no place for a no-method error.
void send_axit(uint32_t obj) {
  const ClassDesc *c = class_of(obj);
  if (!c || (!find_method(c, kSymAxit) && !find_method(c, kSymNoMethod))) return;
  send(USUAL{obj, ZU_T_OBJECT}, kSymAxit, nullptr, 0);
}

ZU_RESULT send_hook(USUAL receiver, uint32_t selector, const USUAL *args, uint32_t n) {
  return send(receiver, selector, args, n);
}

// --- table maintenance ------------------------------------------------------------------

void free_entries(ClassDesc *d) {
  if (d->methodTable) {
    for (uint32_t b = 0; b < ZU_METHOD_BUCKETS; ++b) {
      for (MethodEntry *e = d->methodTable[b]; e;) {
        MethodEntry *n = e->next;
        grp_free(e);
        e = n;
      }
    }
    grp_free(d->methodTable);
  }
  if (d->ivarTable) {
    for (uint32_t b = 0; b < d->ivarBuckets; ++b) {
      for (IVarEntry *e = d->ivarTable[b]; e;) {
        IVarEntry *n = e->next;
        grp_free(e);
        e = n;
      }
    }
    grp_free(d->ivarTable);
  }
  d->methodTable = nullptr;
  d->ivarTable = nullptr;
}

void free_record(ClassDesc *d) {
  class_record *r = reinterpret_cast<class_record *>(d);
  free_entries(d);
  grp_free(r->roots);
  memset(r, 0, sizeof *r);
  grp_free(r);
}

bool unlink_from_table(ClassDesc *d) {
  for (ClassDesc **p = &g.buckets[d->symClass % g.bucket_count]; *p; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      d->next = nullptr;
      return true;
    }
  }
  return false;
}

void detach_from_super(ClassDesc *d) {
  ClassDesc *s = d->superclass;
  if (!s) return;
  for (ClassDesc **p = &s->firstSubclass; *p; p = &(*p)->nextSibling) {
    if (*p == d) {
      *p = d->nextSibling;
      if (s->subclassCount) --s->subclassCount;
      break;
    }
  }
  d->superclass = nullptr;
  d->nextSibling = nullptr;
}

// Removes a class that is already out of the table, with every subclass of it.
void remove_with_subclasses(ClassDesc *d) {
  for (ClassDesc *s = d->firstSubclass; s;) {
    ClassDesc *n = s->nextSibling;
    unlink_from_table(s);
    remove_with_subclasses(s);
    s = n;
  }
  free_record(d);
  --g.class_count;
}

bool module_matches(const ClassDesc *d, uint32_t base, uint32_t handle) {
  return d->module && (d->module == base || d->module == handle);
}

// --- declaration helpers ----------------------------------------------------------------

template <typename Entry>
Entry **alloc_table(uint32_t buckets) {
  return static_cast<Entry **>(zu::mem::calloc_in_group(g.group, buckets, sizeof(Entry *)));
}

// Appends at the tail of a chain, so that copies keep the superclass's chain order.
template <typename Entry>
void append(Entry **head, Entry *e) {
  while (*head) head = &(*head)->next;
  e->next = nullptr;
  *head = e;
}

ClassDesc *resolve_class_arg(USUAL u) {
  uint32_t t = u.type & 0xFF;
  if (t == ZU_T_SYMBOL) return find_class(u.value);
  if (t == ZU_T_PTR && u.value) {
    ClassDesc *c = reinterpret_cast<ClassDesc *>(u.value);
    // Only descriptors of the table: a PTR to anything else is no class.
    for (uint32_t b = 0; b < g.bucket_count; ++b)
      for (ClassDesc *d = g.buckets[b]; d; d = d->next)
        if (d == c) return c;
  }
  return nullptr;
}

// Redefinition propagation for a class declared again: the subclasses that still hold the
// old address at the same level follow, then the class itself.
void propagate_method(ClassDesc *c, uint32_t sym, void *old_entry, void *new_entry,
                      uint32_t level) {
  for (ClassDesc *s = c->firstSubclass; s; s = s->nextSibling) {
    MethodEntry *e = find_method(s, sym);
    if (e && e->entry == old_entry && e->level == level) propagate_method(s, sym, old_entry, new_entry, level);
  }
  if (MethodEntry *e = find_method(c, sym)) e->entry = new_entry;
}

void propagate_ivar(ClassDesc *c, uint32_t sym, bool access, void *old_entry, void *new_entry,
                    uint32_t level) {
  for (ClassDesc *s = c->firstSubclass; s; s = s->nextSibling) {
    IVarEntry *e = find_ivar(s, sym);
    if (!e) continue;
    void *held = access ? e->access : e->assign;
    uint32_t lv = access ? e->levels >> 16 : e->levels & 0xFFFF;
    if (held == old_entry && lv == level) propagate_ivar(s, sym, access, old_entry, new_entry, level);
  }
  if (IVarEntry *e = find_ivar(c, sym)) (access ? e->access : e->assign) = new_entry;
}

// An entry that is an indirect jump through memory (a thunk) never replaces the method.
bool is_thunk(const void *entry) {
  if (!entry || !zu::platform::readable(entry, 2)) return false;
  uint16_t w;
  memcpy(&w, entry, 2);
  return w == 0x25FF;
}

// --- lists ------------------------------------------------------------------------------

ZU_RESULT symbol_array(const std::vector<uint32_t> &syms) {
  uint32_t n = static_cast<uint32_t>(syms.size());
  if (n > zu::gc::kMaxPage) n = zu::gc::kMaxPage;
  uint32_t arr = zu::gc::alloc_array(n);
  // Symbols are not managed: nothing allocates while the new array is filled.
  for (uint32_t i = 0; i < n; ++i) *zu::gc::array_slot(arr, i) = USUAL{syms[i], ZU_T_SYMBOL};
  return ZuResult(arr, ZU_T_ARRAY);
}

std::vector<uint32_t> ivar_symbols(const ClassDesc *c) {
  std::vector<uint32_t> v;
  for (uint32_t b = 0; b < c->ivarBuckets; ++b)
    for (const IVarEntry *e = c->ivarTable[b]; e; e = e->next) v.push_back(e->symIVar);
  return v;
}

std::vector<uint32_t> method_symbols(const ClassDesc *c) {
  std::vector<uint32_t> v;
  for (uint32_t b = 0; b < ZU_METHOD_BUCKETS; ++b)
    for (const MethodEntry *e = c->methodTable[b]; e; e = e->next) v.push_back(e->symMethod);
  return v;
}

ZU_RESULT class_tree(const ClassDesc *c) {
  std::vector<uint32_t> v;
  for (; c; c = c->superclass) v.push_back(c->symClass);
  return symbol_array(v);
}

ZU_RESULT oop_tree(const ClassDesc *c) {
  uint32_t depth = 0;
  for (const ClassDesc *k = c; k; k = k->superclass) ++depth;
  // slots[0] the outer array, slots[1] the element being built; both rooted.
  uint32_t slots[2] = {0, 0};
  zu::gc::root_guard keep(slots, 2);
  slots[0] = zu::gc::alloc_array(depth);
  uint32_t i = 0;
  for (const ClassDesc *k = c; k; k = k->superclass, ++i) {
    slots[1] = zu::gc::alloc_array(3);
    *zu::gc::array_slot(slots[1], 0) = USUAL{k->symClass, ZU_T_SYMBOL};
    USUAL iv = ZuUsualOf(symbol_array(ivar_symbols(k)));
    *zu::gc::array_slot(slots[1], 1) = iv;
    USUAL me = ZuUsualOf(symbol_array(method_symbols(k)));
    *zu::gc::array_slot(slots[1], 2) = me;
    *zu::gc::array_slot(slots[0], i) = USUAL{slots[1], ZU_T_ARRAY};
  }
  return ZuResult(slots[0], ZU_T_ARRAY);
}

}  // namespace

// --- start-up and shutdown ----------------------------------------------------------------

bool startup(uint32_t class_count) {
  if (g.up) {
    g.class_count += static_cast<int32_t>(class_count);
    return true;
  }
  uint32_t group = MemGrpOpen();
  if (!group) return false;
  uint32_t n = class_count ? buckets_for(class_count) : kMinClassBuckets;
  auto **b = static_cast<ClassDesc **>(zu::mem::calloc_in_group(group, n, sizeof(ClassDesc *)));
  if (!b) {
    MemGrpClose(group);
    return false;
  }
  g.group = group;
  g.buckets = b;
  g.bucket_count = n;
  g.class_count = static_cast<int32_t>(class_count);
  g.sysobj = USUAL{0, ZU_T_NIL};
  last = last_lookup{};
  if (zu::gc::started()) {
    RegisterKid(&g.sysobj, 1, 1);
    g.sysobj_registered = true;
  }
  zu::gc::set_axit_sender(send_axit);
  zu::gc::set_instance_layout(instance_layout);
  zu::exec::set_send_hook(send_hook);
  zu::modules::set_module_removed_hook(remove_module_classes);
  g.up = true;
  return true;
}

void shutdown() {
  if (!g.up) return;
  zu::gc::set_axit_sender(nullptr);
  zu::gc::set_instance_layout(nullptr);
  zu::exec::set_send_hook(nullptr);
  zu::modules::set_module_removed_hook(nullptr);
  if (g.sysobj_registered && zu::gc::started()) UnRegisterKid(&g.sysobj);
  MemGrpClose(g.group);
  g = state{};
  last = last_lookup{};
}

bool started() { return g.up; }

// A declaration before start-up (a module started without RTInit) still gets a table.
static bool ensure_started() { return g.up || startup(0); }

// --- lookups --------------------------------------------------------------------------------

ClassDesc *find_class(uint32_t sym) {
  if (!g.up || !sym) return nullptr;
  for (ClassDesc *d = g.buckets[sym % g.bucket_count]; d; d = d->next)
    if (d->symClass == sym) return d;
  return nullptr;
}

ClassDesc *class_of(uint32_t obj) {
  if (!obj) return nullptr;
  ClassDesc *c = reinterpret_cast<ClassDesc **>(obj)[1];
  return c && find_class(c->symClass) == c ? c : nullptr;
}

MethodEntry *find_method(const ClassDesc *cls, uint32_t sym) {
  if (!cls || !cls->methodTable) return nullptr;
  for (MethodEntry *e = cls->methodTable[mhash(sym)]; e; e = e->next)
    if (e->symMethod == sym) return e;
  return nullptr;
}

IVarEntry *find_ivar(const ClassDesc *cls, uint32_t sym) {
  if (!cls || !cls->ivarTable || !cls->ivarBuckets) return nullptr;
  for (IVarEntry *e = cls->ivarTable[sym % cls->ivarBuckets]; e; e = e->next)
    if (e->symIVar == sym) return e;
  return nullptr;
}

bool inherits(const ClassDesc *cls, uint32_t sym) {
  for (; cls; cls = cls->superclass)
    if (cls->symClass == sym) return true;
  return false;
}

USUAL &system_object() { return g.sysobj; }

// --- removal of a module's classes ------------------------------------------------------------

void remove_module_classes(uint32_t base, uint32_t handle) {
  if (!g.up) return;
  last = last_lookup{};
  for (uint32_t b = 0; b < g.bucket_count; ++b) {
    ClassDesc **p = &g.buckets[b];
    while (*p) {
      ClassDesc *d = *p;
      if (!module_matches(d, base, handle)) {
        p = &d->next;
        continue;
      }
      *p = d->next;
      d->next = nullptr;
      detach_from_super(d);
      bool removed_others = false;
      for (ClassDesc *s = d->firstSubclass; s;) {
        ClassDesc *n = s->nextSibling;
        if (module_matches(s, base, handle)) {
          // Left to the scan; it no longer has a superclass to detach from.
          s->superclass = nullptr;
          s->nextSibling = nullptr;
        } else {
          unlink_from_table(s);
          remove_with_subclasses(s);
          removed_others = true;
        }
        s = n;
      }
      d->firstSubclass = nullptr;
      free_record(d);
      --g.class_count;
      // Unlinking other classes may have changed this chain: start it again.
      if (removed_others) p = &g.buckets[b];
    }
  }
}

}  // namespace zu::objects

using namespace zu::objects;

// --- declaration ------------------------------------------------------------------------------

ZU_API int32_t ZU_CDECL DeclareClass(uint32_t classSym, uint32_t superSym, uint32_t instanceSize,
                                     uint32_t declaredWord, void *initialiser, uint32_t dispatch,
                                     uint32_t nIvars, ...) {
  const void *caller = __builtin_return_address(0);
  if (!ensure_started() || !classSym) return -1;
  ClassDesc *super = nullptr;
  if (superSym) {
    super = find_class(superSym);
    if (!super) return -1;
  }
  if (ClassDesc *existing = find_class(classSym)) {
    --g.class_count;
    existing->flags |= ZU_CF_REDECLARED;
    return 0;
  }

  auto fail = [&](class_record *r) {
    if (r) free_record(&r->d);
    char text[160];
    snprintf(text, sizeof text, "DeclareClass(%s) failed!", symbol_text(classSym));
    internal_box(text);
    return -1;
  };

  auto *r = static_cast<class_record *>(grp_alloc(sizeof(class_record)));
  if (!r) return fail(nullptr);
  ClassDesc &d = r->d;
  d.symClass = classSym;
  d.instanceSize = instanceSize < 8 ? 8 : instanceSize;
  d.methodBuckets = ZU_METHOD_BUCKETS;
  d.module = static_cast<uint32_t>(zu::platform::module_base_of_address(caller));
  d.declaredWord = declaredWord;
  d.initialiser = initialiser;
  d.dispatch = dispatch ? dispatch : (super ? super->dispatch : 0);
  if (super) {
    d.superDispatch = super->dispatch;
    d.ivarCount = super->ivarCount;
  }
  d.ivarCount += nIvars;
  d.ivarBuckets = buckets_for(d.ivarCount ? d.ivarCount : 1);
  if (d.ivarBuckets < kMinIvarBuckets) d.ivarBuckets = kMinIvarBuckets;
  d.ivarTable = alloc_table<IVarEntry>(d.ivarBuckets);
  d.methodTable = alloc_table<MethodEntry>(ZU_METHOD_BUCKETS);
  if (!d.ivarTable || !d.methodTable) return fail(r);

  // Inherited variables. ACCESS and ASSIGN methods of level 2 stay with the superclass;
  // the others come with their parameter counts and levels.
  if (super) {
    for (uint32_t b = 0; b < super->ivarBuckets; ++b) {
      for (const IVarEntry *s = super->ivarTable[b]; s; s = s->next) {
        auto *e = static_cast<IVarEntry *>(grp_alloc(sizeof(IVarEntry)));
        if (!e) return fail(r);
        e->symIVar = s->symIVar;
        e->offset = s->offset;
        e->stored = s->stored;
        e->type = s->type;
        e->visibility = s->visibility;
        if (s->access && (s->levels >> 16) < 2) {
          e->access = s->access;
          e->params |= s->params & 0xFFFF0000u;
          e->levels |= s->levels & 0xFFFF0000u;
        }
        if (s->assign && (s->levels & 0xFFFF) < 2) {
          e->assign = s->assign;
          e->params |= s->params & 0xFFFFu;
          e->levels |= s->levels & 0xFFFFu;
        }
        append(&d.ivarTable[e->symIVar % d.ivarBuckets], e);
      }
    }
  }

  // Own variables; a name the superclass has already is replaced.
  va_list ap;
  va_start(ap, nIvars);
  for (uint32_t i = 0; i < nIvars; ++i) {
    ZU_IVARDECL v = va_arg(ap, ZU_IVARDECL);
    IVarEntry *e = find_ivar(&d, v.symIVar);
    if (e) {
      --d.ivarCount;
      e->access = e->assign = nullptr;
      e->params = e->levels = 0;
    } else {
      e = static_cast<IVarEntry *>(grp_alloc(sizeof(IVarEntry)));
      if (!e) {
        va_end(ap);
        return fail(r);
      }
      e->symIVar = v.symIVar;
      append(&d.ivarTable[v.symIVar % d.ivarBuckets], e);
    }
    e->offset = v.offset;
    e->type = v.type;
    e->stored = v.stored;
    e->visibility = v.visibility;
  }
  va_end(ap);

  if (super) {
    for (uint32_t b = 0; b < ZU_METHOD_BUCKETS; ++b) {
      for (const MethodEntry *s = super->methodTable[b]; s; s = s->next) {
        auto *e = static_cast<MethodEntry *>(grp_alloc(sizeof(MethodEntry)));
        if (!e) return fail(r);
        e->symMethod = s->symMethod;
        e->nParams = s->nParams;
        e->level = s->level;
        e->entry = s->entry;
        append(&d.methodTable[b], e);
        ++d.methodCount;
        if (e->symMethod == kSymInit) d.flags |= ZU_CF_HAS_INIT;
      }
    }
  }
  if (!build_roots(r)) return fail(r);

  // Complete: link it in.
  ClassDesc **head = &g.buckets[classSym % g.bucket_count];
  d.next = *head;
  *head = &d;
  if (super) {
    d.superclass = super;
    d.nextSibling = super->firstSubclass;
    super->firstSubclass = &d;
    ++super->subclassCount;
  }
  return 0;
}

ZU_API int32_t ZU_STDCALL DeclareMethod(uint32_t classSym, uint32_t methodSym,
                                        uint32_t kindAndLevel, void *entry, uint32_t nParams) {
  ClassDesc *c = find_class(classSym);
  auto fail = [&]() {
    char text[200];
    snprintf(text, sizeof text, "DeclareMethod(%s:%s) failed!", symbol_text(classSym),
             symbol_text(methodSym));
    internal_box(text);
    return -1;
  };
  if (!c || !methodSym) return fail();
  const uint32_t kind = kindAndLevel & 0xFFFF;
  const uint32_t level = kindAndLevel >> 16;
  const bool again = c->flags & ZU_CF_REDECLARED;

  if (kind == ZU_MK_METHOD) {
    MethodEntry *e = find_method(c, methodSym);
    if (!e) {
      e = static_cast<MethodEntry *>(grp_alloc(sizeof(MethodEntry)));
      if (!e) return fail();
      e->symMethod = methodSym;
      e->nParams = nParams;
      e->level = level;
      e->entry = entry;
      append(&c->methodTable[mhash(methodSym)], e);
      ++c->methodCount;
      if (methodSym == kSymInit) c->flags |= ZU_CF_HAS_INIT;
    } else if (!again) {
      e->nParams = nParams;
      e->entry = entry;
      e->level = level;
    } else if (e->nParams == nParams && e->level == level && !is_thunk(entry)) {
      propagate_method(c, methodSym, e->entry, entry, level);
    }
    return 0;
  }

  const bool access = kind == ZU_MK_ACCESS;  // any other kind counts as ASSIGN
  IVarEntry *e = find_ivar(c, methodSym);
  if (!e) {
    e = static_cast<IVarEntry *>(grp_alloc(sizeof(IVarEntry)));
    if (!e) return fail();
    e->symIVar = methodSym;
    e->type = ZU_T_USUAL;
    e->visibility = 1;
    append(&c->ivarTable[methodSym % c->ivarBuckets], e);
    ++c->ivarCount;
  }
  const uint32_t shift = access ? 16 : 0;
  const uint32_t mask = 0xFFFFu << shift;
  if (!again) {
    (access ? e->access : e->assign) = entry;
    e->params = (e->params & ~mask) | ((nParams & 0xFFFF) << shift);
    e->levels = (e->levels & ~mask) | ((level & 0xFFFF) << shift);
  } else if (((e->params & mask) >> shift) == (nParams & 0xFFFF) &&
             ((e->levels & mask) >> shift) == (level & 0xFFFF) && !is_thunk(entry)) {
    void *old = access ? e->access : e->assign;
    propagate_ivar(c, methodSym, access, old, entry, level & 0xFFFF);
  }
  return 0;
}

// --- instances ----------------------------------------------------------------------------

namespace {
// Root-stack descriptor of a counted frame: the count word at frame+8 says how many USUALs
// follow it from frame+12.
const uint32_t counted_frame_marker[1] = {ZU_FRAME_LOCALS};
}  // namespace

// CreateInstance's body. frame is the entry's own frame: [0] the caller's frame, [1] the
// return address, [2] the count word, [3..] the class argument and INIT's arguments.
// Returns INIT's entry to jump to, with INIT's count word and Self written over the count
// word's neighbours (frame[3], frame[4]); or 0 with the result in *out.
ZU_HIDDEN_C const void *ZU_REGPARM(2) zu_objects_create_enter(uint32_t *frame, ZU_RESULT *out) {
  zu::base::set_current_frame(reinterpret_cast<void *>(frame[0]));
  const uint32_t passed = frame[2] & 0xFFFFu;
  USUAL *args = reinterpret_cast<USUAL *>(frame + 3);
  if (passed < 1) {
    raise_short_count(kSymCreateInstance, "CREATEINSTANCE", 1);
    *out = ZuResult(0, ZU_T_OBJECT);
    return nullptr;
  }
  ClassDesc *c = resolve_class_arg(args[0]);
  if (!c) {
    uint32_t sym = (args[0].type & 0xFF) == ZU_T_SYMBOL ? args[0].value : 0;
    MyNoClassError(kSymCreateInstance, sym, ZU_T_OBJECT, frame);
    *out = ZuResult(0, ZU_T_OBJECT);
    return nullptr;
  }

  uint32_t obj;
  {
    // The caller's arguments stay rooted (and are updated in place) while the instance is
    // allocated and the initialisers run.
    ZU_KIDSTACKENTRY *saved = zu::gc::root_top();
    zu::gc::push_root(reinterpret_cast<uint32_t>(frame), counted_frame_marker);
    struct restore {
      ZU_KIDSTACKENTRY *top;
      ~restore() { zu::gc::set_root_top(top); }
    } undo{saved};

    uint32_t p = zu::gc::alloc_block(ZU_K_OBJECT, c->instanceSize);
    reinterpret_cast<uint32_t *>(p)[0] = c->dispatch;
    reinterpret_cast<uint32_t *>(p)[1] = reinterpret_cast<uint32_t>(c);
    // The initialisers' frame: Self at +12, a rooted slot that follows the instance.
    uint32_t init_frame[4] = {0, 0, 0, p};
    zu::gc::root_guard keep(&init_frame[3]);
    for (const ClassDesc *k = c; k; k = k->superclass)
      if (k->initialiser) zu_objects_call_initialiser(k->initialiser, init_frame);
    obj = init_frame[3];
  }

  if (c->flags & ZU_CF_HAS_INIT) {
    if (MethodEntry *m = find_method(c, kSymInit)) {
      last.symbol = kSymInit;
      last.entry = m;
      const uint32_t n = passed - 1;
      if (n < m->nParams) {
        *out = call_method(m->entry, m->nParams, obj, args + 1, n);
        return nullptr;
      }
      frame[3] = ZU_COUNT_WORD(n, m->nParams);
      frame[4] = obj;
      return m->entry;
    }
  }
  *out = ZuResult(obj, ZU_T_OBJECT);
  return nullptr;
}

ZU_API ZU_RESULT ZU_CDECL CCreateInstance(uint32_t count, ...) {
  const USUAL *args = reinterpret_cast<const USUAL *>(
      static_cast<uint8_t *>(__builtin_frame_address(0)) + 12);
  return zu_exec_call_counted(reinterpret_cast<const void *>(&CreateInstance), count, args,
                              ZU_COUNT_ARGS(count));
}

ZU_API ZU_RESULT ZU_CDECL SysObject(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  ensure_started();
  USUAL &so = system_object();
  const USUAL previous = so;
  if (ZU_COUNT_ARGS(count) >= 1) {
    va_list ap;
    va_start(ap, count);
    USUAL v = va_arg(ap, USUAL);
    va_end(ap);
    uint32_t t = v.type & 0xFF;
    if (t == ZU_T_OBJECT) so = USUAL{v.value, ZU_T_OBJECT};
    else if (t == ZU_T_NIL) so = USUAL{0, ZU_T_NIL};
    else MyTypeError(kSymSysObject, v, 1, ZU_T_OBJECT, 0, 0, frame);
  }
  return ZuResult(previous.value, previous.type);
}

// --- queries --------------------------------------------------------------------------------

namespace {
inline ClassDesc *desc_of(uint32_t obj) {
  return obj ? reinterpret_cast<ClassDesc **>(obj)[1] : nullptr;
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL IsClass(uint32_t classSym) { return find_class(classSym) != nullptr; }

ZU_API uint32_t ZU_STDCALL ClassName(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  return c ? c->symClass : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL IsInstanceOf(uint32_t obj, uint32_t classSym) {
  return classSym && inherits(desc_of(obj), classSym);
}

ZU_API ZU_LOGIC ZU_STDCALL IsInstanceOfUsual(USUAL u, uint32_t classSym) {
  return (u.type & 0xFF) == ZU_T_OBJECT && IsInstanceOf(u.value, classSym);
}

ZU_API ZU_LOGIC ZU_STDCALL CheckInstanceOf(uint32_t obj, uint32_t classSym) {
  if (!obj) return 0;
  if (IsInstanceOf(obj, classSym)) return 1;
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
  raise_wrong_class(classSym, obj);
  return 0;
}

ZU_API ZU_LOGIC ZU_STDCALL IsClassOf(uint32_t classSym, uint32_t ofClassSym) {
  return ofClassSym && inherits(find_class(classSym), ofClassSym);
}

ZU_API ZU_LOGIC ZU_STDCALL IsMethodOf(uint32_t obj, uint32_t methodSym) {
  return methodSym && find_method(desc_of(obj), methodSym) != nullptr;
}

ZU_API ZU_LOGIC ZU_STDCALL IsMethodClass(uint32_t classSym, uint32_t methodSym) {
  return methodSym && find_method(find_class(classSym), methodSym) != nullptr;
}

ZU_API ZU_LOGIC ZU_STDCALL IsMethodUsual(USUAL u, uint32_t methodSym) {
  return (u.type & 0xFF) == ZU_T_OBJECT && IsMethodOf(u.value, methodSym);
}

ZU_API ZU_LOGIC ZU_STDCALL IsAccess(uint32_t obj, uint32_t ivarSym) {
  IVarEntry *e = ivarSym ? find_ivar(desc_of(obj), ivarSym) : nullptr;
  return e && (e->access || e->visibility == 4);
}

ZU_API ZU_LOGIC ZU_STDCALL IsAssign(uint32_t obj, uint32_t ivarSym) {
  IVarEntry *e = ivarSym ? find_ivar(desc_of(obj), ivarSym) : nullptr;
  return e && (e->assign || e->visibility == 4);
}

ZU_API uint32_t ZU_STDCALL IVarGetInfo(uint32_t obj, uint32_t ivarSym) {
  IVarEntry *e = ivarSym ? find_ivar(desc_of(obj), ivarSym) : nullptr;
  if (!e) return 0;
  return e->access ? 3 : (e->visibility ? e->visibility - 1 : 0);
}

ZU_API uint32_t ZU_STDCALL IVarPutInfo(uint32_t obj, uint32_t ivarSym) {
  IVarEntry *e = ivarSym ? find_ivar(desc_of(obj), ivarSym) : nullptr;
  if (!e) return 0;
  return e->assign ? 3 : (e->visibility ? e->visibility - 1 : 0);
}

ZU_API uint32_t ZU_STDCALL MParamCount(uint32_t classSym, uint32_t methodSym) {
  MethodEntry *m = methodSym ? find_method(find_class(classSym), methodSym) : nullptr;
  return m ? m->nParams : 0;
}

ZU_API ClassDesc *ZU_STDCALL __GetClassPtr(uint32_t classSym) { return find_class(classSym); }

ZU_API uint32_t *ZU_STDCALL __ObjectCastClassPtr(uint32_t *area, const ClassDesc *cls) {
  if (!area) return area;
  area[0] = cls ? cls->dispatch : 0;
  area[1] = reinterpret_cast<uint32_t>(cls);
  return area;
}

// The entry pointers of a method, an access and an assign: by object and by class symbol;
// null for a symbol 0 or a name the class does not have.
#define ZU_ENTRY_PTRS(by_object, by_class, Entry, find, field)                  \
  ZU_API void *ZU_STDCALL by_object(uint32_t obj, uint32_t sym) {               \
    Entry *e = sym ? find(desc_of(obj), sym) : nullptr;                          \
    return e ? e->field : nullptr;                                               \
  }                                                                              \
  ZU_API void *ZU_STDCALL by_class(uint32_t classSym, uint32_t sym) {           \
    Entry *e = sym ? find(find_class(classSym), sym) : nullptr;                  \
    return e ? e->field : nullptr;                                               \
  }
ZU_ENTRY_PTRS(__MethodPtr, __MethodPtrClass, MethodEntry, find_method, entry)
ZU_ENTRY_PTRS(__AccessPtr, __AccessPtrClass, IVarEntry, find_ivar, access)
ZU_ENTRY_PTRS(__AssignPtr, __AssignPtrClass, IVarEntry, find_ivar, assign)
#undef ZU_ENTRY_PTRS

ZU_API uint32_t ZU_STDCALL ClassCount(void) {
  return g.class_count > 0 ? static_cast<uint32_t>(g.class_count) : 0;
}

// --- lists ----------------------------------------------------------------------------------

ZU_API ZU_RESULT ZU_STDCALL ClassTree(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  return c ? class_tree(c) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL ClassTreeClass(uint32_t classSym) {
  ClassDesc *c = find_class(classSym);
  return c ? class_tree(c) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL ClassList(void) {
  std::vector<uint32_t> v;
  for (uint32_t b = 0; b < g.bucket_count; ++b)
    for (ClassDesc *d = g.buckets[b]; d; d = d->next) v.push_back(d->symClass);
  return symbol_array(v);
}

ZU_API ZU_RESULT ZU_STDCALL OOPTree(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  return c ? oop_tree(c) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL OOPTreeClass(uint32_t classSym) {
  ClassDesc *c = find_class(classSym);
  return c ? oop_tree(c) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL IvarList(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  return c ? symbol_array(ivar_symbols(c)) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL IvarListClass(uint32_t classSym) {
  ClassDesc *c = find_class(classSym);
  return c ? symbol_array(ivar_symbols(c)) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL MethodList(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  return c ? symbol_array(method_symbols(c)) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL MethodListClass(uint32_t classSym) {
  ClassDesc *c = find_class(classSym);
  return c ? symbol_array(method_symbols(c)) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL Object2Array(uint32_t obj) {
  ClassDesc *c = desc_of(obj);
  if (!c) return ZuResult(0, ZU_T_NIL);
  std::vector<uint32_t> syms = ivar_symbols(c);
  uint32_t n = static_cast<uint32_t>(syms.size());
  if (n > zu::gc::kMaxPage) n = zu::gc::kMaxPage;
  // slots[0] the object, slots[1] the array: every read may allocate (and run methods).
  uint32_t slots[2] = {obj, 0};
  zu::gc::root_guard keep(slots, 2);
  slots[1] = zu::gc::alloc_array(n);
  for (uint32_t i = 0; i < n; ++i) {
    USUAL v = ZuUsualOf(ivar_get(slots[0], syms[i], ivar_mode::self, 0, nullptr, 0));
    *zu::gc::array_slot(slots[1], i) = v;
  }
  return ZuResult(slots[1], ZU_T_ARRAY);
}
