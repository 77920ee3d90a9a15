// Structured storage through the storage and stream method tables: files written and read
// back, transactions, exclusive opens, names, and the storage helpers of the OLE classes.
#include "helpers/objects_fixture.h"
#include "helpers/ole_classes.h"
#include "helpers/ole_files.h"

#include <zuleno/ole.h>
#include <zuleno/oldspace.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zutest;

// Fixture for the storage tests. Each test gets its own scratch directory, the OLE test classes
// and the held slots of the object fixture. Storages and streams are counted references: what
// create, open and the sub-storage helpers hand out has to be released by the test, and releasing
// a transacted storage without Commit throws its changes away. create and open check the result
// code themselves.
class Storage : public zutest::Objects {
 protected:
  scratch_dir dir;
  void SetUp() override {
    zutest::Objects::SetUp();
    ASSERT_EQ(0, zt_ole_declare_classes());
  }
  ZU_IStorage *create(const std::string &path, uint32_t mode = kTx) {
    ZU_IStorage *s = nullptr;
    const std::u16string n = W(path);
    // The create flag is added here, so a file already at the path is replaced; without it the
    // call answers ZU_STG_E_FILEALREADYEXISTS.
    EXPECT_EQ(ZU_S_OK, StgCreateDocfile(P(n), mode | ZU_STGM_CREATE, 0, &s));
    return s;
  }
  ZU_IStorage *open(const std::string &path, uint32_t mode = kTx, HRESULT expect = ZU_S_OK) {
    ZU_IStorage *s = nullptr;
    const std::u16string n = W(path);
    EXPECT_EQ(expect, StgOpenStorage(P(n), nullptr, mode, nullptr, 0, &s)) << path;
    return s;
  }
  // The length comes from SLen, not from a closing zero. A null string reads as a marker text,
  // which keeps it apart from an empty one: GetStorageType gives the empty one for a class it does
  // not know, GetStgServer null for a missing storage.
  static std::string text(uint32_t str) {
    return str ? std::string(reinterpret_cast<const char *>(str), SLen(str)) : std::string("<null>");
  }
};

// Sizes at the edges of the compound file format: around the 64-byte mini sector, and around 4096,
// where a stream leaves the mini stream for sectors of its own. 70000 bytes need 137 sectors of
// 512 bytes, more than the 128 entries of one allocation table sector.
const size_t kSizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000};

TEST_F(Storage, CommittedStreamsAndStoragesReadBackIdentical) {
  const std::string path = dir.file("a.stg");
  ZU_IStorage *root = create(path);
  ASSERT_NE(nullptr, root);
  for (size_t i = 0; i < std::size(kSizes); ++i)
    ASSERT_EQ(ZU_S_OK, put_stream(root, "s" + std::to_string(kSizes[i]), pattern(kSizes[i], i)));
  ZU_IStorage *sub = sub_storage(root, "Inner", kTx, true);
  ASSERT_NE(nullptr, sub);
  ASSERT_EQ(ZU_S_OK, put_stream(sub, "deep", pattern(5000, 99)));
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->SetClass(sub, &zt_ole_clsid));
  // The second number is the mask: 0xF0 under 0xFF sets the low eight bits to 0xF0, which is what
  // Stat returns after reopening.
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->SetStateBits(sub, 0xF0, 0xFF));
  // The order counts. This commit passes the sub-storage's changes to the root, and the root's
  // commit below writes them to the file; the other way round the file would miss them.
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->Commit(sub, 0));
  sub->lpVtbl->Release(sub);
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Commit(root, 0));
  EXPECT_EQ(0u, root->lpVtbl->Release(root));

  root = open(path, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE);
  ASSERT_NE(nullptr, root);
  for (size_t i = 0; i < std::size(kSizes); ++i)
    EXPECT_EQ(pattern(kSizes[i], i), get_stream(root, "S" + std::to_string(kSizes[i])))
        << kSizes[i] << " (names found without regard to case)";
  sub = sub_storage(root, "inner", ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE, false);
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(pattern(5000, 99), get_stream(sub, "deep"));
  ZU_STATSTG st;
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->Stat(sub, &st, ZU_STATFLAG_DEFAULT));
  EXPECT_EQ(0, std::memcmp(&st.clsid, &zt_ole_clsid, sizeof(GUID)));
  EXPECT_EQ(0xF0u, st.grfStateBits);
  // The name comes back as it was created, although the storage was opened as inner. Stat
  // allocates it, so the caller has to free it.
  EXPECT_EQ(u"Inner", std::u16string(reinterpret_cast<char16_t *>(st.pwcsName)));
  CoTaskMemFree(st.pwcsName);
  sub->lpVtbl->Release(sub);

  ZU_IEnumSTATSTG *e = nullptr;
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->EnumElements(root, 0, nullptr, 0, &e));
  size_t streams = 0, storages = 0;
  ZU_STATSTG items[4];
  uint32_t got = 0;
  // The loop ends on got, not on the result code, because a short last batch still carries items.
  // Nine streams and one storage arrive as 4, 4 and 2, then 0.
  while (e->lpVtbl->Next(e, 4, items, &got), got) {
    for (uint32_t i = 0; i < got; ++i) {
      (items[i].type == ZU_STGTY_STREAM ? streams : storages) += 1;
      CoTaskMemFree(items[i].pwcsName);
    }
  }
  e->lpVtbl->Release(e);
  EXPECT_EQ(std::size(kSizes), streams);
  EXPECT_EQ(1u, storages);
  root->lpVtbl->Release(root);
}

