// Shared objects through the dynamic loader. A name without a directory is tried in the
// runtime library's own directory first (libraries of the language are installed beside
// it), then as given, which lets the loader search its usual path.
//
// A library file the runtime opens by path is checked before the loader sees it: a 32-bit
// x86 ELF shared object whose program headers, loadable segments and section headers lie
// inside the file. A truncated or damaged file would otherwise make the loader fault
// half-way through a load, holding its own locks.
//
// The table of known code: the executable segments of every object loaded when the fault
// handler was installed or loaded since through library_load, and apart from them the
// dynamic loader's own. The fault filter reads it inside the signal handler, so it is a
// fixed array written only outside the handler, its count published last.
#include "platform/modules.h"
#include "platform/platform.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zu::platform {

namespace {

struct code_range {
  uintptr_t lo, hi;
  bool loader;
};
constexpr uint32_t kMaxRanges = 512;
code_range ranges[kMaxRanges];
volatile uint32_t range_count;

int add_object(struct dl_phdr_info *info, size_t, void *data) {
  uint32_t &n = *static_cast<uint32_t *>(data);
  const uintptr_t loader_base = static_cast<uintptr_t>(getauxval(AT_BASE));
  for (int i = 0; i < info->dlpi_phnum && n < kMaxRanges; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    ranges[n++] = code_range{lo, lo + ph.p_memsz, loader_base && info->dlpi_addr == loader_base};
  }
  return 0;
}

// True when the file at path is a 32-bit x86 ELF shared object whose headers and segments
// lie inside it.
bool sound_library_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // not readable here: the loader reports it as it does
  struct file_guard {
    int fd;
    ~file_guard() { close(fd); }
  } guard{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  Elf32_Ehdr eh;
  if (pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh)) return false;
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN || eh.e_machine != EM_386 ||
      eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phnum == 0)
    return false;
  if (uint64_t(eh.e_phoff) + uint64_t(eh.e_phnum) * sizeof(Elf32_Phdr) > size) return false;
  if (eh.e_shnum && (eh.e_shentsize != sizeof(Elf32_Shdr) ||
                     uint64_t(eh.e_shoff) + uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr) > size))
    return false;
  for (uint32_t i = 0; i < eh.e_phnum; ++i) {
    Elf32_Phdr ph;
    if (pread(fd, &ph, sizeof ph, eh.e_phoff + i * sizeof ph) != static_cast<ssize_t>(sizeof ph))
      return false;
    if (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz) return false;
    if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) &&
        uint64_t(ph.p_offset) + ph.p_filesz > size)
      return false;
  }
  return true;
}

void *checked_open(const char *path) {
  if (!sound_library_file(path)) return nullptr;
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h) refresh_code_ranges();
  return h;
}

}  // namespace

void refresh_code_ranges() {
  range_count = 0;
  uint32_t n = 0;
  dl_iterate_phdr(add_object, &n);
  range_count = n;
}

code_kind code_at(uintptr_t address) {
  const uint32_t n = range_count;
  for (uint32_t i = 0; i < n; ++i)
    if (address >= ranges[i].lo && address < ranges[i].hi)
      return ranges[i].loader ? code_kind::loader : code_kind::known;
  return n ? code_kind::unknown : code_kind::known;  // no table yet: take it as known
}

void *library_load(const char *name) {
  if (!name || !*name) return nullptr;
  if (strchr(name, '/')) return checked_open(name);
  char path[4096];
  int n = snprintf(path, sizeof path, "%s%s", runtime_directory(), name);
  if (n > 0 && static_cast<size_t>(n) < sizeof path && access(path, F_OK) == 0) {
    if (!sound_library_file(path)) return nullptr;  // not searched for elsewhere either
    if (void *h = checked_open(path)) return h;
  }
  // The loader's own search (system libraries): the file it picks is not known here.
  void *h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h) refresh_code_ranges();
  return h;
}

bool library_free(void *handle) {
  const bool freed = handle && dlclose(handle) == 0;
  if (freed) refresh_code_ranges();
  return freed;
}

void *library_symbol(void *handle, const char *name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

uintptr_t module_base_of_address(const void *addr) {
  Dl_info info;
  if (!addr || !dladdr(addr, &info)) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t module_base_of_handle(void *handle) {
  if (!handle) return 0;
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  // The first loadable segment of the object: its address in the process is the base.
  Dl_info info;
  if (map->l_ld && dladdr(map->l_ld, &info)) return reinterpret_cast<uintptr_t>(info.dli_fbase);
  return map->l_addr;
}

}  // namespace zu::platform
