// A nation library for the tests of text as users see it (NATTEXT.DLL): the built-in
// functions, with character stepping by the Shift JIS lead bytes (129-159, 224-252), and
// picture texts of its own: a currency text of three characters whose first byte is the
// pound sign of the ANSI page, the yes and no characters J and N, the true character W,
// and a yes/no text of one character only, shorter than the three the pictures read.
#include <zuleno/nation.h>

namespace {

bool lead(unsigned char c) { return (c >= 129 && c <= 159) || (c >= 224 && c <= 252); }

char *ZU_STDCALL sjis_next(const char *p) {
  if (!p || !*p) return const_cast<char *>(p);
  return const_cast<char *>(lead(static_cast<unsigned char>(*p)) && p[1] ? p + 2 : p + 1);
}

char *ZU_STDCALL sjis_prev(const char *start, const char *p) {
  if (!p || p <= start) return const_cast<char *>(start);
  const char *q = start, *last = start;
  while (q < p) {
    last = q;
    q = sjis_next(q);
    if (q == last) break;
  }
  return const_cast<char *>(last);
}

constexpr ZU_NATMSG kTexts[] = {{ZU_NMSG_PIC_TRUE, "W"},
                                {ZU_NMSG_PIC_YES, "J"},
                                {ZU_NMSG_PIC_NO, "N"},
                                {ZU_NMSG_PIC_CURRENCY, "\xA3st"},
                                {ZU_NMSG_PIC_YESNO, "J"},
                                {ZU_NMSG_VERSION, "Text test nation"}};

}  // namespace

extern "C" ZU_API const ZU_NATMSGTABLE NATMSGTABLE = {sizeof kTexts / sizeof kTexts[0], kTexts};

extern "C" ZU_API int32_t ZU_STDCALL NATINIT(void *, ZU_NATIONTABLE *table) {
  NationBuiltinTable(table);
  table->DbcsNext = sjis_next;
  table->DbcsPrev = sjis_prev;
  return 0;
}

extern "C" ZU_API int32_t ZU_STDCALL NATEXIT(void) { return 0; }
