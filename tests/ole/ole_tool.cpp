// ole_tool: the runtime's compound files for outside checks.
//   ole_tool write FILE   writes the sample file (what tests/scripts/ole_check.py expects)
//   ole_tool dump FILE    lists every element of FILE, one line each, sorted by path:
//                         path TAB kind TAB class TAB state bits TAB size TAB bytes in hex
//                         (kind: root, storage or stream; class empty when all zero; the
//                         path's components in UTF-8, joined by '/')
// Exit status 0, or 1 with a message on standard error.
#include <zuleno/ole.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a fixed compound file through the runtime's storage interfaces, or walks an existing one
// and prints what it finds. When writing, names pass from UTF-8 to UTF-16, streams get bytes
// computed from a seed, and nested transacted storages are committed from the innermost outwards.
// When dumping, a recursive walk turns each element into a text line, and the lines are sorted
// before printing, so the output does not depend on enumeration order. Interface pointers are
// released by the function that obtained them.
std::u16string W(const char *utf8) {
  std::u16string w;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  while (*p) {
    uint32_t c = *p++;
    if (c >= 0xC0) {
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
      // extra bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      c &= 0x3F >> extra;
      // Testing *p as well keeps a sequence cut short from running past the terminator.
      for (int i = 0; i < extra && *p; ++i) c = (c << 6) | (*p++ & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      w.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      w.push_back(static_cast<char16_t>(c));
    }
  }
  return w;
}

std::string utf8(const OLECHAR *w) {
  std::string s;
  for (size_t i = 0; w[i]; ++i) {
    uint32_t c = w[i];
    // Only a high surrogate followed by a low one is joined; a lone surrogate falls through and is
    // encoded as three bytes. Looking at w[i + 1] is within bounds because w[i] is not the
    // terminator.
    if ((c & 0xFC00) == 0xD800 && (w[i + 1] & 0xFC00) == 0xDC00) {
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// The result points into s, so callers keep the string in a named local for as long as the pointer
// is used.
const OLECHAR *P(const std::u16string &s) { return reinterpret_cast<const OLECHAR *>(s.c_str()); }

std::string clsid(const GUID &g) {
  static const GUID zero{};
  if (std::memcmp(&g, &zero, sizeof g) == 0) return "";
  // The text is 32 hex digits and 4 hyphens, 37 bytes with the terminator.
  char b[40];
  std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return b;
}

// The bytes of sample stream `seed` of n bytes: (j * 31 + seed * 7) mod 256.
std::vector<uint8_t> content(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // The cast keeps the low eight bits: j = 10 with seed 2 gives 324, stored as 68.
  for (size_t j = 0; j < n; ++j) v[j] = static_cast<uint8_t>(j * 31 + seed * 7);
  return v;
}

// Creates one stream in s and fills it from content(). The stream is released here, but the data
// reaches the file only once the enclosing transacted storages are committed.
bool put(ZU_IStorage *s, const char *name, size_t n, uint32_t seed) {
  ZU_IStream *t = nullptr;
  const std::u16string w = W(name);
  if (s->lpVtbl->CreateStream(s, P(w), ZU_STGM_READWRITE | ZU_STGM_SHARE_EXCLUSIVE, 0, 0, &t)) return false;
  const std::vector<uint8_t> d = content(n, seed);
  uint32_t done = 0;
  const bool ok = t->lpVtbl->Write(t, d.data(), static_cast<uint32_t>(d.size()), &done) == ZU_S_OK;
  t->lpVtbl->Release(t);
  return ok;
}

int write_sample(const char *path) {
  const std::u16string wpath = W(path);
  ZU_IStorage *root = nullptr;
  // In transacted mode changes stay pending until Commit; releasing a storage without it discards
  // them.
  const uint32_t tx = ZU_STGM_READWRITE | ZU_STGM_SHARE_EXCLUSIVE | ZU_STGM_TRANSACTED;
  if (StgCreateDocfile(P(wpath), tx | ZU_STGM_CREATE, 0, &root)) return std::fprintf(stderr, "create failed\n"), 1;
  const GUID root_class = {0x7A756C65, 0x6E6F, 0x4F4C, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
  const GUID folder_class = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  bool ok = root->lpVtbl->SetClass(root, &root_class) == ZU_S_OK;
  // The sizes straddle the format's 4096-byte cutoff: shorter streams live in the mini stream,
  // while Boundary, at exactly 4096, already uses regular sectors. The last name needs two- and
  // three-byte UTF-8 sequences.
  ok = ok && put(root, "Small", 100, 1) && put(root, "Boundary", 4096, 2) && put(root, "Large", 10000, 3) &&
       put(root, "Empty", 0, 4) && put(root, "Caf\xC3\xA9 \xE6\x97\xA5", 10, 5);
  ZU_IStorage *folder = nullptr, *deeper = nullptr;
  const std::u16string f = W("Folder"), d = W("Deeper");
  // From here each step runs only while ok holds, so folder and deeper are not used unless their
  // creation succeeded.
  ok = ok && root->lpVtbl->CreateStorage(root, P(f), tx, 0, 0, &folder) == ZU_S_OK;
  ok = ok && folder->lpVtbl->SetClass(folder, &folder_class) == ZU_S_OK &&
       folder->lpVtbl->SetStateBits(folder, 5, 0xFFFFFFFFu) == ZU_S_OK && put(folder, "Inner", 5000, 6);
  ok = ok && folder->lpVtbl->CreateStorage(folder, P(d), tx, 0, 0, &deeper) == ZU_S_OK;
  // Commits go from child to parent, since each one only publishes into the parent's transaction.
  // Committing root before folder would leave the folder's contents out of the file.
  ok = ok && put(deeper, "Leaf", 1, 7) && deeper->lpVtbl->Commit(deeper, 0) == ZU_S_OK;
  ok = ok && folder->lpVtbl->Commit(folder, 0) == ZU_S_OK && root->lpVtbl->Commit(root, 0) == ZU_S_OK;
  // After an early failure these pointers may still be null.
  if (deeper) deeper->lpVtbl->Release(deeper);
  if (folder) folder->lpVtbl->Release(folder);
  root->lpVtbl->Release(root);
  if (!ok) std::fprintf(stderr, "writing the sample failed\n");
  return ok ? 0 : 1;
}

// Appends a line for each element of s, descending into storages depth first. An empty path marks
// the top level, so names there get no leading slash, while deeper ones read like
// Folder/Deeper/Leaf.
void list(ZU_IStorage *s, const std::string &path, std::vector<std::string> *out) {
  ZU_IEnumSTATSTG *e = nullptr;
  if (s->lpVtbl->EnumElements(s, 0, nullptr, 0, &e)) return;
  ZU_STATSTG st;
  uint32_t got = 0;
  while (e->lpVtbl->Next(e, 1, &st, &got) == ZU_S_OK && got == 1) {
    const std::string p = path.empty() ? utf8(st.pwcsName) : path + "/" + utf8(st.pwcsName);
    if (st.type == ZU_STGTY_STREAM) {
      ZU_IStream *t = nullptr;
      std::string hex;
      // If the stream cannot be opened, its line still appears with the size from the enumeration
      // and no bytes.
      if (s->lpVtbl->OpenStream(s, st.pwcsName, nullptr, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE, 0, &t) == 0) {
        uint8_t buf[4096];
        uint32_t n = 0;
        while (t->lpVtbl->Read(t, buf, sizeof buf, &n) == ZU_S_OK && n)
          for (uint32_t i = 0; i < n; ++i) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", buf[i]);
            hex += h;
          }
        t->lpVtbl->Release(t);
      }
      out->push_back(p + "\tstream\t" + clsid(st.clsid) + "\t" + std::to_string(st.grfStateBits) + "\t" +
                     std::to_string(st.cbSize) + "\t" + hex);
    } else {
      ZU_IStorage *c = nullptr;
      // The line is added before the storage is opened, so it is listed even when its contents
      // cannot be read.
      out->push_back(p + "\tstorage\t" + clsid(st.clsid) + "\t" + std::to_string(st.grfStateBits) + "\t0\t");
      if (s->lpVtbl->OpenStorage(s, st.pwcsName, nullptr, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 &c) == 0) {
        list(c, p, out);
        c->lpVtbl->Release(c);
      }
    }
    // The enumerator hands over ownership of each name; it is freed only here because the open
    // calls above still use it.
    CoTaskMemFree(st.pwcsName);
  }
  e->lpVtbl->Release(e);
}

int dump(const char *path) {
  const std::u16string wpath = W(path);
  ZU_IStorage *root = nullptr;
  const HRESULT h = StgOpenStorage(P(wpath), nullptr, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE, nullptr, 0, &root);
  if (h) return std::fprintf(stderr, "open failed: 0x%08X\n", static_cast<unsigned>(h)), 1;
  ZU_STATSTG st;
  // With this flag Stat returns no name, so there is nothing to free.
  root->lpVtbl->Stat(root, &st, ZU_STATFLAG_NONAME);
  std::vector<std::string> lines{"/\troot\t" + clsid(st.clsid) + "\t" + std::to_string(st.grfStateBits) + "\t0\t"};
  list(root, "", &lines);
  root->lpVtbl->Release(root);
  // Whole lines are compared. A tab sorts before '/', so a storage comes before its own children.
  std::sort(lines.begin(), lines.end());
  for (const std::string &l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write_sample(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  std::fprintf(stderr, "usage: ole_tool write|dump FILE\n");
  return 1;
}