TEST_F(Storage, RevertAndReleaseWithoutCommitLeaveTheFileAsItWas) {
  const std::string path = dir.file("r.stg");
  ZU_IStorage *root = create(path);
  ASSERT_EQ(ZU_S_OK, put_stream(root, "keep", pattern(300, 1)));
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Commit(root, 0));
  root->lpVtbl->Release(root);
  // File image after the commit. The two comparisons below show that neither Revert nor a release
  // without a commit wrote to the file.
  const std::vector<uint8_t> before = file_bytes(path);

  root = open(path);
  ASSERT_EQ(ZU_S_OK, put_stream(root, "keep", pattern(9000, 2)));
  ASSERT_EQ(ZU_S_OK, put_stream(root, "new", pattern(10, 3)));
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Revert(root));
  EXPECT_EQ(pattern(300, 1), get_stream(root, "keep")) << "the working copy is the file's again";
  // get_stream answers a missing stream with a nine-byte marker text, which is why other checks
  // look for a size of 9.
  EXPECT_EQ("<missing>", std::string(reinterpret_cast<const char *>(get_stream(root, "new").data()), 9));
  EXPECT_EQ(before, file_bytes(path));
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->DestroyElement(root, P(W("keep"))));
  root->lpVtbl->Release(root);
  EXPECT_EQ(before, file_bytes(path)) << "released without a commit";
}

TEST_F(Storage, TransactedSubStorageReachesItsParentOnlyAtCommit) {
  ZU_IStorage *root = create(dir.file("t.stg"));
  ZU_IStorage *sub = sub_storage(root, "sub", kTx, true);
  ASSERT_EQ(ZU_S_OK, put_stream(sub, "x", pattern(20, 1)));
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->Revert(sub));
  ASSERT_EQ(ZU_S_OK, put_stream(sub, "y", pattern(20, 2)));
  sub->lpVtbl->Release(sub);  // not committed: the parent never sees y
  // The sub-storage itself is there although it was not committed: creating it is a change of the
  // parent, while its contents wait for its own commit.
  sub = sub_storage(root, "sub", kTx, false);
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(9u, get_stream(sub, "y").size()) << "<missing>";
  ASSERT_EQ(ZU_S_OK, put_stream(sub, "z", pattern(20, 3)));
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->Commit(sub, 0));
  sub->lpVtbl->Release(sub);
  // Opened again from the same root, which has not been committed: a child's commit is visible in
  // the parent's working copy at once.
  sub = sub_storage(root, "sub", kTx, false);
  EXPECT_EQ(pattern(20, 3), get_stream(sub, "z"));
  EXPECT_EQ(9u, get_stream(sub, "x").size()) << "reverted before the commit";
  sub->lpVtbl->Release(sub);

  // A direct sub-storage changes its parent at once.
  sub = sub_storage(root, "direct", kRW, true);
  ASSERT_EQ(ZU_S_OK, put_stream(sub, "d", pattern(7, 4)));
  sub->lpVtbl->Release(sub);
  sub = sub_storage(root, "direct", kRW, false);
  EXPECT_EQ(pattern(7, 4), get_stream(sub, "d"));
  sub->lpVtbl->Release(sub);
  root->lpVtbl->Release(root);
}

