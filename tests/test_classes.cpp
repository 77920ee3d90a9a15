// The class table: declaration with inheritance by copy, declaring again and redefinition
// propagation, instance creation with initialisers and INIT, the queries and lists, the
// collector's view of typed instance variables, the system object, and the removal of a
// library's classes.
#include "helpers/objects_fixture.h"

#include <zuleno/runtime.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

using namespace zutest;

namespace {

bool contains(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string str(USUAL u) {
  if (u.type != ZU_T_STRING || !u.value) return "<not a string>";
  return std::string(reinterpret_cast<const char *>(u.value), SLen(u.value));
}

}  // namespace

TEST_F(Objects, DescriptorsAndInheritanceByCopy) {
  ClassDesc *a = __GetClassPtr(A);
  ClassDesc *b = __GetClassPtr(B);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(A, a->symClass);
  EXPECT_EQ(kSizeA, a->instanceSize);
  EXPECT_EQ(127u, a->methodBuckets);
  EXPECT_EQ(127u, a->ivarBuckets);
  EXPECT_EQ(10u + 3u, a->ivarCount) << "ten stored variables and the names X, PX, HX";
  EXPECT_EQ(0xD0D0u, a->declaredWord);
  EXPECT_EQ(0xA0A0u, a->dispatch);
  EXPECT_TRUE(a->flags & ZU_CF_HAS_INIT);
  EXPECT_NE(0u, a->module);
  // B declared its dispatch value as 0: it takes A's.
  EXPECT_EQ(0xA0A0u, b->dispatch);
  EXPECT_EQ(0xA0A0u, b->superDispatch);
  EXPECT_EQ(a, b->superclass);
  EXPECT_EQ(b, a->firstSubclass);
  EXPECT_EQ(1u, a->subclassCount);
  EXPECT_TRUE(b->flags & ZU_CF_HAS_INIT) << "a copied INIT sets the flag";
  EXPECT_EQ(a->methodCount, b->methodCount) << "B's WHO replaced the copy of A's";

  EXPECT_TRUE(IsMethodClass(B, sHello));
  EXPECT_EQ(3u, MParamCount(B, sSum));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_who_b), __MethodPtrClass(B, sWho));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_who_a), __MethodPtrClass(A, sWho));
  EXPECT_TRUE(contains(symbol_names(ZuUsualOf(MethodListClass(B))), "HELLO"));
  EXPECT_TRUE(IsClassOf(B, A));
  EXPECT_FALSE(IsClassOf(A, B));
  EXPECT_FALSE(IsClass(atom("NOSUCH")));
  EXPECT_EQ(0u, MParamCount(atom("NOSUCH"), sSum));

  // A method declared on A after B was declared does not reach B.
  uint32_t late = atom("LATE");
  method(A, late, 0, 0, zt_m_hello, 0);
  EXPECT_TRUE(IsMethodClass(A, late));
  EXPECT_FALSE(IsMethodClass(B, late));

  // ACCESS of level 1 is inherited, of level 2 not.
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_access_x), __AccessPtrClass(B, sPX));
  EXPECT_EQ(nullptr, __AccessPtrClass(B, sHX));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_access_x), __AccessPtrClass(A, sHX));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_assign_x), __AssignPtrClass(B, sX));
}

TEST_F(Objects, DeclarationFailures) {
  EXPECT_EQ(-1, DeclareClass(atom("ORPHAN"), atom("NOSUPER"), 16, 0, nullptr, 0, 0));
  EXPECT_FALSE(IsClass(atom("ORPHAN")));
  EXPECT_EQ(-1, DeclareMethod(atom("NOSUCH"), sHello, 0, reinterpret_cast<void *>(&zt_m_hello), 0));
}

