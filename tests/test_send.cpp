// Message send and instance variables by name: the method frame as methods see it, the
// bytes the entries remove, reach by level, NOMETHOD, the system object, the errors, the
// typed variables, ACCESS/ASSIGN and the NOIVARGET/NOIVARPUT fall-backs, and the sends the
// collector (AXIT) and Eval make.
#include "helpers/objects_fixture.h"

#include <zuleno/callconv.h>

using namespace zutest;

namespace {

std::string str(USUAL u) {
  if (u.type != ZU_T_STRING || !u.value) return "<not a string>";
  return std::string(reinterpret_cast<const char *>(u.value), SLen(u.value));
}

// A call of Send, _SendSelf or SendClass as compiled code makes it.
struct compiled {
  USUAL result;
  int32_t removed;
};
compiled compiled_call(void (*entry)(), std::vector<USUAL> args) {
  compiled c{};
  c.result = ZuUsualOf(zt_compiled_call(reinterpret_cast<const void *>(entry),
                                        static_cast<uint32_t>(args.size()), args.data(),
                                        static_cast<uint32_t>(args.size()), &c.removed));
  return c;
}
void (*const kSend)() = reinterpret_cast<void (*)()>(&Send);
void (*const kSendSelf)() = reinterpret_cast<void (*)()>(&_SendSelf);
void (*const kSendClass)() = reinterpret_cast<void (*)()>(&SendClass);

}  // namespace

TEST_F(Objects, SendEntersTheMethodWithItsFrame) {
  uint32_t a = create(A);
  calls.clear();
  compiled c = compiled_call(kSend, {Obj(a), Sym(sHello), Long(9)});
  EXPECT_EQ(1u, c.result.value);
  EXPECT_EQ(12, c.removed) << "Send removes the count word and the receiver";
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(1u, calls[0].count) << "HELLO declares nothing; one argument passed";
  EXPECT_EQ(a, calls[0].self);
  ASSERT_EQ(1u, calls[0].args.size());
  EXPECT_EQ(9u, calls[0].args[0].value);
  EXPECT_EQ(sHello, __LastMethod());
  EXPECT_EQ(reinterpret_cast<void *>(&zt_m_hello),
            static_cast<MethodEntry *>(__LastMethodPtr())->entry);

  // A method declaring three parameters, sent one: two NILs after it.
  calls.clear();
  c = compiled_call(kSend, {Obj(a), Sym(sSum), Long(5)});
  EXPECT_EQ(5u, c.result.value);
  EXPECT_EQ(12, c.removed);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x30001u, calls[0].count);
  ASSERT_EQ(3u, calls[0].args.size());
  EXPECT_EQ(ZU_T_NIL, calls[0].args[1].type);
  EXPECT_EQ(ZU_T_NIL, calls[0].args[2].type);

  // More arguments than declared stay in place and count as passed.
  calls.clear();
  c = compiled_call(kSend, {Obj(a), Sym(sSum), Long(1), Long(2), Long(3), Long(4)});
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x30004u, calls[0].count);
  EXPECT_EQ(10u, c.result.value);

  // SendClass removes the selector too; CSend restores its own stack.
  uint32_t b = create(B);
  c = compiled_call(kSendClass, {Obj(b), Sym(sWho), Sym(A)});
  EXPECT_EQ(100u, c.result.value);
  EXPECT_EQ(20, c.removed);
  EXPECT_EQ(300u, ZuUsualOf(CSend(2, Obj(b), Sym(sWho))).value) << "B's WHO adds A's";
  EXPECT_EQ(100u, ZuUsualOf(CSendClass(3, Obj(b), Sym(sWho), Sym(A))).value);
}

