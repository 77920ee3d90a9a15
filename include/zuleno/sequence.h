/* BEGIN SEQUENCE and BREAK: the label stack of recovery points, the jump buffer of
   SetJmp/LongJmp, internal errors, exit functions and the error level.

   A BREAK unwinds the stack from the point of the BREAK to the function that entered the
   sequence, running every cleanup of the frames in between (so locks, files and buffers
   that the runtime, the drivers and native code hold are released), then restores the
   state the label recorded and resumes at the label's recover address with the BREAK
   value in EAX:EDX. Every frame in between must carry unwind information. */
#ifndef ZULENO_SEQUENCE_H
#define ZULENO_SEQUENCE_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

typedef struct ZU_LABEL {
  uint32_t recover;     /* code address where RECOVER begins */
  uint32_t frame;       /* frame pointer of the function that entered the sequence */
  uint32_t stack;       /* its stack pointer just after its call to LabelPush */
  uint32_t rootPos;     /* root-stack position */
  uint32_t actDepth;    /* activation depth */
  uint32_t stackTop;    /* uiStackTop_RT */
  uint32_t locks;       /* dynamic-memory locks held */
  uint32_t kids;        /* registered roots */
  uint32_t evalPos;     /* evaluation-stack position */
} ZU_LABEL;
ZU_STATIC_ASSERT(sizeof(ZU_LABEL) == 36, "a label is nine words");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, recover) == 0, "recover");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, frame) == 4, "frame");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, stack) == 8, "stack");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, rootPos) == 12, "rootPos");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, actDepth) == 16, "actDepth");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, stackTop) == 20, "stackTop");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, locks) == 24, "locks");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, kids) == 28, "kids");
ZU_STATIC_ASSERT(offsetof(ZU_LABEL, evalPos) == 32, "evalPos");

#define ZU_LABEL_CAPACITY 1820

typedef struct ZU_JMPBUF {
  uint32_t resume;
  uint32_t frame;
  uint32_t stack;
  uint32_t rootPos;
  uint32_t actDepth;
  uint32_t stackTop;
} ZU_JMPBUF;
ZU_STATIC_ASSERT(sizeof(ZU_JMPBUF) == 24, "a jump buffer is six words");

ZU_API void ZU_STDCALL LabelPush(uint32_t recover);
ZU_API void LabelPop(void);
ZU_API ZU_RESULT ZU_STDCALL LabelJump(USUAL value);
ZU_API uint32_t CanBreak(void);
/* The interrupt key for hosts. _InterruptHandling(1) installs a SIGINT handler that only
   records the request; running code then stops at its next safe point (a p-code run or
   backward jump, an array walk's element, a sort's round, a file read) with a BREAK to the
   innermost recovery label whose value is the LONGINT ZU_BREAK_INTERRUPT, and does so again
   at every later safe point until the host takes the request with _InterruptTaken (1 when
   one was pending). _InterruptHandling(0) removes the handler. Both answer 1 on success;
   a SIGINT that the process ignores when the handler is asked for stays ignored. */
#define ZU_BREAK_INTERRUPT 0x7A494E54u
ZU_API uint32_t ZU_STDCALL _InterruptHandling(uint32_t on);
ZU_API uint32_t ZU_STDCALL _InterruptTaken(void);
ZU_API uint32_t __BreakAddr(void);
ZU_API void __Break(void);
ZU_API int32_t ZU_STDCALL SetJmp(ZU_JMPBUF *buf) __attribute__((returns_twice));
ZU_API void ZU_STDCALL LongJmp(ZU_JMPBUF *buf, int32_t value);
ZU_API void ZU_STDCALL _IError(uint32_t number, uint32_t mode, const char *text);
ZU_API void _IERR(void); /* registers: text EAX, number EDX, mode ECX, source EBX */
ZU_API void ZU_STDCALL SetIntError(uint32_t level);
ZU_API uint32_t ZU_STDCALL GetIntError(void);
ZU_API ZU_RESULT ZU_CDECL ErrorLevel(uint32_t count, ...);
ZU_API void _Quit(void) __attribute__((noreturn));
ZU_API void _DebugExit(void);
ZU_API void ZU_STDCALL _DebugHardExit(void) __attribute__((noreturn));
ZU_API ZU_RESULT ZU_CDECL _TypeErrorGen(uint32_t count, ...);

ZU_END_DECLS

#endif