TEST_F(Objects, DeclaringAgainAndRedefinitionPropagation) {
  const uint32_t before = ClassCount();
  ClassDesc *a = __GetClassPtr(A);
  ASSERT_EQ(0, DeclareClass(A, 0, kSizeA, 0, nullptr, 0x1234, 0));
  EXPECT_EQ(a, __GetClassPtr(A)) << "the first descriptor stays";
  EXPECT_EQ(before - 1, ClassCount());
  EXPECT_TRUE(a->flags & ZU_CF_REDECLARED);
  EXPECT_EQ(0xA0A0u, a->dispatch);

  // HELLO: same parameter count and level, B still holds A's address -> both change.
  method(A, sHello, 0, 0, zt_m_sum, 0);
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_sum), __MethodPtrClass(A, sHello));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_sum), __MethodPtrClass(B, sHello));
  // WHO: B has its own -> only A changes.
  method(A, sWho, 0, 0, zt_m_hello, 0);
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_hello), __MethodPtrClass(A, sWho));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_who_b), __MethodPtrClass(B, sWho));
  // SUM: another parameter count -> nothing changes.
  method(A, sSum, 0, 0, zt_m_hello, 1);
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_sum), __MethodPtrClass(A, sSum));
  // A thunk (an indirect jump through memory) never replaces a method.
  alignas(4) static const unsigned char thunk[8] = {0xFF, 0x25, 0, 0, 0, 0, 0x90, 0x90};
  ASSERT_EQ(0, DeclareMethod(A, sProt, ZU_METHOD_KIND(0, 1), const_cast<unsigned char *>(thunk), 0));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_prot), __MethodPtrClass(A, sProt));
  // ACCESS PX of level 1 was inherited with its level: it follows as well.
  method(A, sPX, ZU_MK_ACCESS, 1, zt_m_access_args, 0);
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_access_args), __AccessPtrClass(A, sPX));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_access_args), __AccessPtrClass(B, sPX));
}

TEST_F(Objects, VariableInfoQueries) {
  uint32_t a = create(A);
  struct Case {
    uint32_t sym;
    uint32_t get_info, put_info;
    bool access, assign;
  } cases[] = {
      {sV1, 0, 0, false, false}, {sV3, 2, 2, false, false}, {sV4, 3, 3, true, true},
      {sX, 3, 3, true, true},    {sHX, 3, 0, true, false},  {atom("NONE"), 0, 0, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.get_info, IVarGetInfo(a, c.sym)) << name_of(c.sym);
    EXPECT_EQ(c.put_info, IVarPutInfo(a, c.sym)) << name_of(c.sym);
    EXPECT_EQ(c.access, IsAccess(a, c.sym) != 0) << name_of(c.sym);
    EXPECT_EQ(c.assign, IsAssign(a, c.sym) != 0) << name_of(c.sym);
  }
  EXPECT_EQ(A, ClassName(a));
  EXPECT_EQ(0u, ClassName(0));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_hello), __MethodPtr(a, sHello));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_access_x), __AccessPtr(a, sX));
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_assign_x), __AssignPtr(a, sX));
  EXPECT_TRUE(IsMethodOf(a, sHello));
  EXPECT_TRUE(IsMethodUsual(Obj(a), sHello));
  EXPECT_FALSE(IsMethodUsual(Long(a), sHello));
  uint32_t area[2] = {0, 0};
  EXPECT_EQ(area, __ObjectCastClassPtr(area, __GetClassPtr(B)));
  EXPECT_EQ(0xA0A0u, area[0]);
  EXPECT_EQ(reinterpret_cast<uint32_t>(__GetClassPtr(B)), area[1]);
}

TEST_F(Objects, CreateInstanceRunsInitialisersThenInit) {
  uint32_t b = create(B, {Long(5), Long(6)});
  ASSERT_NE(0u, b);
  const uint32_t *w = reinterpret_cast<const uint32_t *>(b);
  EXPECT_EQ(0xA0A0u, w[0]);
  EXPECT_EQ(reinterpret_cast<uint32_t>(__GetClassPtr(B)), w[1]);
  EXPECT_EQ(kSizeB, ZuBlockHeader(b)->length);
  EXPECT_EQ(ZU_K_OBJECT, ZuBlockHeader(b)->kind);
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), initialiser_order);
  EXPECT_EQ("init-a", str(usual_at(b, kOffV3)));
  EXPECT_EQ(7u, usual_at(b, kOffBV).value);
  EXPECT_EQ(5u, usual_at(b, kOffV1).value);
  EXPECT_EQ(6u, usual_at(b, kOffV4).value);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("INIT", calls[0].name);
  EXPECT_EQ(0x20002u, calls[0].count);
  EXPECT_EQ(b, calls[0].self);

  // Fewer arguments than INIT declares: NIL in the missing places.
  calls.clear();
  uint32_t a = create(A, {Long(1)});
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x20001u, calls[0].count);
  ASSERT_EQ(2u, calls[0].args.size());
  EXPECT_EQ(ZU_T_NIL, calls[0].args[1].type);
  EXPECT_EQ(1u, usual_at(a, kOffV1).value);

  // A PTR to the descriptor serves as well as the symbol.
  USUAL r = ZuUsualOf(CCreateInstance(1, USUAL{reinterpret_cast<uint32_t>(__GetClassPtr(C)), ZU_T_PTR}));
  ASSERT_EQ(ZU_T_OBJECT, r.type);
  EXPECT_EQ(C, ClassName(r.value));
}