TEST_F(Objects, ReachByLevel) {
  uint32_t a = create(A);
  struct Case {
    uint32_t sel;
    const char *name;
    bool send, send_self, send_class;
  } cases[] = {{sHello, "HELLO", true, true, true},
               {sProt, "PROT", false, true, true},
               {sPriv, "PRIV", false, true, false}};
  for (const Case &k : cases) {
    errors.clear();
    compiled s = compiled_call(kSend, {Obj(a), Sym(k.sel)});
    EXPECT_EQ(k.send, s.result.type == ZU_T_LONGINT) << k.name << " by Send";
    // _SendSelf from inside a method of the object.
    USUAL self = ZuUsualOf(CSend(3, Obj(a), Sym(sSelfSend), Sym(k.sel)));
    EXPECT_EQ(k.send_self, self.type == ZU_T_LONGINT) << k.name << " by _SendSelf";
    compiled sc = compiled_call(kSendClass, {Obj(a), Sym(k.sel), Sym(A)});
    EXPECT_EQ(k.send_class, sc.result.type == ZU_T_LONGINT) << k.name << " by SendClass";
    EXPECT_EQ(20, sc.removed);
    size_t refused = !k.send + !k.send_self + !k.send_class;
    ASSERT_EQ(refused, errors.size()) << k.name;
    for (const seen_error &e : errors) {
      EXPECT_EQ(13u, e.dwGenCode);
      EXPECT_EQ(std::string("A:") + k.name, e.description);
    }
  }
}

TEST_F(Objects, NoMethodStandsInForAnUnknownSelector) {
  uint32_t c = create(C);
  uint32_t foo = atom("FOO");
  calls.clear();
  compiled r = compiled_call(kSend, {Obj(c), Sym(foo), Long(1), Long(2)});
  EXPECT_EQ(12, r.removed);
  EXPECT_EQ(ZU_T_SYMBOL, r.result.type);
  EXPECT_EQ(foo, r.result.value);
  EXPECT_EQ(foo, NoMethod());
  EXPECT_EQ(foo, __LastMethod());
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("NOMETHOD", calls[0].name);
  EXPECT_EQ(2u, calls[0].count);
  ASSERT_EQ(2u, calls[0].args.size());
  EXPECT_EQ(1u, calls[0].args[0].value);
  EXPECT_EQ(2u, calls[0].args[1].value);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Objects, SendErrors) {
  uint32_t a = create(A);
  error_answer = Long(5);  // a substitute the sends do not pass on
  struct Case {
    std::vector<USUAL> args;
    void (*entry)();
    uint32_t gen_code;
    uint32_t arg_num;
    const char *operation;
    const char *description;
  } cases[] = {
      {{Obj(a), Sym(atom("FOO"))}, kSend, 13, 0, "SEND", "A:FOO"},
      {{Obj(0), Sym(sHello)}, kSend, 33, 1, "", ""},
      {{Obj(a), Long(1)}, kSend, 33, 2, "", ""},
      {{Obj(a), Sym(sHello), Long(1)}, kSendClass, 33, 3, "", ""},
      {{Obj(a), Sym(sHello), Sym(atom("NOSUCH"))}, kSendClass, 13, 0, "SENDCLASS", "A:NOSUCH"},
      {{Obj(a), Sym(zutest::kAtomNoIVarGet)}, kSend, 16, 0, "IVARGET", "A:NOIVARGET"},
      {{Obj(a), Sym(zutest::kAtomNoIVarPut)}, kSend, 16, 0, "IVARPUT", "A:NOIVARPUT"},
      {{Long(3), Sym(sHello)}, kSend, 33, 1, "", ""},  // no system object
  };
  for (const Case &k : cases) {
    errors.clear();
    compiled r = compiled_call(k.entry, k.args);
    EXPECT_EQ(ZU_T_NIL, r.result.type) << k.description;
    EXPECT_EQ(k.entry == kSendClass ? 20 : 12, r.removed);
    ASSERT_EQ(1u, errors.size()) << k.description;
    EXPECT_EQ(k.gen_code, errors[0].dwGenCode) << k.description;
    if (k.arg_num) {
      EXPECT_EQ(k.arg_num, errors[0].dwArgNum);
    }
    if (*k.operation) {
      EXPECT_EQ(k.operation, errors[0].operation);
      EXPECT_EQ(k.description, errors[0].description);
      EXPECT_TRUE(errors[0].fCanSubstitute);
    }
  }
}

