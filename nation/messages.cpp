// The numbered texts of the default nation library, exported as NATMSGTABLE: month and day
// names, the version text, the picture characters, the descriptions of the general error
// codes and of the operating-system codes, the database and error-subsystem descriptions,
// the internal-error texts, the mail texts and the processor-fault texts.
//
// The table is built at compile time: the texts below, in any order, plus a neutral text
// for every general code below 55 and every operating-system code below 259 that has no
// text of its own, sorted by number. The checks at the end fail the build on a duplicate
// number or a text that would not fit the runtime's 256-byte message buffer.
#include <zuleno/errors.h>
#include <zuleno/nation.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr ZU_NATMSG kTexts[] = {
    // Month and day names, the version text, the picture characters and the other single
    // texts the runtime asks for by name.
#define ZU_MONTH_NAME(n, text) {ZU_NMSG_MONTH + (n) - 1, text},
#define ZU_DAY_NAME(n, text) {ZU_NMSG_DAY + (n) - 1, text},
#include <zuleno/calnames.inc>
#undef ZU_MONTH_NAME
#undef ZU_DAY_NAME
#define ZU_NATMSG(name, number, text) {ZU_NMSG_##name, text},
#include <zuleno/natmsgs.inc>
#undef ZU_NATMSG

    // Descriptions of the error-record subcodes of the database layer and of the error
    // subsystem, under the subcode's own number.
#define ZU_DBSUB(name, number, text) {ZU_DBSUB_##name, text},
#define ZU_DBSUB_OWN(name, number)
#include <zuleno/dbcodes.inc>
#undef ZU_DBSUB
#undef ZU_DBSUB_OWN

    // General error codes (ZU_NMSG_GENERAL + code). Short lower-case words, as error
    // reports put them after the subsystem.
    {ZU_NMSG_GENERAL, "no error"},
#define ZU_GENCODE(code, name, text) {ZU_NMSG_GENERAL + (code), text},
#include <zuleno/gencodes.inc>
#undef ZU_GENCODE

    // Processor faults (ZU_NMSG_FAULT + row of the fault table).