TEST_F(Storage, ElementsAreOpenedExclusivelyAndRevertInvalidatesThem) {
  ZU_IStorage *root = create(dir.file("e.stg"));
  ZU_IStream *t = nullptr, *t2 = nullptr;
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("s")), kRW, 0, 0, &t));
  // S names the element that t still has open as s. The open handle also blocks destroying and
  // renaming it, while a create without the create flag reports the existing name instead.
  EXPECT_EQ(ZU_STG_E_ACCESSDENIED, root->lpVtbl->OpenStream(root, P(W("S")), nullptr, kRW, 0, &t2));
  EXPECT_EQ(ZU_STG_E_ACCESSDENIED, root->lpVtbl->DestroyElement(root, P(W("s"))));
  EXPECT_EQ(ZU_STG_E_ACCESSDENIED, root->lpVtbl->RenameElement(root, P(W("s")), P(W("q"))));
  EXPECT_EQ(ZU_STG_E_FILEALREADYEXISTS, root->lpVtbl->CreateStream(root, P(W("s")), kRW, 0, 0, &t2));
  ZU_IStorage *sub = sub_storage(root, "sub", kTx, true);
  ZU_IStream *inner = nullptr;
  ASSERT_EQ(ZU_S_OK, sub->lpVtbl->CreateStream(sub, P(W("i")), kRW, 0, 0, &inner));

  // Reverting the root cuts off the stream, the sub-storage and the stream inside it. The handles
  // stay usable as objects: they answer ZU_STG_E_REVERTED and still have to be released.
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Revert(root));
  uint32_t done = 0;
  EXPECT_EQ(ZU_STG_E_REVERTED, t->lpVtbl->Write(t, "ab", 2, &done));
  EXPECT_EQ(ZU_STG_E_REVERTED, sub->lpVtbl->Commit(sub, 0));
  EXPECT_EQ(ZU_STG_E_REVERTED, inner->lpVtbl->Write(inner, "ab", 2, &done))
      << "a grandchild of the reverted storage";
  // After the revert the name is free again.
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("s")), kRW, 0, 0, &t2));
  t2->lpVtbl->Release(t2);
  inner->lpVtbl->Release(inner);
  sub->lpVtbl->Release(sub);
  t->lpVtbl->Release(t);
  EXPECT_EQ(0u, root->lpVtbl->Release(root)) << "every child gave back its reference";
}

TEST_F(Storage, NamesModesAndArgumentsAreChecked) {
  ZU_IStorage *root = create(dir.file("n.stg"));
  ZU_IStream *t = nullptr;
  // Besides the empty name and four forbidden characters, the last entry is refused for its
  // length: it has 34 characters, and the limit is 31, tried just below.
  const char *bad[] = {"", "a/b", "a\\b", "a:b", "a!b", "0123456789012345678901234567890123"};
  for (const char *name : bad)
    EXPECT_EQ(ZU_STG_E_INVALIDNAME, root->lpVtbl->CreateStream(root, P(W(name)), kRW, 0, 0, &t)) << name;
  EXPECT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("0123456789012345678901234567890")), kRW, 0, 0, &t))
      << "31 characters";
  t->lpVtbl->Release(t);
  EXPECT_EQ(ZU_STG_E_FILENOTFOUND, root->lpVtbl->OpenStream(root, P(W("none")), nullptr, kRW, 0, &t));
  // The missing place for the answer is found before the name is looked up: no stream called none
  // exists either, yet the answer is not ZU_STG_E_FILENOTFOUND.
  EXPECT_EQ(ZU_STG_E_INVALIDPOINTER, root->lpVtbl->OpenStream(root, P(W("none")), nullptr, kRW, 0, nullptr));
  // Access is 0 for read, 1 for write and 2 for both, so 3 is no valid mode; 0x800300FF is the
  // standard invalid-flag code.
  EXPECT_EQ(static_cast<HRESULT>(0x800300FFu), root->lpVtbl->CreateStream(root, P(W("m")), 3, 0, 0, &t));
  GUID iid_storage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  GUID iid_other = {0x12345678, 0, 0, {0}};
  void *q = nullptr;
  EXPECT_EQ(ZU_S_OK, root->lpVtbl->QueryInterface(root, &iid_storage, &q));
  EXPECT_EQ(root, q);
  root->lpVtbl->Release(root);
  EXPECT_EQ(ZU_E_NOINTERFACE, root->lpVtbl->QueryInterface(root, &iid_other, &q));
  // The last reference goes without a commit, yet the read-only open below succeeds: creating the
  // file has already left a readable storage on disk.
  root->lpVtbl->Release(root);

  // A read-only root refuses changes.
  ZU_IStorage *ro = open(dir.file("n.stg"), ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(ZU_STG_E_ACCESSDENIED, ro->lpVtbl->CreateStream(ro, P(W("w")), kRW, 0, 0, &t));
  ro->lpVtbl->Release(ro);
  EXPECT_EQ(ZU_STG_E_FILEALREADYEXISTS,
            StgCreateDocfile(P(W(dir.file("n.stg"))), kTx, 0, &ro)) << "without the create flag";
  open(dir.file("missing.stg"), kTx, ZU_STG_E_FILENOTFOUND);
}