// A count word that does not cover the receiver and the selector is refused; it is never
// read as a huge argument count.
TEST_F(Objects, ShortCountWordsAreRefused) {
  uint32_t a = create(A);
  struct Case {
    void (*entry)();
    std::vector<USUAL> args;
  } cases[] = {{kSend, {}}, {kSend, {Obj(a)}}, {kSendClass, {Obj(a), Sym(sHello)}}};
  for (const Case &k : cases) {
    errors.clear();
    compiled r = compiled_call(k.entry, k.args);
    EXPECT_EQ(ZU_T_NIL, r.result.type);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(static_cast<uint32_t>(ZU_EG_ARG), errors[0].dwGenCode);
  }
  errors.clear();
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(CSend(1, Obj(a))).type);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(CSendClass(2, Obj(a), Sym(sWho))).type);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_IVarGetCollection(1, Obj(a))).type);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_IVarPutSuperCollection(3, Obj(a), Sym(sV1), Long(1))).type);
  ASSERT_EQ(4u, errors.size());
  for (const seen_error &e : errors) EXPECT_EQ(static_cast<uint32_t>(ZU_EG_ARG), e.dwGenCode);
  EXPECT_TRUE(calls.size() == 1 && calls[0].name == "INIT") << "no method ran";
}

TEST_F(Objects, ValuesThatAreNotObjectsGoToTheSystemObject) {
  uint32_t so = create(A);
  SysObject(1, Obj(so));
  calls.clear();
  compiled r = compiled_call(kSend, {Long(42), Sym(sSum), Long(8)});
  EXPECT_EQ(50u, r.result.value);
  EXPECT_EQ(12, r.removed);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(so, calls[0].self);
  EXPECT_EQ(0x30002u, calls[0].count);
  EXPECT_EQ(ZU_T_LONGINT, calls[0].args[0].type);
  EXPECT_EQ(42u, calls[0].args[0].value) << "the value comes first";
  EXPECT_EQ(8u, calls[0].args[1].value);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Objects, InstanceVariablesByLevel) {
  uint32_t b = create(B, {Long(1), Long(4)});
  IVarPutSelf(b, sV2, Long(2));
  IVarPutSelf(b, sV3, Long(3));
  struct Case {
    uint32_t sym;
    bool outside, self, super;  // readable by IVarGet, IVarGetSelf, IVarGetSuper(.., A)
  } cases[] = {
      {sV1, false, true, true}, {sV2, false, true, true}, {sV3, true, true, true},
      {sV4, true, true, true},  {sX, true, true, true},   {sPX, false, true, true},
      {sHX, false, false, false},  // its level-2 ACCESS: not inherited, not for Super
  };
  error_answer = Long(-1);
  for (const Case &k : cases) {
    errors.clear();
    USUAL o = ZuUsualOf(IVarGet(b, k.sym));
    USUAL s = ZuUsualOf(IVarGetSelf(b, k.sym));
    USUAL p = ZuUsualOf(IVarGetSuper(b, k.sym, A));
    EXPECT_EQ(k.outside, o.value != static_cast<uint32_t>(-1)) << name_of(k.sym);
    EXPECT_EQ(k.self, s.value != static_cast<uint32_t>(-1)) << name_of(k.sym);
    EXPECT_EQ(k.super, p.value != static_cast<uint32_t>(-1)) << name_of(k.sym);
    for (const seen_error &e : errors) {
      EXPECT_EQ(16u, e.dwGenCode) << name_of(k.sym);
      EXPECT_EQ("IVARGET", e.operation);
      EXPECT_EQ(name_of(k.sym), e.description);
      EXPECT_TRUE(e.fCanSubstitute);
    }
  }
  // The Super forms with no class, or an undeclared one, find nothing.
  errors.clear();
  IVarGetSuper(b, sV4, 0);
  IVarGetSuper(b, sV4, atom("NOSUCH"));
  EXPECT_EQ(2u, errors.size());

  // Writes follow the same rules.
  errors.clear();
  EXPECT_EQ(static_cast<uint32_t>(-1), ZuUsualOf(IVarPut(b, sV1, Long(10))).value);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(16u, errors[0].dwGenCode);
  EXPECT_EQ("IVARPUT", errors[0].operation);
  EXPECT_EQ(1u, usual_at(b, kOffV1).value) << "unchanged";
  EXPECT_EQ(10u, ZuUsualOf(IVarPutSuper(b, sV1, Long(10), A)).value);
  EXPECT_EQ(10u, usual_at(b, kOffV1).value);
  EXPECT_EQ(11u, ZuUsualOf(IVarPut(b, sV4, Long(11))).value);
  EXPECT_EQ(11u, usual_at(b, kOffV4).value);
}