#define ZU_FAULT(name, code, generic, text) {ZU_NMSG_FAULT + (uint32_t)ZU_FAULT_POS_##name, "Processor exception: " text},
#include <zuleno/faults.inc>
#undef ZU_FAULT

    // Operating-system codes (ZU_NMSG_OS + code). Codes 257 and 258 are the runtime's own
    // file error numbers.
    {ZU_NMSG_OS + 0, "The operation completed successfully"},
    {ZU_NMSG_OS + 1, "Invalid function"},
    {ZU_NMSG_OS + 2, "File not found"},
    {ZU_NMSG_OS + 3, "Path not found"},
    {ZU_NMSG_OS + 4, "Too many open files"},
    {ZU_NMSG_OS + 5, "Access denied"},
    {ZU_NMSG_OS + 6, "Invalid handle"},
    {ZU_NMSG_OS + 7, "Memory control blocks destroyed"},
    {ZU_NMSG_OS + 8, "Not enough memory"},
    {ZU_NMSG_OS + 9, "Invalid memory block address"},
    {ZU_NMSG_OS + 10, "Invalid environment"},
    {ZU_NMSG_OS + 11, "Invalid program format"},
    {ZU_NMSG_OS + 12, "Invalid access code"},
    {ZU_NMSG_OS + 13, "Invalid data"},
    {ZU_NMSG_OS + 14, "Not enough storage to complete the operation"},
    {ZU_NMSG_OS + 15, "Drive not found"},
    {ZU_NMSG_OS + 16, "The current directory cannot be removed"},
    {ZU_NMSG_OS + 17, "The file cannot be moved to another drive"},
    {ZU_NMSG_OS + 18, "No more files"},
    {ZU_NMSG_OS + 19, "The medium is write-protected"},
    {ZU_NMSG_OS + 20, "Device not found"},
    {ZU_NMSG_OS + 21, "Device not ready"},
    {ZU_NMSG_OS + 22, "The device does not know the command"},
    {ZU_NMSG_OS + 23, "Data error (checksum)"},
    {ZU_NMSG_OS + 24, "Bad request length"},
    {ZU_NMSG_OS + 25, "Seek error"},
    {ZU_NMSG_OS + 26, "The medium has an unknown format"},
    {ZU_NMSG_OS + 27, "Sector not found"},
    {ZU_NMSG_OS + 28, "Printer out of paper"},
    {ZU_NMSG_OS + 29, "Write fault"},
    {ZU_NMSG_OS + 30, "Read fault"},
    {ZU_NMSG_OS + 31, "The device failed"},
    {ZU_NMSG_OS + 32, "Sharing violation: the file is in use"},
    {ZU_NMSG_OS + 33, "Lock violation: part of the file is locked"},
    {ZU_NMSG_OS + 34, "Wrong medium in the drive"},
    {ZU_NMSG_OS + 36, "Too many files opened for sharing"},
    {ZU_NMSG_OS + 38, "End of file reached"},
    {ZU_NMSG_OS + 39, "Disk full"},
    {ZU_NMSG_OS + 50, "Request not supported"},
    {ZU_NMSG_OS + 51, "Remote computer not listening"},
    {ZU_NMSG_OS + 52, "Duplicate name on the network"},
    {ZU_NMSG_OS + 53, "Network path not found"},
    {ZU_NMSG_OS + 54, "Network busy"},
    {ZU_NMSG_OS + 55, "Network resource no longer available"},
    {ZU_NMSG_OS + 56, "Network command limit reached"},
    {ZU_NMSG_OS + 57, "Network adapter error"},
    {ZU_NMSG_OS + 58, "Invalid answer from the server"},
    {ZU_NMSG_OS + 59, "Unexpected network error"},
    {ZU_NMSG_OS + 60, "Remote adapter incompatible"},
    {ZU_NMSG_OS + 61, "Print queue full"},
    {ZU_NMSG_OS + 62, "No space for the print file on the server"},
    {ZU_NMSG_OS + 63, "Print file deleted"},
    {ZU_NMSG_OS + 64, "Network name no longer available"},
    {ZU_NMSG_OS + 65, "Network access denied"},
    {ZU_NMSG_OS + 66, "Wrong network resource type"},
    {ZU_NMSG_OS + 67, "Network name not found"},
    {ZU_NMSG_OS + 68, "Network name limit exceeded"},
    {ZU_NMSG_OS + 69, "Network session limit exceeded"},
    {ZU_NMSG_OS + 70, "The server is paused"},
    {ZU_NMSG_OS + 71, "The server accepts no more connections"},
    {ZU_NMSG_OS + 72, "Printer or disk redirection paused"},
    {ZU_NMSG_OS + 80, "The file exists"},
    {ZU_NMSG_OS + 82, "The directory entry cannot be made"},
    {ZU_NMSG_OS + 83, "Critical error handler failure"},
    {ZU_NMSG_OS + 84, "Too many redirections"},
    {ZU_NMSG_OS + 85, "Local device name already in use"},
    {ZU_NMSG_OS + 86, "Wrong network password"},
    {ZU_NMSG_OS + 87, "Invalid parameter"},
    {ZU_NMSG_OS + 88, "Network write fault"},
    {ZU_NMSG_OS + 89, "No process slot available"},
    {ZU_NMSG_OS + 100, "Too many semaphores"},
    {ZU_NMSG_OS + 101, "Exclusive semaphore owned by another process"},
    {ZU_NMSG_OS + 102, "Semaphore set and cannot be closed"},
    {ZU_NMSG_OS + 103, "Semaphore requested too often"},
    {ZU_NMSG_OS + 104, "Not allowed at interrupt time"},
    {ZU_NMSG_OS + 105, "Previous owner of the semaphore has ended"},
    {ZU_NMSG_OS + 107, "Insert the next disk"},
    {ZU_NMSG_OS + 108, "Drive locked by another process"},
    {ZU_NMSG_OS + 109, "Broken pipe"},
    {ZU_NMSG_OS + 110, "The file or device cannot be opened"},
    {ZU_NMSG_OS + 111, "File name too long"},
    {ZU_NMSG_OS + 112, "Not enough space on the disk"},
    {ZU_NMSG_OS + 113, "No more internal file identifiers"},
    {ZU_NMSG_OS + 114, "Invalid target handle"},
    {ZU_NMSG_OS + 117, "Invalid device control request"},
    {ZU_NMSG_OS + 118, "Invalid verify setting"},
    {ZU_NMSG_OS + 119, "Command not supported"},
    {ZU_NMSG_OS + 120, "Function not supported on this system"},
    {ZU_NMSG_OS + 121, "Semaphore time-out"},
    {ZU_NMSG_OS + 122, "Data area too small"},
    {ZU_NMSG_OS + 123, "Invalid file name, directory name or volume label"},
    {ZU_NMSG_OS + 124, "Invalid system call level"},
    {ZU_NMSG_OS + 125, "No volume label"},
    {ZU_NMSG_OS + 126, "Module not found"},
    {ZU_NMSG_OS + 127, "Procedure not found"},
    {ZU_NMSG_OS + 128, "No child processes to wait for"},
    {ZU_NMSG_OS + 130, "Handle of an open disk partition used for another operation"},
    {ZU_NMSG_OS + 131, "Seek before the start of the file"},
    {ZU_NMSG_OS + 132, "Seek not possible on a device"},
    {ZU_NMSG_OS + 145, "Directory not empty"},
    {ZU_NMSG_OS + 158, "Segment already unlocked"},
    {ZU_NMSG_OS + 161, "Invalid path"},
    {ZU_NMSG_OS + 164, "No more threads"},
    {ZU_NMSG_OS + 167, "Region of the file cannot be locked"},
    {ZU_NMSG_OS + 170, "Resource in use"},
    {ZU_NMSG_OS + 183, "The file already exists"},
    {ZU_NMSG_OS + 206, "File name or extension too long"},
    {ZU_NMSG_OS + 230, "Invalid pipe state"},
    {ZU_NMSG_OS + 231, "All pipe instances busy"},
    {ZU_NMSG_OS + 232, "The pipe is being closed"},
    {ZU_NMSG_OS + 233, "No process at the other end of the pipe"},
    {ZU_NMSG_OS + 234, "More data available"},
    {ZU_NMSG_OS + 257, "End of file: nothing was read"},
    {ZU_NMSG_OS + 258, "The operation could not be attempted"},
};