TEST_F(Storage, StreamSeekSizeCopyAndClone) {
  ZU_IStorage *root = create(dir.file("s.stg"));
  ZU_IStream *t = nullptr, *c = nullptr, *u = nullptr;
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("a")), kRW, 0, 0, &t));
  uint32_t done = 0;
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->Write(t, "hello world", 11, &done));
  uint64_t pos = 0;
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->Seek(t, -5, ZU_STREAM_SEEK_END, &pos));
  EXPECT_EQ(6u, pos);
  // Six minus seven would lie before the start. The refused seek leaves the position at 6, as the
  // clone shows by reading world.
  EXPECT_EQ(ZU_STG_E_INVALIDFUNCTION, t->lpVtbl->Seek(t, -7, ZU_STREAM_SEEK_CUR, &pos));
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->Clone(t, &c));
  char buf[16] = {};
  ASSERT_EQ(ZU_S_OK, c->lpVtbl->Read(c, buf, sizeof buf, &done));
  EXPECT_EQ(std::string("world"), std::string(buf, done)) << "the clone starts where the stream was";
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->SetSize(t, 5));
  // A seek past the end is allowed: the stream holds 5 bytes, the position becomes 20, and the
  // read succeeds with a count of 0.
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->Seek(t, 20, ZU_STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->Read(t, buf, sizeof buf, &done));
  EXPECT_EQ(0u, done) << "reading past the end gives nothing";
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("b")), kRW, 0, 0, &u));
  // CopyTo starts at the current position, which is still 20, so the source is rewound first. Of
  // the 100 bytes asked for it copies the 5 there are.
  t->lpVtbl->Seek(t, 0, ZU_STREAM_SEEK_SET, nullptr);
  uint64_t rd = 0, wr = 0;
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->CopyTo(t, u, 100, &rd, &wr));
  EXPECT_EQ(5u, rd);
  EXPECT_EQ(5u, wr);
  ZU_STATSTG st;
  ASSERT_EQ(ZU_S_OK, u->lpVtbl->Stat(u, &st, ZU_STATFLAG_NONAME));
  EXPECT_EQ(5u, st.cbSize);
  EXPECT_EQ(nullptr, st.pwcsName);
  EXPECT_EQ(ZU_STG_E_INVALIDFUNCTION, t->lpVtbl->LockRegion(t, 0, 1, 0));
  for (ZU_IStream *x : {t, c, u}) x->lpVtbl->Release(x);
  root->lpVtbl->Release(root);
}