TEST_F(Objects, CreateInstanceAnswersWhatInitAnswers) {
  init_answer = Long(777);
  USUAL r = ZuUsualOf(CCreateInstance(1, Sym(A)));
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(777u, r.value);
  // Without INIT the new object itself.
  r = ZuUsualOf(CCreateInstance(1, Sym(C)));
  EXPECT_EQ(ZU_T_OBJECT, r.type);
  EXPECT_EQ(C, ClassName(r.value));
}

TEST_F(Objects, CreateInstanceOfAnUndeclaredClassRaises) {
  USUAL r = ZuUsualOf(CCreateInstance(1, Sym(atom("NOSUCH"))));
  EXPECT_EQ(0u, r.value);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(zutest::kAtomCreateInstance, errors[0].symFunc);
  r = ZuUsualOf(CCreateInstance(1, USUAL{0x1234, ZU_T_PTR}));
  EXPECT_EQ(0u, r.value);
  EXPECT_EQ(2u, errors.size());
  r = ZuUsualOf(CCreateInstance(0));
  EXPECT_EQ(0u, r.value);
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ(static_cast<uint32_t>(ZU_EG_ARG), errors[2].dwGenCode);
}

// The instance moves during A's initialiser; the initialiser and CreateInstance follow it
// through the rooted Self slot, and INIT's argument (a dynamic STRING) through the rooted
// argument frame.
TEST_F(Objects, CollectionDuringAnInitialiserKeepsTheInstance) {
  collect_in_initialiser = true;
  USUAL arg{Mem2String("argument", 8), ZU_T_STRING};
  uint32_t a = create(A, {arg, Long(2)});
  ASSERT_NE(0u, a);
  EXPECT_NE(self_before_collect, self_after_collect) << "the collection moved the instance";
  // The initialiser's own allocation may collect again (always under ZU_GC_STRESS); the
  // instance answered is the one Self names as the initialiser leaves.
  EXPECT_EQ(self_at_exit, a);
  if (collections_at_exit == collections_after_collect) {
    EXPECT_EQ(self_after_collect, a) << "nothing moved it after the forced collection";
  }
  EXPECT_EQ(A, ClassName(a));
  EXPECT_EQ(0xA0A0u, reinterpret_cast<const uint32_t *>(a)[0]);
  EXPECT_EQ("init-a", str(usual_at(a, kOffV3)));
  EXPECT_EQ("argument", str(usual_at(a, kOffV1)));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(a, calls[0].self);
  EXPECT_TRUE(_DynCheck());
}

// Typed variables hold raw words: the collector must update the managed ones and leave
// the others alone. A DWORD of 7 beside a WORD would read as a STRING type word if the
// instance were scanned as a row of USUALs.
TEST_F(Objects, CollectorUpdatesTypedVariables) {
  held[0] = Obj(create(A));
  held[1] = Obj(create(A));
  // Each STRING is made before the instance is read from its slot: making it may move it.
  USUAL typed{Mem2String("typed", 5), ZU_T_STRING};
  IVarPut(held[0].value, sS, typed);
  IVarPut(held[0].value, sPA, held[1]);
  USUAL usual{Mem2String("usual", 5), ZU_T_STRING};
  IVarPut(held[0].value, sV4, usual);
  IVarPut(held[0].value, sW, Long(0x1234));
  IVarPut(held[0].value, sDW, Long(7));
  const uint32_t old = held[0].value;
  CollectForced();
  const uint32_t a = held[0].value;
  EXPECT_NE(old, a);
  EXPECT_EQ("typed", str(ZuUsualOf(IVarGet(a, sS))));
  EXPECT_EQ("usual", str(ZuUsualOf(IVarGet(a, sV4))));
  USUAL pa = ZuUsualOf(IVarGet(a, sPA));
  EXPECT_EQ(ZU_T_OBJECT, pa.type);
  EXPECT_EQ(held[1].value, pa.value);
  EXPECT_EQ(0x1234u, ZuUsualOf(IVarGet(a, sW)).value);
  EXPECT_EQ(7u, ZuUsualOf(IVarGet(a, sDW)).value);
}

