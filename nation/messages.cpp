// The numbered texts of the default nation library, exported as NATMSGTABLE: month and day
// names, the version text, the picture characters, the descriptions of the general error
// codes and of the operating-system codes, the database and error-subsystem descriptions,
// the internal-error texts, the mail texts and the processor-fault texts.
//
// The table is built at compile time: the texts below, in any order, plus a neutral text
// for every general code below 55 and every operating-system code below 259 that has no
// text of its own, sorted by number. The checks at the end fail the build on a duplicate
// number or a text that would not fit the runtime's 256-byte message buffer.
#include <zuleno/nation.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr ZU_NATMSG kTexts[] = {
    // Month and day names.
    {4096, "January"}, {4097, "February"}, {4098, "March"}, {4099, "April"},
    {4100, "May"}, {4101, "June"}, {4102, "July"}, {4103, "August"},
    {4104, "September"}, {4105, "October"}, {4106, "November"}, {4107, "December"},
    {4108, "Sunday"}, {4109, "Monday"}, {4110, "Tuesday"}, {4111, "Wednesday"},
    {4112, "Thursday"}, {4113, "Friday"}, {4114, "Saturday"},
    {4115, "English (Windows-1252, OEM 850)"},
    // Picture formatting: true, yes and no characters, currency, yes/no text.
    {8193, "T"}, {8197, "Y"}, {8198, "N"}, {8201, "$"}, {8202, "Y/N"},

    // Descriptions of the database layer and of the error subsystem (error record subcodes).
    {1001, "Seek without a key value"},
    {1004, "A relation cannot lead from an area to itself"},
    {1005, "Argument missing"},
    {1009, "Field name not found"},
    {1010, "Alias not found"},
    {1011, "Alias already in use"},
    {1017, "Field position out of range"},
    {1018, "Work area number not in use"},
    {1019, "Work area number out of range"},
    {1033, "Not enough memory to sort"},
    {1036, "Error information record of the wrong size"},
    {1037, "Field name already exists"},
    {1039, "Database driver without an initialisation entry"},
    {1041, "The tables do not have the same structure"},
    {1050, "No table in use"},
    {1051, "Expression did not give a value"},
    {1053, "Assertion failed"},
    // One description for every value of the wrong type the table layer is given: the
    // record's required type tells which.
    {1120, "Value of the wrong type: a filter or a relation takes a code block, a row of a table structure an array of name, type, length and decimals"},
    {1153, "Operation not supported by the database driver"},
    {1213, "Too many sort runs"},
    {1214, "Cannot create the temporary sort file"},

    // General error codes (16384 + code) and the text for larger codes. Short lower-case
    // words, as error reports put them after the subsystem.
    {16384, "no error"},