TEST_F(Storage, CopyToMoveAndRename) {
  ZU_IStorage *root = create(dir.file("c.stg"));
  ZU_IStorage *a = sub_storage(root, "A", kTx, true);
  ASSERT_EQ(ZU_S_OK, put_stream(a, "one", pattern(100, 1)));
  ZU_IStorage *aa = sub_storage(a, "AA", kRW, true);
  ASSERT_EQ(ZU_S_OK, put_stream(aa, "two", pattern(5000, 2)));
  aa->lpVtbl->Release(aa);
  ASSERT_EQ(ZU_S_OK, a->lpVtbl->SetClass(a, &zt_ole_clsid));
  // Into a storage of its own: the copy works from a snapshot and ends.
  ZU_IStorage *self = sub_storage(a, "Self", kRW, true);
  ASSERT_EQ(ZU_S_OK, a->lpVtbl->CopyTo(a, 0, nullptr, nullptr, self));
  ZU_IStorage *nested = sub_storage(self, "AA", kRW, false);
  ASSERT_NE(nullptr, nested);
  EXPECT_EQ(pattern(5000, 2), get_stream(nested, "two"));
  nested->lpVtbl->Release(nested);
  self->lpVtbl->Release(self);

  ZU_IStorage *b = sub_storage(root, "B", kRW, true);
  // Names to leave out, closed by a null pointer since CopyTo is given no count.
  OLECHAR *skip[] = {const_cast<OLECHAR *>(L(u"one")), nullptr};
  ASSERT_EQ(ZU_S_OK, a->lpVtbl->CopyTo(a, 0, nullptr, skip, b));
  EXPECT_EQ(9u, get_stream(b, "one").size()) << "left out by name";
  ZU_STATSTG st;
  ASSERT_EQ(ZU_S_OK, b->lpVtbl->Stat(b, &st, ZU_STATFLAG_NONAME));
  EXPECT_EQ(0, std::memcmp(&st.clsid, &zt_ole_clsid, sizeof(GUID))) << "the class comes along";
  // With flag 0 this is a real move: the stream appears in B under its new name and is gone from
  // A.
  ASSERT_EQ(ZU_S_OK, a->lpVtbl->MoveElementTo(a, L(u"one"), b, L(u"moved"), 0));
  EXPECT_EQ(pattern(100, 1), get_stream(b, "moved"));
  EXPECT_EQ(9u, get_stream(a, "one").size()) << "moved away";
  ASSERT_EQ(ZU_S_OK, b->lpVtbl->RenameElement(b, L(u"moved"), L(u"renamed")));
  EXPECT_EQ(pattern(100, 1), get_stream(b, "renamed"));
  EXPECT_EQ(ZU_STG_E_FILENOTFOUND, b->lpVtbl->RenameElement(b, L(u"moved"), L(u"x")));
  b->lpVtbl->Release(b);
  a->lpVtbl->Release(a);
  root->lpVtbl->Release(root);
}

// A process that dies before its commit, or inside it before the new file takes the old
// one's name, leaves the old file readable with its old contents.
TEST_F(Storage, AProcessKilledBeforeCommitLeavesTheOldFile) {
  const std::string path = dir.file("k.stg");
  ZU_IStorage *root = create(path);
  ASSERT_EQ(ZU_S_OK, put_stream(root, "data", pattern(6000, 1)));
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Commit(root, 0));
  root->lpVtbl->Release(root);
  const std::vector<uint8_t> before = file_bytes(path);

  for (bool in_commit : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves by a signal or by _exit, so neither the test framework nor the fixture's
    // destructors run in it. The environment variable is set here too and does not reach the
    // parent.
    if (pid == 0) {
      ZU_IStorage *s = nullptr;
      const std::u16string n = W(path);
      if (StgOpenStorage(P(n), nullptr, kTx, nullptr, 0, &s)) _exit(3);
      put_stream(s, "data", pattern(200000, 2));
      if (in_commit) {
        setenv("ZU_REPLACE_KILL", "1", 1);
        s->lpVtbl->Commit(s, 0);
      }
      // Ends the first case. In the second, Commit is expected not to return; if it did, this
      // would still kill the child, and the parent would notice through the changed file.
      raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child that could not open the storage ends with exit code 3 rather than by a signal, and
    // is caught here.
    ASSERT_TRUE(WIFSIGNALED(status)) << in_commit;
    EXPECT_EQ(SIGKILL, WTERMSIG(status));
    EXPECT_EQ(before, file_bytes(path)) << in_commit;
    root = open(path, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(pattern(6000, 1), get_stream(root, "data"));
    root->lpVtbl->Release(root);
  }
}

TEST_F(Storage, BadFilesAreRefusedWithTheirKind) {
  const std::string path = dir.file("bad.stg");
  // 600 bytes are more than the 512 of a header, so the file is refused for its content and not
  // for being short.
  put_file(path, std::vector<uint8_t>(600, 0x41));
  open(path, kTx, ZU_STG_E_INVALIDHEADER);
  ZU_IStorage *root = create(path);
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->Commit(root, 0));
  root->lpVtbl->Release(root);
  std::vector<uint8_t> b = file_bytes(path);
  // The directory's first sector, chained to itself.
  const uint32_t dir_sector = b[48] | (b[49] << 8);
  const uint32_t fat_sector = b[76] | (b[77] << 8);
  // Offset 48 of the header gives the first directory sector and offset 76 the first allocation
  // table sector. Sectors of 512 bytes follow a header of 512, and a table entry takes 4 bytes:
  // with table sector 0 and directory sector 1 the entry would be at 512 + 0 + 4 = 516.
  const size_t slot = 512 + size_t{fat_sector} * 512 + 4 * dir_sector;
  // One byte of the little-endian entry gets the number, so this needs dir_sector below 256. An
  // entry that names its own sector makes an endless chain, which the open must detect rather than
  // follow.
  b[slot] = static_cast<uint8_t>(dir_sector);
  b[slot + 1] = b[slot + 2] = b[slot + 3] = 0;
  put_file(path, b);
  open(path, kTx, ZU_STG_E_DOCFILECORRUPT);
}