TEST_F(Objects, ClassCountFollowsTheAnnouncementAndTheDeclarations) {
  // RTInit announced 8 classes; A declared again counts one less.
  EXPECT_EQ(8u, ClassCount());
  DeclareClass(B, A, kSizeB, 0, nullptr, 0, 0);
  EXPECT_EQ(7u, ClassCount());
  std::vector<std::string> all = symbol_names(ZuUsualOf(ClassList()));
  // The runtime's own class of run-time code blocks is declared at start-up.
  EXPECT_EQ(4u, all.size());
  EXPECT_TRUE(contains(all, "A") && contains(all, "B") && contains(all, "C"));
  EXPECT_TRUE(contains(all, "_CODEBLOCK"));
}

TEST_F(Objects, TreesAndLists) {
  // Every list below allocates: the instance is read back from its slot for each.
  held[0] = Obj(create(B, {Long(1), Long(2)}));
  const auto b = [this] { return held[0].value; };
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), symbol_names(ZuUsualOf(ClassTree(b()))));
  EXPECT_EQ((std::vector<std::string>{"A"}), symbol_names(ZuUsualOf(ClassTreeClass(A))));
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(ClassTree(0)).type);

  std::vector<std::string> ivars = symbol_names(ZuUsualOf(IvarList(b())));
  EXPECT_EQ(14u, ivars.size());
  for (const char *n : {"V1", "V4", "PZ", "X", "PX", "BV"}) EXPECT_TRUE(contains(ivars, n)) << n;
  EXPECT_TRUE(contains(ivars, "HX")) << "the name is copied; its level-2 ACCESS is not";

  USUAL tree = ZuUsualOf(OOPTree(b()));
  ASSERT_EQ(ZU_T_ARRAY, tree.type);
  ASSERT_EQ(2u, ALen(tree.value));
  const USUAL *levels = reinterpret_cast<const USUAL *>(tree.value + 36);
  ASSERT_EQ(ZU_T_ARRAY, levels[1].type);
  const USUAL *a_entry = reinterpret_cast<const USUAL *>(levels[1].value + 36);
  EXPECT_EQ(A, a_entry[0].value);
  EXPECT_EQ(13u, ALen(a_entry[1].value));
  EXPECT_TRUE(contains(symbol_names(a_entry[2]), "PRIV"));

  // Object2Array reads as IVarGetSelf: stored values, and X through its ACCESS.
  USUAL values = ZuUsualOf(Object2Array(b()));
  ASSERT_EQ(ZU_T_ARRAY, values.type);
  ASSERT_EQ(ivars.size(), ALen(values.value));
  const USUAL *v = reinterpret_cast<const USUAL *>(values.value + 36);
  for (size_t i = 0; i < ivars.size(); ++i) {
    if (ivars[i] == "V3") {
      EXPECT_EQ("init-a", str(v[i]));
    } else if (ivars[i] == "X") {
      EXPECT_EQ(55u, v[i].value);
    } else if (ivars[i] == "BV") {
      EXPECT_EQ(7u, v[i].value);
    }
  }
}

TEST_F(Objects, InstanceChecks) {
  uint32_t b = create(B), c = create(C);
  EXPECT_TRUE(IsInstanceOf(b, A));
  EXPECT_FALSE(IsInstanceOf(c, A));
  EXPECT_TRUE(IsInstanceOfUsual(Obj(b), B));
  EXPECT_FALSE(IsInstanceOfUsual(Long(b), B));
  EXPECT_TRUE(CheckInstanceOf(b, A));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(CheckInstanceOf(0, A));
  EXPECT_TRUE(errors.empty()) << "a null object is no error";
  error_answer = USUAL{1, ZU_T_LOGIC};
  EXPECT_FALSE(CheckInstanceOf(c, A)) << "false whatever the handler answers";
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(28u, errors[0].dwGenCode);
  EXPECT_EQ("CHECKINSTANCEOF", errors[0].operation);
  EXPECT_EQ("A <-> C", errors[0].description);
  EXPECT_TRUE(errors[0].fCanSubstitute);
}