#define ZU_GENCODE(code, name, text) {ZU_NMSG_GENERAL + (code), text},
#include <zuleno/gencodes.inc>
#undef ZU_GENCODE
    {16439, "unknown error"},

    // Internal errors, the error generator, mail.
    {16441, "The program ends after an internal error."},
    {16964, "No error generator function is available"},
    {16965, "An error generator function takes at most one parameter"},
    {16966, "The mail library cannot be loaded"},
    {16967, "The mail library has no function for sending documents"},
    {16968, "The documents %s could not be sent (mail error %lu)"},

    // Processor faults (17349 + position in the fault table).
    {17349, "Processor exception: access violation"},
    {17350, "Processor exception: data misalignment"},
    {17351, "Processor exception: single step"},
    {17352, "Processor exception: array bounds exceeded"},
    {17353, "Processor exception: floating denormal operand"},
    {17354, "Processor exception: floating divide by zero"},
    {17355, "Processor exception: floating inexact result"},
    {17356, "Processor exception: floating invalid operation"},
    {17357, "Processor exception: floating overflow"},
    {17358, "Processor exception: floating stack check"},
    {17359, "Processor exception: floating underflow"},
    {17360, "Processor exception: integer divide by zero"},
    {17361, "Processor exception: integer overflow"},
    {17362, "Processor exception: privileged instruction"},
    {17363, "Processor exception: in-page error"},
    {17364, "Processor exception: illegal instruction"},
    {17365, "Processor exception: noncontinuable exception"},
    {17366, "Processor exception: stack overflow"},
    {17367, "Processor exception: invalid disposition"},
    {17368, "Processor exception: guard page"},

    // Operating-system codes (16448 + code) and the text for larger codes. Codes 257 and
    // 258 are the runtime's own file error numbers.
    {16448 + 0, "The operation completed successfully"},
    {16448 + 1, "Invalid function"},
    {16448 + 2, "File not found"},
    {16448 + 3, "Path not found"},
    {16448 + 4, "Too many open files"},
    {16448 + 5, "Access denied"},
    {16448 + 6, "Invalid handle"},
    {16448 + 7, "Memory control blocks destroyed"},
    {16448 + 8, "Not enough memory"},
    {16448 + 9, "Invalid memory block address"},
    {16448 + 10, "Invalid environment"},
    {16448 + 11, "Invalid program format"},
    {16448 + 12, "Invalid access code"},
    {16448 + 13, "Invalid data"},
    {16448 + 14, "Not enough storage to complete the operation"},
    {16448 + 15, "Drive not found"},
    {16448 + 16, "The current directory cannot be removed"},
    {16448 + 17, "The file cannot be moved to another drive"},
    {16448 + 18, "No more files"},
    {16448 + 19, "The medium is write-protected"},
    {16448 + 20, "Device not found"},
    {16448 + 21, "Device not ready"},
    {16448 + 22, "The device does not know the command"},
    {16448 + 23, "Data error (checksum)"},
    {16448 + 24, "Bad request length"},
    {16448 + 25, "Seek error"},
    {16448 + 26, "The medium has an unknown format"},
    {16448 + 27, "Sector not found"},
    {16448 + 28, "Printer out of paper"},
    {16448 + 29, "Write fault"},
    {16448 + 30, "Read fault"},
    {16448 + 31, "The device failed"},
    {16448 + 32, "Sharing violation: the file is in use"},
    {16448 + 33, "Lock violation: part of the file is locked"},
    {16448 + 34, "Wrong medium in the drive"},
    {16448 + 36, "Too many files opened for sharing"},
    {16448 + 38, "End of file reached"},
    {16448 + 39, "Disk full"},
    {16448 + 50, "Request not supported"},
    {16448 + 51, "Remote computer not listening"},
    {16448 + 52, "Duplicate name on the network"},
    {16448 + 53, "Network path not found"},
    {16448 + 54, "Network busy"},
    {16448 + 55, "Network resource no longer available"},
    {16448 + 56, "Network command limit reached"},
    {16448 + 57, "Network adapter error"},
    {16448 + 58, "Invalid answer from the server"},
    {16448 + 59, "Unexpected network error"},
    {16448 + 60, "Remote adapter incompatible"},
    {16448 + 61, "Print queue full"},
    {16448 + 62, "No space for the print file on the server"},
    {16448 + 63, "Print file deleted"},
    {16448 + 64, "Network name no longer available"},
    {16448 + 65, "Network access denied"},
    {16448 + 66, "Wrong network resource type"},
    {16448 + 67, "Network name not found"},
    {16448 + 68, "Network name limit exceeded"},
    {16448 + 69, "Network session limit exceeded"},
    {16448 + 70, "The server is paused"},
    {16448 + 71, "The server accepts no more connections"},
    {16448 + 72, "Printer or disk redirection paused"},
    {16448 + 80, "The file exists"},
    {16448 + 82, "The directory entry cannot be made"},
    {16448 + 83, "Critical error handler failure"},
    {16448 + 84, "Too many redirections"},
    {16448 + 85, "Local device name already in use"},
    {16448 + 86, "Wrong network password"},
    {16448 + 87, "Invalid parameter"},
    {16448 + 88, "Network write fault"},
    {16448 + 89, "No process slot available"},
    {16448 + 100, "Too many semaphores"},
    {16448 + 101, "Exclusive semaphore owned by another process"},
    {16448 + 102, "Semaphore set and cannot be closed"},
    {16448 + 103, "Semaphore requested too often"},
    {16448 + 104, "Not allowed at interrupt time"},
    {16448 + 105, "Previous owner of the semaphore has ended"},
    {16448 + 107, "Insert the next disk"},
    {16448 + 108, "Drive locked by another process"},
    {16448 + 109, "Broken pipe"},
    {16448 + 110, "The file or device cannot be opened"},
    {16448 + 111, "File name too long"},
    {16448 + 112, "Not enough space on the disk"},
    {16448 + 113, "No more internal file identifiers"},
    {16448 + 114, "Invalid target handle"},
    {16448 + 117, "Invalid device control request"},
    {16448 + 118, "Invalid verify setting"},
    {16448 + 119, "Command not supported"},
    {16448 + 120, "Function not supported on this system"},
    {16448 + 121, "Semaphore time-out"},
    {16448 + 122, "Data area too small"},
    {16448 + 123, "Invalid file name, directory name or volume label"},
    {16448 + 124, "Invalid system call level"},
    {16448 + 125, "No volume label"},
    {16448 + 126, "Module not found"},
    {16448 + 127, "Procedure not found"},
    {16448 + 128, "No child processes to wait for"},
    {16448 + 130, "Handle of an open disk partition used for another operation"},
    {16448 + 131, "Seek before the start of the file"},
    {16448 + 132, "Seek not possible on a device"},
    {16448 + 145, "Directory not empty"},
    {16448 + 158, "Segment already unlocked"},
    {16448 + 161, "Invalid path"},
    {16448 + 164, "No more threads"},
    {16448 + 167, "Region of the file cannot be locked"},
    {16448 + 170, "Resource in use"},
    {16448 + 183, "The file already exists"},
    {16448 + 206, "File name or extension too long"},
    {16448 + 230, "Invalid pipe state"},
    {16448 + 231, "All pipe instances busy"},
    {16448 + 232, "The pipe is being closed"},
    {16448 + 233, "No process at the other end of the pipe"},
    {16448 + 234, "More data available"},
    {16448 + 257, "End of file: nothing was read"},
    {16448 + 258, "The operation could not be attempted"},
    {16708, "Unknown operating-system error"},
};