// QueryInterface of an object: itself, with one more reference, for each of its own
// interfaces; nothing for the others; E_POINTER without a place for the answer.
template <class I>
void check_query(I *p, const char *what, std::initializer_list<const GUID *> own,
                 std::initializer_list<const GUID *> others) {
  // AddRef returns the new count, so one less is the count before it; the Release on the next line
  // restores that.
  const uint32_t refs = p->lpVtbl->AddRef(p) - 1;
  p->lpVtbl->Release(p);
  for (const GUID *g : own) {
    void *q = nullptr;
    EXPECT_EQ(ZU_S_OK, p->lpVtbl->QueryInterface(p, g, &q)) << what;
    EXPECT_EQ(static_cast<void *>(p), q) << what;
    EXPECT_EQ(refs, p->lpVtbl->Release(p)) << what << ": the answer held one reference more";
  }
  for (const GUID *g : others) {
    // Starts as a non-null pointer, so the check for null proves that the refusal cleared it.
    void *q = p;
    EXPECT_EQ(ZU_E_NOINTERFACE, p->lpVtbl->QueryInterface(p, g, &q)) << what;
    EXPECT_EQ(nullptr, q) << what;
  }
  EXPECT_EQ(ZU_E_POINTER, p->lpVtbl->QueryInterface(p, *own.begin(), nullptr)) << what;
}

TEST_F(Storage, EachObjectAnswersForItsOwnInterfaces) {
  const GUID unknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID storage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID stream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID enumerator = {0x0000000D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID sequential = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
  ZU_IStorage *root = create(dir.file("q.stg"));
  ZU_IStream *t = nullptr;
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->CreateStream(root, P(W("s")), kRW, 0, 0, &t));
  ZU_IEnumSTATSTG *e = nullptr;
  ASSERT_EQ(ZU_S_OK, root->lpVtbl->EnumElements(root, 0, nullptr, 0, &e));
  check_query(root, "storage", {&unknown, &storage}, {&stream, &enumerator, &sequential});
  // A stream also answers for the sequential interface, because IStream derives from it.
  check_query(t, "stream", {&unknown, &stream, &sequential}, {&storage, &enumerator});
  check_query(e, "enumerator", {&unknown, &enumerator}, {&storage, &stream, &sequential});
  e->lpVtbl->Release(e);
  t->lpVtbl->Release(t);
  EXPECT_EQ(0u, root->lpVtbl->Release(root));
}

// --- the storage helpers of the OLE classes ---------------------------------------------