TEST_F(Objects, SystemObject) {
  uint32_t c = create(C);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(SysObject(0)).type);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(SysObject(1, Obj(c))).type) << "answers the previous one";
  USUAL now = ZuUsualOf(SysObject(0));
  EXPECT_EQ(ZU_T_OBJECT, now.type);
  EXPECT_EQ(c, now.value);
  SysObject(1, Long(3));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(zutest::kAtomSysObject, errors[0].symFunc);
  EXPECT_EQ(1u, errors[0].dwArgNum);
  EXPECT_EQ(c, ZuUsualOf(SysObject(0)).value) << "unchanged after the error";
  // It is a root: it survives a collection and is updated.
  CollectForced();
  USUAL moved = ZuUsualOf(SysObject(0));
  EXPECT_EQ(C, ClassName(moved.value));
  SysObject(1, Nil());
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(SysObject(0)).type);
}

// --- a library's classes -------------------------------------------------------------------

namespace {
std::vector<uint32_t> lib_axits;
extern "C" void on_lib_axit(uint32_t self) { lib_axits.push_back(self); }
}  // namespace

TEST_F(Objects, FreeingALibraryRemovesItsClassesAndSendsTheirAxits) {
  uint32_t appbase = atom("APPBASE");
  ASSERT_EQ(0, DeclareClass(appbase, 0, 16, 0, nullptr, 0, 0));
  method(appbase, 118 /* AXIT */, 0, 0, zt_m_axit, 0);

  void *lib = _ZULoadLibrary("libzuobjmod.so");
  ASSERT_NE(nullptr, lib) << "libzuobjmod.so (tests/helpers/objects_module.c) is not built "
                             "beside the runtime: " << dlerror();
  using start_fn = int32_t (*)(uint32_t, void (*)(uint32_t));
  auto start = reinterpret_cast<start_fn>(dlsym(lib, "zuobjmod_start"));
  ASSERT_NE(nullptr, start);
  ASSERT_EQ(0, start(appbase, on_lib_axit));
  uint32_t libobj = SysFindAtom("LIBOBJ");
  ClassDesc *base_desc = __GetClassPtr(appbase);
  ClassDesc *lib_desc = __GetClassPtr(libobj);
  ASSERT_NE(nullptr, lib_desc);
  EXPECT_NE(base_desc->module, lib_desc->module) << "declared by another module";
  // The application derives a class from the library's: it goes with the library.
  uint32_t appsub = atom("APPSUB");
  ASSERT_EQ(0, DeclareClass(appsub, libobj, 16, 0, nullptr, 0, 0));
  const uint32_t count = ClassCount();

  static USUAL keep[3];
  RegisterKid(keep, 3, 1);
  keep[0] = Obj(create(appbase));
  keep[1] = Obj(create(libobj));
  keep[2] = Obj(create(appsub));
  RegisterAxit(keep[0].value);
  RegisterAxit(keep[1].value);

  EXPECT_TRUE(_ZUFreeLibrary(lib));
  ASSERT_EQ(1u, lib_axits.size());
  EXPECT_EQ(keep[1].value, lib_axits[0]);
  EXPECT_EQ(0, axits) << "the application's object keeps its registration";
  EXPECT_FALSE(IsClass(libobj));
  EXPECT_FALSE(IsClass(appsub));
  EXPECT_TRUE(IsClass(appbase));
  EXPECT_TRUE(IsClass(A) && IsClass(B) && IsClass(C));
  EXPECT_EQ(count - 2, ClassCount());
  EXPECT_EQ(nullptr, base_desc->firstSubclass) << "the removed class left its superclass";
  EXPECT_EQ(0u, base_desc->subclassCount);
  keep[1] = keep[2] = Nil();
  UnRegisterKid(keep);
}
