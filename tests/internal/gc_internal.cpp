// The collector's internal hooks, seen from a program linked to a static build of the
// runtime: the axit phase through the sender hook that the message send plugs into, the
// error raiser hook, and the root guard of the internal interface.
#include <zuleno/rdd.h>
#include "helpers/gc_heap.h"
#include "memory/dynmem.h"

#include <stdexcept>
#include <vector>

using namespace zutest;

namespace {

struct axit_record {
  uint32_t obj;
  std::string ivar0;  // what the axit read from its first instance variable
  bool registered_flag_seen;
  ZU_LOGIC unregister_result;
  bool in_phase;
};
std::vector<axit_record> axits;
bool throw_in_axit;

void record_axit(uint32_t obj) {
  axit_record r{obj, "", false, 2, zu::gc::in_axit_phase()};
  USUAL *iv = ivar(obj, 0);
  if (iv->type == ZU_T_STRING) r.ivar0 = text(iv->value);
  r.registered_flag_seen = AxitCalled(obj);
  r.unregister_result = UnRegisterAxit(obj);
  // An axit may allocate: the space grows, no collection runs inside the phase.
  uint32_t n = CollectCount();
  for (int i = 0; i < 100; ++i) _DAL(1000);
  EXPECT_EQ(n, CollectCount());
  axits.push_back(r);
  if (throw_in_axit) throw std::runtime_error("break out of the axit");
}

class GcHooks : public GcRuntime {
 protected:
  void SetUp() override {
    GcRuntime::SetUp();
    axits.clear();
    throw_in_axit = false;
    zu::gc::set_axit_sender(record_axit);
  }
  void TearDown() override {
    zu::gc::set_axit_sender(nullptr);
    zu::gc::set_error_raiser(nullptr);
    GcRuntime::TearDown();
  }
};

TEST_F(GcHooks, AnUnreachableObjectGetsOneAxitWithWholeInstanceVariables) {
  test_class cls(2);
  area[0] = USUAL{new_object(cls), ZU_T_OBJECT};
  uint32_t s = str("shared with a live root");
  *ivar(area[0].value, 0) = USUAL{s, ZU_T_STRING};
  area[1] = USUAL{s, ZU_T_STRING};  // moved by the collection: its first bytes would be overwritten
  area[2] = USUAL{new_object(cls), ZU_T_OBJECT};  // stays reachable
  RegisterAxit(area[0].value);
  RegisterAxit(area[2].value);
  area[0] = USUAL{0, ZU_T_NIL};
  CollectForced();
  ASSERT_EQ(1u, axits.size());
  EXPECT_EQ("shared with a live root", axits[0].ivar0) << "no forwarding address in its strings";
  EXPECT_TRUE(axits[0].registered_flag_seen);
  EXPECT_FALSE(axits[0].unregister_result) << "UnRegisterAxit during the axit phase";
  EXPECT_TRUE(axits[0].in_phase);
  EXPECT_EQ(1u, Memory(20));
  EXPECT_FALSE(zu::gc::in_axit_phase());
  EXPECT_EQ(0u, _DynLocks());
  // Exactly once: further collections send nothing more.
  CollectForced();
  CollectForced();
  EXPECT_EQ(1u, axits.size());
  // The reachable one keeps its registration, following its moves, until it is dropped.
  area[2] = USUAL{0, ZU_T_NIL};
  CollectForced();
  EXPECT_EQ(2u, axits.size());
  EXPECT_EQ(0u, Memory(20));
  EXPECT_TRUE(_DynCheck());
}

TEST_F(GcHooks, ObjectsOutsideTheSemispacesCountAsAlive) {
  static static_block old(ZU_K_FIXED | ZU_K_OBJECT, 16);
  test_class cls(1);
  reinterpret_cast<uint32_t *>(old.payload)[1] = reinterpret_cast<uint32_t>(&cls);
  RegisterAxit(old.value());
  CollectForced();
  EXPECT_TRUE(axits.empty());
  EXPECT_TRUE(UnRegisterAxit(old.value()));
}

TEST_F(GcHooks, ABreakOutOfAnAxitLeavesTheTableAndTheLockConsistent) {
  test_class cls(1);
  for (int i = 0; i < 3; ++i) {
    area[i] = USUAL{new_object(cls), ZU_T_OBJECT};
    RegisterAxit(area[i].value);
  }
  for (int i = 0; i < 3; ++i) area[i] = USUAL{0, ZU_T_NIL};
  throw_in_axit = true;
  EXPECT_THROW(CollectForced(), std::runtime_error);
  EXPECT_EQ(1u, axits.size());
  EXPECT_FALSE(zu::gc::in_axit_phase());
  EXPECT_EQ(0u, _DynLocks());
  EXPECT_EQ(0u, fDynLock_RT);
  EXPECT_FALSE(InCollect());
  // The two whose axits did not run yet get them at the next chance.
  throw_in_axit = false;
  EXPECT_EQ(2u, Memory(20));
  CollectForced();
  EXPECT_EQ(3u, axits.size());
}

TEST_F(GcHooks, ShutdownRunsEveryRemainingAxit) {
  test_class cls(1);
  area[0] = USUAL{new_object(cls), ZU_T_OBJECT};
  RegisterAxit(area[0].value);
  area[1] = USUAL{new_object(cls), ZU_T_OBJECT};
  RegisterAxit(area[1].value);
  EXPECT_EQ(0, OstlerExit(1));
  EXPECT_EQ(2u, axits.size());
  // Start again for the fixture's RTExit.
  ASSERT_EQ(0, OstlerInit(nullptr, nullptr, 0, 0, nullptr));
}

struct raised {
  uint32_t gen_code;
  std::string func, description, arg;
  bool in_collection;
};
std::vector<raised> reports;
void record_report(const zu::gc::error_report &r) {
  reports.push_back(raised{r.gen_code, r.func_name ? r.func_name : "", r.description ? r.description : "",
                           r.arg ? r.arg : "", zu::gc::in_collection()});
  throw std::runtime_error("raised");
}

TEST_F(GcHooks, DamageIsRaisedAfterTheCollectionHasFinished) {
  reports.clear();
  zu::gc::set_error_raiser(record_report);
  area[0] = USUAL{str("survives"), ZU_T_STRING};
  gptrs[0] = dal_ptr(16);
  hdr(gptrs[0])->kind = ZU_K_ARRAYPAGE;
  EXPECT_THROW(CollectForced(), std::runtime_error);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(54u, reports[0].gen_code);
  EXPECT_EQ("COLLECT", reports[0].func);
  EXPECT_EQ(0u, reports[0].description.find("DynType: 0x0A, Ref: "));
  EXPECT_FALSE(reports[0].in_collection);
  EXPECT_EQ(0u, gptrs[0]) << "the damaged slot no longer points into the old space";
  EXPECT_EQ("survives", text(area[0].value));
  EXPECT_FALSE(CollectAttempt());
  CollectForced();  // the heap is whole: the next collection is clean
  EXPECT_EQ(1u, reports.size());
}

TEST_F(GcHooks, RegisterKidRefusesNullAndDynamicAddresses) {
  reports.clear();
  zu::gc::set_error_raiser(record_report);
  uint32_t before = _GetRegisterKids();
  EXPECT_THROW(RegisterKid(nullptr, 1, 1), std::runtime_error);
  uint32_t s = str("x");
  EXPECT_THROW(RegisterKid(reinterpret_cast<void *>(s), 1, 0), std::runtime_error);
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("Zero PTR", reports[0].description);
  EXPECT_EQ("0x00000000", reports[0].arg);
  EXPECT_EQ("REGISTERKID", reports[0].func);
  EXPECT_EQ("PTR belongs to Dynamic Memory", reports[1].description);
  EXPECT_EQ(before, _GetRegisterKids());
}

TEST_F(GcHooks, RootGuardsKeepLocalsUpToDate) {
  USUAL u[3] = {{str("guarded 0"), ZU_T_STRING}, {0, ZU_T_NIL}, {0, ZU_T_NIL}};
  uint32_t word = 0;
  ZU_KIDSTACKENTRY *top = GetKidStackPtr();
  {
    zu::gc::root_guard g1(u, 3);
    u[1] = USUAL{str("guarded 1"), ZU_T_STRING};
    zu::gc::root_guard g2(&word);
    word = str("by value word");
    uint32_t old = u[0].value;
    CollectForced();
    EXPECT_NE(old, u[0].value);
    EXPECT_EQ("guarded 0", text(u[0].value));
    EXPECT_EQ("guarded 1", text(u[1].value));
    EXPECT_EQ("by value word", text(word));
    EXPECT_TRUE(_DynCheck());
  }
  EXPECT_EQ(top, GetKidStackPtr());
}

// Leaves a root-stack entry for its own frame and returns (never inlined, so the frame
// really is gone when it returns).
__attribute__((noinline)) void leave_stale_entry() {
  static ZU_FRAMEDESC desc;
  volatile char frame[64];
  frame[0] = 0;
  INCKidStackPtr(reinterpret_cast<uint32_t>(frame), &desc);
}

TEST_F(GcHooks, AStaleRootStackEntryFailsTheCheck) {
  // An entry left by a function that returned: its frame lies below the checker's.
  leave_stale_entry();
  EXPECT_FALSE(_DynCheck());
  EXPECT_EQ(10u, DynCheckError());
  DECKidStackPtr();
  EXPECT_TRUE(_DynCheck());
}

TEST_F(GcHooks, CheckerFindsDamagedBlocks) {
  // Blocks in test memory, outside the semispaces, each with one fault.
  static test_class cls(1);
  struct dcase {
    const char *what;
    uint8_t kind;
    uint32_t length;
    uint32_t type;
    uint32_t code, sub;
    bool pointer_slot;
  } cases[] = {
      {"string of another kind", ZU_K_FIXED | ZU_K_ARRAY, 4, ZU_T_STRING, 1, 1, false},
      {"object of length 0", ZU_K_FIXED | ZU_K_OBJECT, 0, ZU_T_OBJECT, 2, 5, false},
      {"object of the wrong size", ZU_K_FIXED | ZU_K_OBJECT, 32, ZU_T_OBJECT, 2, 9, false},
      {"array whose first page overruns", ZU_K_FIXED | ZU_K_ARRAY, 52, ZU_T_ARRAY, 3, 9, false},
      {"float without its kind", ZU_K_STRING, 8, ZU_T_FLOAT, 5, 1, false},
      {"pointer to an odd kind", 0x83, 8, 0, 9, 0, true},
  };
  for (auto &c : cases) {
    static_block b(c.kind, c.length);
    uint32_t *w = reinterpret_cast<uint32_t *>(b.payload);
    if (c.type == ZU_T_OBJECT) w[1] = reinterpret_cast<uint32_t>(&cls);
    if (c.type == ZU_T_ARRAY) {
      w[0] = 1;  // one element, but the page claims two
      w[5] = 2;
      w[7] = 1;
    }
    if (c.pointer_slot) gptrs[3] = b.value();
    else area[15] = USUAL{b.value(), c.type};
    EXPECT_FALSE(_DynCheck()) << c.what;
    EXPECT_EQ(c.code, DynCheckError()) << c.what;
    EXPECT_EQ(c.sub, DynCheckErrorInfo()) << c.what;
    gptrs[3] = 0;
    area[15] = USUAL{0, ZU_T_NIL};
  }
  EXPECT_TRUE(_DynCheck());
}

TEST_F(GcHooks, GcDumpRecordsRootsAndRegisteredAreas) {
  // The database settings are a registered area whose default driver name is a STRING;
  // a number in its place leaves only this test's own values to dump.
  USUAL no_name{0, ZU_T_LONGINT};
  ZUDBRDDInfo(102, &no_name);
  globals[0] = USUAL{str("global"), ZU_T_STRING};
  area[0] = USUAL{MyDalFloatVal(1.5, 1), ZU_T_FLOAT};
  struct {
    uint32_t capacity;
    ZU_GCDUMPREC recs[8];
  } buf{};
  buf.capacity = 0;
  EXPECT_EQ(0u, _CreateGCDump(&buf, 0));
  buf.capacity = 8;
  ASSERT_EQ(2u, _CreateGCDump(&buf, 0));
  EXPECT_EQ(2u, buf.capacity);
  EXPECT_EQ(1u, buf.recs[0].origin);
  EXPECT_EQ(ZU_T_STRING, buf.recs[0].type);
  EXPECT_EQ(6u, buf.recs[0].size);
  EXPECT_EQ(reinterpret_cast<uint32_t>(&globals[0]), buf.recs[0].slot);
  EXPECT_EQ(2u, buf.recs[1].origin);
  EXPECT_EQ(8u, buf.recs[1].size);
  buf.capacity = 8;
  EXPECT_EQ(1u, _CreateGCDump(&buf, ZU_T_FLOAT));
  EXPECT_EQ(ZU_T_FLOAT, buf.recs[0].type);
}

}  // namespace
