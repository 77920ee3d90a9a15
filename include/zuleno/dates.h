/* Dates and times: the day number and its calendar parts, the date format with its country
   table, century and epoch, dates as text and back, day and month names, the time of day as
   text with its separator and AM/PM extensions, the tick count and the tone.

   A DATE travels as its value word: the Julian day number of a day of the proleptic
   Gregorian calendar (2000-01-01 is 2451545, 0001-01-01 is 1721426), 0 for the empty date.
   Only the years 1 to 7900 have day numbers; any other calendar input gives the empty date,
   never an error. STRING arguments and results are value words (the address of the first
   character, 0 for the null string, which reads as the empty string).

   Texts in a fixed layout (SToD, CToDAnsi, Secs, AmPm, ElapTime) are read digit by digit
   without a test, and never past their end: SToD and CToDAnsi give the empty date for a
   text shorter than their layout, the time readers read a missing digit as 0 ("12:30" is
   12:30:00). Four-digit years are taken as they stand; only two-digit years go through
   the epoch window.

   Every STRING result is a new string. TimePsz and TimePsz24 answer the one static time
   buffer, valid until the next time-of-day call. */
#ifndef ZULENO_DATES_H
#define ZULENO_DATES_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- day numbers --------------------------------------------------------------------- */
/* Years below 100 go through the epoch window; invalid input gives the empty date. */
ZU_API uint32_t ZU_STDCALL ConDate(uint32_t year, uint32_t month, uint32_t day);
/* The local date. */
ZU_API uint32_t ZU_STDCALL Today(void);
/* 0 for the empty date (and any number outside the years 1 to 7900). */
ZU_API uint32_t ZU_STDCALL Year(uint32_t date);
ZU_API uint32_t ZU_STDCALL Month(uint32_t date);
ZU_API uint32_t ZU_STDCALL Day(uint32_t date);
/* 1 (Sunday) to 7 (Saturday). */
ZU_API uint32_t ZU_STDCALL DoW(uint32_t date);

/* --- dates and text ------------------------------------------------------------------ */
/* YYYYMMDD; the empty or null string gives the empty date. */
ZU_API uint32_t ZU_STDCALL SToD(uint32_t str);
/* A text in the current date format; in a text shorter than the format single digits
   standing alone may omit their leading zero (1/2/99). A text whose digits are not where
   the format puts them gives the empty date. */
ZU_API uint32_t ZU_STDCALL CToD(uint32_t str);
/* YYYY.MM.DD (any separators). */
ZU_API uint32_t ZU_STDCALL CToDAnsi(uint32_t str);
/* The date in the current format; the empty date gives the format's blank template. */
ZU_API uint32_t ZU_STDCALL DToC(uint32_t date);
/* YYYYMMDD; the empty date gives 8 blanks. */
ZU_API uint32_t ZU_STDCALL DToS(uint32_t date);

/* --- names --------------------------------------------------------------------------- */
/* Day names 1 Sunday to 7 Saturday, month names 1 to 12; anything else, and a DATE
   without a calendar date (the empty date), gives the null string. The names come from the system locale when the international setting is on,
   else from the nation texts, else built-in English. */
ZU_API uint32_t ZU_STDCALL CDoW(uint32_t date);
ZU_API uint32_t ZU_STDCALL CMonth(uint32_t date);
ZU_API uint32_t ZU_STDCALL NToCDoW(uint32_t day);
ZU_API uint32_t ZU_STDCALL NToCMonth(uint32_t month);

/* --- date settings ------------------------------------------------------------------- */
/* The letter groups MM, DD and YY or YYYY, every other character literal, at most 40
   characters. 1 when accepted; 0 (nothing changed) when a letter is missing or the text
   is longer than 40 characters. */
ZU_API uint32_t ZU_STDCALL SetDateFrmt(uint32_t str);
ZU_API uint32_t ZU_STDCALL GetDateFrmt(void);
/* Counted: [number 1 to 8]; answers the previous number (LONGINT). */
ZU_API ZU_RESULT ZU_CDECL SetDateCountry(uint32_t count, ...);
/* Counted: [LOGIC]; answers the previous setting (LOGIC). A non-LOGIC argument raises the
   argument type error. */
ZU_API ZU_RESULT ZU_CDECL SetCentury(uint32_t count, ...);
/* Counted: [year]; answers the previous epoch (LONGINT). */
ZU_API ZU_RESULT ZU_CDECL SetEpoch(uint32_t count, ...);

/* --- time of day --------------------------------------------------------------------- */
/* hh:mm:ss of the local time; 12-hour form with the AM/PM extension when both the
   international and the AM/PM settings are on. The 24 forms are always 24-hour. */
ZU_API uint32_t ZU_STDCALL Time(void);
ZU_API const char *ZU_STDCALL TimePsz(void);
ZU_API uint32_t ZU_STDCALL Time24(void);
ZU_API const char *ZU_STDCALL TimePsz24(void);
/* Seconds carry into minutes and minutes into hours; 24 hours or more give the null
   string. */
ZU_API uint32_t ZU_STDCALL ConTime(uint32_t hours, uint32_t minutes, uint32_t seconds);
/* A 24-hour text hh:mm:ss shown in 12-hour form. */
ZU_API uint32_t ZU_STDCALL AmPm(uint32_t str);
/* A number of seconds as a time text; hours are not reduced modulo 24 and take as many
   digits as they need ("100:00:00"). Only hours 0 to 23 take the 12-hour form. */
ZU_API uint32_t ZU_STDCALL TString(uint32_t seconds);
ZU_API uint32_t ZU_STDCALL TString24(uint32_t seconds);
/* The time from start to end (both hh:mm:ss), across midnight when end is earlier. */
ZU_API uint32_t ZU_STDCALL ElapTime(uint32_t start, uint32_t end);
/* hh:mm:ss as seconds; the null or empty string gives 0. */
ZU_API uint32_t ZU_STDCALL Secs(uint32_t str);
/* Seconds since local midnight as a FLOAT (payload address) with 2 decimals. */
ZU_API uint32_t ZU_STDCALL Seconds(void);

/* --- time settings ------------------------------------------------------------------- */
/* The character between hours, minutes and seconds; SetTimeSep answers the previous one. */
ZU_API uint32_t ZU_STDCALL SetTimeSep(uint32_t ch);
ZU_API uint32_t ZU_STDCALL GetTimeSep(void);
/* At most 11 characters; the null string, or one character that is a blank, clears the
   extension. */
ZU_API void ZU_STDCALL SetAMExt(uint32_t str);
ZU_API void ZU_STDCALL SetPMExt(uint32_t str);
ZU_API uint32_t ZU_STDCALL GetAMExt(void);
ZU_API uint32_t ZU_STDCALL GetPMExt(void);

/* --- clock --------------------------------------------------------------------------- */
/* Fills four 16-bit words: UTC hour, minute, second and milliseconds. */
ZU_API void ZU_STDCALL OsTime(uint16_t *words);
/* Milliseconds since boot × 10 plus a counter 0..9, so that consecutive calls differ;
   computed in 64 bits and wrapped to 32. */
ZU_API uint32_t ZU_STDCALL GetTickCountLow(void);
/* There is no speaker: waits as long as the tone would sound (duration × 55 ms). */
ZU_API void ZU_STDCALL Tone(uint32_t frequency, uint32_t duration);

ZU_END_DECLS

#endif