TEST_F(Storage, HelpersCreateSaveAndNameStorages) {
  ZU_IStorage *root = create(dir.file("h.stg"));
  held[0] = Nil();
  ItemPutC(&held[0], "Embedded");
  held[1] = ZuUsualOf(CCreateInstance(2, Sym(zutest::kAtomOleobject), USUAL{0x1234, ZU_T_PTR}));
  ASSERT_EQ(ZU_T_OBJECT, held[1].type);

  // An OLEOBJECT saves itself into a new OLEDBSTORAGE on the storage.
  ASSERT_EQ(1, SaveStorageOP(root, "Embedded", held[1].value));
  EXPECT_EQ("Zuleno Test Document", text(GetStgServer(root, "embedded")));
  ZU_IStorage *sub = GetSubStorage(root, "Embedded");
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(std::string(zt_ole_contents), std::string(reinterpret_cast<const char *>(get_stream(sub, "CONTENTS").data()),
                                                       std::strlen(zt_ole_contents)));
  EXPECT_EQ("Zuleno Test Document", text(GetStorageType(sub)));
  sub->lpVtbl->Release(sub);
  EXPECT_EQ("", text(GetStorageType(root))) << "a class the table does not know";
  EXPECT_EQ("<null>", text(GetStgServer(root, "absent")));
  EXPECT_EQ(nullptr, GetSubStorage(root, "absent"));
  EXPECT_EQ("<null>", text(GetStgServer(root, "a name longer than thirty-one characters")));

  // CreateStorageOP makes an OLEDBSTORAGE with the storage and the names.
  held[2] = Nil();
  ItemPutC(&held[2], "Second");
  const uint32_t dbs = CreateStorageOP(root, held[0].value, held[2].value);
  ASSERT_NE(0u, dbs);
  held[3] = USUAL{dbs, ZU_T_OBJECT};
  EXPECT_TRUE(IsInstanceOf(dbs, zutest::kAtomOledbstorage));
  EXPECT_EQ(reinterpret_cast<uint32_t>(root), ZuUsualOf(IVarGet(held[3].value, zutest::kAtomRootstorage)).value);
  EXPECT_EQ("Embedded", text(ZuUsualOf(IVarGet(held[3].value, zutest::kAtomSubstoragename)).value));
  EXPECT_EQ("Second", text(ZuUsualOf(IVarGet(held[3].value, SysAddAtom("SECONDNAME"))).value));

  // Saving an OLEDBSTORAGE under its own name on its own root: already there.
  ASSERT_EQ(1, SaveStorageOP(root, "EMBEDDED", held[3].value));
  EXPECT_EQ(nullptr, GetSubStorage(root, "EMBEDDED_")) << "nothing was made";
  // Under another name: the whole sub-storage is copied.
  ASSERT_EQ(1, SaveStorageOP(root, "Copy", held[3].value));
  sub = GetSubStorage(root, "Copy");
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ("Zuleno Test Document", text(GetStorageType(sub)));
  EXPECT_EQ(std::strlen(zt_ole_contents), get_stream(sub, "CONTENTS").size());
  sub->lpVtbl->Release(sub);
  EXPECT_EQ(0, SaveStorageOP(root, "Copy", held[3].value)) << "the name is taken";
  // The qualified name is needed: the create of this fixture, which makes a file, hides the one
  // that makes objects.
  held[0] = Obj(Objects::create(A));
  EXPECT_EQ(0, SaveStorageOP(root, "Other", held[0].value)) << "an object of neither class";
  EXPECT_EQ(nullptr, GetSubStorage(root, "Other"));
  root->lpVtbl->Release(root);
}