// Tells whether a number has a text of its own, by looking in kTexts and not in kMessages, because
// kMessages is built from the answers. For 16389 it finds "zero divisor" and gives true; for 16390
// it runs through the whole table and gives false, so that number gets a neutral text.
constexpr bool has_text(uint32_t n) {
  // A linear scan, because kTexts need not be in order and a binary search could miss entries. It
  // runs while compiling, so its cost falls on the build and not on the program.
  for (const ZU_NATMSG &m : kTexts)
    if (m.number == n) return true;
  return false;
}

// Works out how many neutral entries build() will append. The size of a std::array is part of its
// type, so the number must be known before the array can be filled. The two loops must test the
// same ranges with the same condition as those in build(): one entry too few here and build()
// would write past its array, which the compiler rejects in a constant expression.
constexpr size_t filler_count() {
  size_t k = 0;
  // The negated result counts as 1 for a number without a text and 0 otherwise. Codes 6, 7 and 8,
  // for example, add three, as kTexts goes from 16389 straight to 16393.
  for (uint32_t g = 0; g < ZU_NMSG_GENERAL_COUNT; ++g) k += !has_text(ZU_NMSG_GENERAL + g);
  // The two ranges must not overlap. Fillers are checked against kTexts only, not against each
  // other, so a number lying in both ranges would be appended twice and well_formed() would refuse
  // the table.
  for (uint32_t e = 0; e < ZU_NMSG_OS_COUNT; ++e) k += !has_text(ZU_NMSG_OS + e);
  return k;
}

// The exact size of the finished table: it dimensions the array, bounds the check in well_formed()
// and is the count published in NATMSGTABLE. It follows every change to kTexts by itself.
constexpr size_t kCount = std::size(kTexts) + filler_count();

constexpr std::array<ZU_NATMSG, kCount> build() {
  std::array<ZU_NATMSG, kCount> a{};
  size_t k = 0;
  for (const ZU_NATMSG &m : kTexts) a[k++] = m;
  for (uint32_t g = 0; g < ZU_NMSG_GENERAL_COUNT; ++g)
    if (!has_text(ZU_NMSG_GENERAL + g)) a[k++] = ZU_NATMSG{ZU_NMSG_GENERAL + g, ZU_EG_NO_TEXT};
  for (uint32_t e = 0; e < ZU_NMSG_OS_COUNT; ++e)
    if (!has_text(ZU_NMSG_OS + e)) a[k++] = ZU_NATMSG{ZU_NMSG_OS + e, "Operating-system error without a description"};
  std::sort(a.begin(), a.end(),
            [](const ZU_NATMSG &x, const ZU_NATMSG &y) { return x.number < y.number; });
  return a;
}

// Being constexpr, the table is complete before any code runs, so its use does not depend on the
// order of start-up initialisation.
constexpr std::array<ZU_NATMSG, kCount> kMessages = build();

// Counts the bytes before the terminating zero, so "T" gives 1. It is written out because the
// standard strlen cannot be relied on in a constant expression. The text must be zero-terminated,
// as string literals are.
constexpr size_t text_length(const char *t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

// Checks the sorted result and not kTexts, so clashes that involve a neutral entry are caught as
// well.
constexpr bool well_formed() {
  for (size_t i = 0; i < kCount; ++i) {
    // The test of i skips the first entry, which has no predecessor; i - 1 would wrap round to a
    // huge index. Using >= rejects a wrong order as well as an equal pair such as 16389 followed
    // by 16389.
    if (i && kMessages[i - 1].number >= kMessages[i].number) return false;  // duplicate
    // 255 bytes and the terminating zero fill the 256-byte buffer exactly. The text is measured as
    // written, so a placeholder such as %lu counts as three bytes.
    if (text_length(kMessages[i].text) > 255) return false;
  }
  return true;
}
// The condition gives only a yes or no, so a failure does not name the offending entry; look first
// at the texts changed last.
static_assert(well_formed(), "message numbers must be unique and texts at most 255 bytes");

}  // namespace

// The one object here visible outside the file. extern "C" gives it an unmangled name and also
// external linkage, which a const object at namespace scope would otherwise lack in C++. It holds
// a pointer into kMessages, not a copy; that array has static storage, so the pointer stays valid
// as long as the library is loaded.
extern "C" ZU_API const ZU_NATMSGTABLE NATMSGTABLE = {kCount, kMessages.data()};

