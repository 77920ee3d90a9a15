/* A program outside the runtime's tree, built from an installed runtime with pkg-config: it
   starts the runtime, makes a value through the item interface, keeps it across a
   collection, copies it into old space and stops the runtime again. Prints
   "outside 7 1 1". */
#include <zuleno/zuleno.h>

#include <stdio.h>

int main(void) {
  static USUAL s; /* static data: a registered item must not lie in dynamic memory */
  USUAL old;
  char buf[16];
  uint32_t n;
  if (RTInit(NULL, 0, 0, NULL, "", 1, NULL, NULL, NULL, 0, 16, 0, 0, 0, 0) != 0) return 1;
  ItemPutC(&s, "outside");
  ItemRegister(&s);
  CollectForced();
  n = ItemCopyC(&s, buf, sizeof buf - 1);
  buf[n] = 0;
  old = ZuUsualOf(DynToOldSpace(s));
  CollectForced();
  printf("%s %u %u %u\n", buf, ItemSize(&s), IsOldSpace(old), ItemSize(&old) == 7);
  OldSpaceFree(old);
  ItemRelease(&s);
  RTExit();
  return 0;
}