constexpr bool has_text(uint32_t n) {
  for (const ZU_NATMSG &m : kTexts)
    if (m.number == n) return true;
  return false;
}

constexpr size_t filler_count() {
  size_t k = 0;
  for (uint32_t g = 0; g < ZU_NMSG_GENERAL_COUNT; ++g) k += !has_text(ZU_NMSG_GENERAL + g);
  for (uint32_t e = 0; e < ZU_NMSG_OS_COUNT; ++e) k += !has_text(ZU_NMSG_OS + e);
  return k;
}

constexpr size_t kCount = std::size(kTexts) + filler_count();

constexpr std::array<ZU_NATMSG, kCount> build() {
  std::array<ZU_NATMSG, kCount> a{};
  size_t k = 0;
  for (const ZU_NATMSG &m : kTexts) a[k++] = m;
  for (uint32_t g = 0; g < ZU_NMSG_GENERAL_COUNT; ++g)
    if (!has_text(ZU_NMSG_GENERAL + g)) a[k++] = ZU_NATMSG{ZU_NMSG_GENERAL + g, "error without a description"};
  for (uint32_t e = 0; e < ZU_NMSG_OS_COUNT; ++e)
    if (!has_text(ZU_NMSG_OS + e)) a[k++] = ZU_NATMSG{ZU_NMSG_OS + e, "Operating-system error without a description"};
  std::sort(a.begin(), a.end(),
            [](const ZU_NATMSG &x, const ZU_NATMSG &y) { return x.number < y.number; });
  return a;
}

constexpr std::array<ZU_NATMSG, kCount> kMessages = build();

constexpr size_t text_length(const char *t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

constexpr bool well_formed() {
  for (size_t i = 0; i < kCount; ++i) {
    if (i && kMessages[i - 1].number >= kMessages[i].number) return false;  // duplicate
    if (text_length(kMessages[i].text) > 255) return false;
  }
  return true;
}
static_assert(well_formed(), "message numbers must be unique and texts at most 255 bytes");

}  // namespace

extern "C" ZU_API const ZU_NATMSGTABLE NATMSGTABLE = {kCount, kMessages.data()};