// Only an object's value word is asked for its class: any other word saves nothing and
// answers 0. An object in old space is an object all the same.
TEST_F(Storage, SaveStorageOPTakesOnlyObjects) {
  ZU_IStorage *root = create(dir.file("w.stg"));
  held[0] = Nil();
  ItemPutC(&held[0], "neither an object nor a class pointer");
  // Bytes outside dynamic memory shaped like an object block, with a wild class pointer.
  static uint32_t look_alike[4] = {8, 0x80 | ZU_K_OBJECT, 0x10, 0x10};
  const struct {
    const char *what;
    uint32_t word;
  } refused[] = {{"a small number", 5},
                 {"an object look-alike outside dynamic memory", reinterpret_cast<uint32_t>(&look_alike[2])},
                 {"a string's payload", held[0].value}};
  for (const auto &c : refused) {
    EXPECT_EQ(0, SaveStorageOP(root, "Target", c.word)) << c.what;
    EXPECT_EQ(nullptr, GetSubStorage(root, "Target")) << c.what;
  }
  held[1] = ZuUsualOf(CCreateInstance(2, Sym(zutest::kAtomOleobject), USUAL{0x1234, ZU_T_PTR}));
  ASSERT_EQ(ZU_T_OBJECT, held[1].type);
  const uint32_t old = DynToOldSpaceObject(held[1].value);
  ASSERT_NE(0u, old);
  EXPECT_EQ(1, SaveStorageOP(root, "Target", old)) << "an OLEOBJECT in old space";
  ZU_IStorage *sub = GetSubStorage(root, "Target");
  ASSERT_NE(nullptr, sub);
  sub->lpVtbl->Release(sub);
  // An old-space copy is not collected, so the test has to free it.
  OldSpaceFreeObject(old);
  root->lpVtbl->Release(root);
}

// A storage whose CopyTo fails: SaveStorageOP answers 0 and commits nothing.
struct failing_storage : ZU_IStorage {
  int refs = 1;
};
uint32_t ZU_STDCALL fs_addref(ZU_IStorage *p) { return ++static_cast<failing_storage *>(p)->refs; }
uint32_t ZU_STDCALL fs_release(ZU_IStorage *p) { return --static_cast<failing_storage *>(p)->refs; }
// Global because fs_open is a plain function in a method table and gets no pointer to the test's
// own variables.
failing_storage fs_child;
// Hands out the same child whatever name is asked for, with one more reference for the caller to
// give back.
HRESULT ZU_STDCALL fs_open(ZU_IStorage *, const OLECHAR *, ZU_IStorage *, uint32_t, OLECHAR **,
                           uint32_t, ZU_IStorage **out) {
  ++fs_child.refs;
  *out = &fs_child;
  return ZU_S_OK;
}
HRESULT ZU_STDCALL fs_copy(ZU_IStorage *, uint32_t, const GUID *, OLECHAR **, ZU_IStorage *) {
  return ZU_STG_E_ACCESSDENIED;
}

TEST_F(Storage, SaveStorageOPReportsAFailedCopy) {
  ZU_IStorageVtbl vt;
  // Entries not filled in stay null, so the helpers can call nothing but these four methods on the
  // source; a further call there would crash the test until a function is added here.
  std::memset(&vt, 0, sizeof vt);
  vt.AddRef = fs_addref;
  vt.Release = fs_release;
  vt.OpenStorage = fs_open;
  vt.CopyTo = fs_copy;
  failing_storage source;
  source.lpVtbl = &vt;
  fs_child.lpVtbl = &vt;
  // Reset because the object is global and a repeated run would start from the old count. It goes
  // to 2 in fs_open and must be 1 again once the helper has released the child.
  fs_child.refs = 1;
  ZU_IStorage *root = create(dir.file("f.stg"));
  held[0] = Nil();
  ItemPutC(&held[0], "Src");
  const uint32_t dbs = CreateStorageOP(&source, held[0].value, 0);
  ASSERT_NE(0u, dbs);
  held[1] = USUAL{dbs, ZU_T_OBJECT};
  EXPECT_EQ(0, SaveStorageOP(root, "Target", held[1].value));
  EXPECT_EQ(1, fs_child.refs) << "the opened source was released";
  ZU_IStorage *t = GetSubStorage(root, "Target");
  ASSERT_NE(nullptr, t) << "the target was created before the copy failed";
  ZU_IEnumSTATSTG *e = nullptr;
  ASSERT_EQ(ZU_S_OK, t->lpVtbl->EnumElements(t, 0, nullptr, 0, &e));
  ZU_STATSTG st;
  // Preset to 7 so that the 0 checked below must have been written by Next.
  uint32_t got = 7;
  EXPECT_EQ(ZU_S_FALSE, e->lpVtbl->Next(e, 1, &st, &got));
  EXPECT_EQ(0u, got) << "and is left empty";
  e->lpVtbl->Release(e);
  t->lpVtbl->Release(t);
  root->lpVtbl->Release(root);
}

}  // namespace