TEST_F(Objects, NullObjects) {
  error_answer = Long(5);
  USUAL r = ZuUsualOf(IVarGet(0, sV4));
  EXPECT_EQ(5u, r.value) << "the handler's value";
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(19u, errors[0].dwGenCode);
  EXPECT_EQ("IVARGET", errors[0].operation);
  EXPECT_EQ("{(0x0000)0x00000000} CLASS ", errors[0].description);
  errors.clear();
  r = ZuUsualOf(IVarPut(0, sV4, Long(1)));
  EXPECT_EQ(5u, r.value);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(16u, errors[0].dwGenCode);
  EXPECT_EQ("IVARPUT", errors[0].operation);
  EXPECT_EQ("V4", errors[0].description);
}

TEST_F(Objects, TypedVariables) {
  // The instances live in held slots: the reads that make FLOATs and STRINGs, and the
  // errors, allocate and may move them.
  held[0] = Obj(create(A));
  held[1] = Obj(create(B));
  held[2] = Obj(create(C));
  const auto a = [this] { return held[0].value; };
  const auto b = [this] { return held[1].value; };
  // Reads by declared type.
  IVarPut(a(), sW, Long(65535));
  USUAL w = ZuUsualOf(IVarGet(a(), sW));
  EXPECT_EQ(ZU_T_LONGINT, w.type);
  EXPECT_EQ(65535u, w.value);
  *reinterpret_cast<uint32_t *>(a() + kOffDW) = 0x80000000u;
  USUAL dw = ZuUsualOf(IVarGet(a(), sDW));
  ASSERT_EQ(ZU_T_FLOAT, dw.type);
  EXPECT_EQ(2147483648.0, *reinterpret_cast<const double *>(dw.value));
  IVarPut(a(), sDW, Long(5));
  EXPECT_EQ(ZU_T_LONGINT, ZuUsualOf(IVarGet(a(), sDW)).type);
  // REAL8 keeps eight bytes.
  uint32_t flt = MyDalFloatVal(2.5, 1);
  IVarPut(a(), sR8, USUAL{flt, ZU_T_FLOAT});
  EXPECT_EQ(2.5, *reinterpret_cast<const double *>(a() + kOffR8));
  USUAL r8 = ZuUsualOf(IVarGet(a(), sR8));
  ASSERT_EQ(ZU_T_FLOAT, r8.type);
  EXPECT_EQ(2.5, *reinterpret_cast<const double *>(r8.value));
  // PSZ reads come back as new STRINGs.
  static const char text[] = "zero-terminated";
  *reinterpret_cast<const char **>(a() + kOffPZ) = text;
  EXPECT_EQ("zero-terminated", str(ZuUsualOf(IVarGet(a(), sPZ))));

  // A variable typed as class A. The rows point at the held slots, so that each reads the
  // instance where it is when the row runs.
  static const USUAL nil = Nil(), null_object = Obj(0);
  struct Case {
    const char *name;
    const USUAL *put;
    const USUAL *stored;  // its value is what the variable holds afterwards
    uint32_t error_code;  // 0: none
  } cases[] = {{"a B", &held[1], &held[1], 0},
               {"NIL", &nil, &nil, 0},
               {"a C", &held[2], &nil, 28},
               {"a null object", &null_object, &nil, 0}};
  for (const Case &k : cases) {
    *reinterpret_cast<uint32_t *>(a() + kOffPA) = 0xDEAD;
    errors.clear();
    IVarPut(a(), sPA, *k.put);
    EXPECT_EQ(k.stored->value, *reinterpret_cast<uint32_t *>(a() + kOffPA)) << k.name;
    EXPECT_EQ(k.error_code ? 1u : 0u, errors.size()) << k.name;
    if (k.error_code && !errors.empty()) {
      EXPECT_EQ(k.error_code, errors[0].dwGenCode) << k.name;
    }
  }
  *reinterpret_cast<uint32_t *>(a() + kOffPA) = b();
  errors.clear();
  USUAL no{Mem2String("no", 2), ZU_T_STRING};  // made first: making it may move both
  IVarPut(a(), sPA, no);
  EXPECT_EQ(b(), *reinterpret_cast<uint32_t *>(a() + kOffPA)) << "a STRING leaves it unchanged";
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(3u, errors[0].dwArgNum);
  USUAL pa = ZuUsualOf(IVarGet(a(), sPA));
  EXPECT_EQ(ZU_T_OBJECT, pa.type);
  EXPECT_EQ(b(), pa.value);
}

