/* Window services: the error dialog, window messages whose parameters may be dynamic
   values, the computer's name, mail, debug output and bitmap display. Window handles are
   those of the runtime's window layer. All functions use the standard call.

   Button codes of ErrorMessageBox: bit 31 marks the default button; the rest (at most 8)
   selects the label. A plain 0 is no button. */
#ifndef ZULENO_WINDOW_H
#define ZULENO_WINDOW_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#define ZU_BUTTON_LABELS(X) \
  X(ZU_BTN_ABORT, 0, "Abort") \
  X(ZU_BTN_IGNORE, 1, "Ignore") \
  X(ZU_BTN_RETRY, 2, "Retry") \
  X(ZU_BTN_CANCEL, 3, "Cancel") \
  X(ZU_BTN_OK, 4, "Ok") \
  X(ZU_BTN_YES, 5, "Yes") \
  X(ZU_BTN_NO, 6, "No") \
  X(ZU_BTN_CLOSE, 7, "Close") \
  X(ZU_BTN_DEBUG, 8, "Debug")
enum {
#define ZU_BTN_ENUM(name, value, label) name = value,
  ZU_BUTTON_LABELS(ZU_BTN_ENUM)
#undef ZU_BTN_ENUM
};
#define ZU_BTN_DEFAULT 0x80000000u

/* The number (1, 2 or 3) of the button pressed. */
ZU_API uint32_t ZU_STDCALL ErrorMessageBox(const char *text, const char *title, uint32_t button1,
                                           uint32_t button2, uint32_t button3);
ZU_API uint32_t ZU_STDCALL ErrDlgProc(uint32_t hwnd, uint32_t msg, uint32_t wparam,
                                      uint32_t lparam);
/* The freezing callback (one window, the enumeration's parameter) and the replacement
   window procedure of a frozen window. */
ZU_API uint32_t ZU_STDCALL SubClassWnd(uint32_t hwnd, uint32_t lparam);
ZU_API uint32_t ZU_STDCALL SubClassWndProc(uint32_t hwnd, uint32_t msg, uint32_t wparam,
                                           uint32_t lparam);
/* The debugger entry of the Debug button; empty in this library. */
ZU_API void ZU_STDCALL __InvokeDbg(void);

ZU_API uint32_t ZU_STDCALL ZUSendMessage(uint32_t hwnd, uint32_t msg, uint32_t p1, uint32_t p2);
/* New STRING: the computer's name (at most 15 characters); the null string when unknown. */
ZU_API uint32_t ZU_STDCALL NetName(void);
ZU_API uint32_t ZU_STDCALL InitMAPIFunctions(uint32_t owner);
ZU_API uint32_t ZU_STDCALL DoSendMail(uint32_t owner, const char *paths, uint32_t unused);
ZU_API uint32_t ZU_STDCALL FreeMAPILib(void);
ZU_API void ZU_STDCALL DebOut32(const char *text);

/* 1 when the picture was loaded and drawn, else 0. Window 0: the window with the focus
   (a window of the runtime's own, made and focused, when none has it). */
ZU_API uint32_t ZU_STDCALL ShowBitmap(uint32_t hwnd, const char *file, const char *title);
ZU_API uint32_t ZU_STDCALL StretchBitmap(uint32_t hwnd, const char *file, const char *title);

ZU_END_DECLS

#endif