TEST_F(Objects, AccessAssignAndTheCollectionForms) {
  uint32_t a = create(A), c = create(C);
  calls.clear();
  EXPECT_EQ(55u, ZuUsualOf(IVarGet(a, sX)).value);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0u, calls[0].count) << "an ACCESS without parameters gets count 0";
  EXPECT_EQ(a, calls[0].self);
  calls.clear();
  EXPECT_EQ(3u, ZuUsualOf(IVarPut(a, sX, Long(3))).value);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x10001u, calls[0].count);
  EXPECT_EQ(3u, usual_at(a, kOffV2).value) << "the ASSIGN stored into V2";

  // An ACCESS with two parameters: NIL for the ones not passed.
  EXPECT_EQ(2u, ZuUsualOf(IVarGet(c, sARGS)).value);           // 0 passed, 2 NIL
  EXPECT_EQ(11u, ZuUsualOf(_IVarGetCollection(3, Obj(c), Sym(sARGS), Long(1))).value);
  EXPECT_EQ(20u, ZuUsualOf(_IVarGetCollection(4, Obj(c), Sym(sARGS), Long(1), Long(2))).value);

  // Self and Super collection forms reach further than the outside ones.
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_IVarGetSelfCollection(2, Obj(a), Sym(sV1))).type);
  errors.clear();
  _IVarPutSelfCollection(3, Obj(a), Sym(sV1), Long(8));
  EXPECT_EQ(8u, ZuUsualOf(_IVarGetSuperCollection(3, Obj(a), Sym(sV1), Sym(A))).value);
  _IVarPutSuperCollection(4, Obj(a), Sym(sV1), Long(9), Sym(A));
  EXPECT_EQ(9u, usual_at(a, kOffV1).value);
  _IVarPutCollection(3, Obj(a), Sym(sV4), Long(12));
  EXPECT_EQ(12u, usual_at(a, kOffV4).value);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Objects, NoIVarGetAndNoIVarPut) {
  uint32_t c = create(C);
  uint32_t foo = atom("FOO");
  calls.clear();
  USUAL r = ZuUsualOf(IVarGet(c, foo));
  EXPECT_EQ(ZU_T_SYMBOL, r.type);
  EXPECT_EQ(foo, r.value);
  EXPECT_EQ(foo, NoMethod());
  r = ZuUsualOf(IVarPut(c, foo, Long(4)));
  EXPECT_EQ(4u, r.value);
  // Collection forms hand their further arguments on.
  calls.clear();
  _IVarGetCollection(3, Obj(c), Sym(foo), Long(9));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("NOIVARGET", calls[0].name);
  ASSERT_EQ(2u, calls[0].args.size());
  EXPECT_EQ(foo, calls[0].args[0].value);
  EXPECT_EQ(9u, calls[0].args[1].value);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Objects, CollectorAndEvalSendRealMessages) {
  uint32_t d = atom("D");
  ASSERT_EQ(0, DeclareClass(d, 0, 16, 0, nullptr, 0, 0));
  method(d, 118 /* AXIT */, 0, 0, zt_m_axit, 0);
  method(d, 86 /* EVAL */, 0, 0, zt_m_sum, 2);
  RegisterAxit(create(d));
  CollectForced();
  EXPECT_EQ(1, axits) << "the dropped object received AXIT";

  static USUAL keep;
  RegisterKid(&keep, 1, 1);
  keep = Obj(create(d));
  USUAL r = ZuUsualOf(CEval(3, keep, Long(2), Long(3)));
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(5u, r.value) << "Eval of an object sends EVAL";
  UnRegisterKid(&keep);
}

// A method that collects while it runs through the padding path and through the jump path:
// the sender's stack and the object survive.
TEST_F(Objects, MethodsThatCollect) {
  static USUAL keep;
  RegisterKid(&keep, 1, 1);
  keep = Obj(create(A));
  compiled r = compiled_call(kSend, {keep, Sym(sCollect)});
  EXPECT_EQ(1u, r.result.value);
  EXPECT_EQ(12, r.removed);
  EXPECT_EQ(A, ClassName(keep.value));
  EXPECT_TRUE(_DynCheck());
  UnRegisterKid(&keep);
}
