// The status-code table. Messages are kept exactly as the debugger prints them, including the
// HTML entity of code 7 and the markup of code 176.
#include <machine/errortexts.h>

#include <algorithm>
#include <iterator>

namespace {

struct QVErrorTextRecord {
    uint8 mCode;
    // Index into kErrSources, 0 to 6. It is used unchecked, so a record with a larger number would
    // read past that array.
    uint8 mSource;
    const wchar_t* mpMessage;
};

// The position of a name is its number in the records, so a new source belongs at the end.
// Inserting one in the middle would relabel the records that use the later numbers: 5 now selects
// SDX and 6 MyDOS.
const wchar_t* const kErrSources[] = {
    L"Atari BASIC", L"CIO", L"CIO/SIO", L"DOS", L"DOS 3", L"SDX", L"MyDOS",
};

// Sorted by code; records of one code keep this order.
const QVErrorTextRecord kErrInfo[] = {
    {2, 0, L"Out of memory"},
    {3, 0, L"Value error"},
    {4, 0, L"Too many variables"},
    {5, 0, L"String length error"},
    {6, 0, L"Out of data"},
    {7, 0, L"Number &gt;32767"},
    {8, 0, L"Input statement error"},
    {9, 0, L"DIM error"},
    {10, 0, L"Argument stack overflow"},
    {11, 0, L"Floating point overflow/underflow"},
    {12, 0, L"Line not found"},
    {13, 0, L"No matching FOR statement"},
    {14, 0, L"Line too long"},
    {15, 0, L"GOSUB or FOR line deleted"},
    {16, 0, L"RETURN error"},
    {17, 0, L"Garbage error"},
    {18, 0, L"Invalid string character"},
    {19, 0, L"LOAD program too long"},
    {20, 0, L"Device number error"},
    {21, 0, L"LOAD file error"},
    {128, 1, L"User break abort"},
    {129, 1, L"IOCB in use"},
    {130, 1, L"Unknown device"},
    {131, 1, L"IOCB write only"},
    {132, 1, L"Invalid command"},
    {133, 1, L"IOCB not open"},
    {134, 1, L"Invalid IOCB"},
    {135, 1, L"IOCB read only"},
    {136, 1, L"End of file"},
    {137, 1, L"Truncated record"},
    {138, 2, L"Timeout"},
    {139, 2, L"Device NAK"},
    {140, 2, L"Bad frame"},
    {142, 2, L"Serial input overrun"},
    {143, 2, L"Checksum error"},
    {144, 2, L"Device error or write protected disk"},
    {145, 1, L"Bad screen mode"},
    {146, 1, L"Not supported"},
    {147, 1, L"Out of memory"},
    {150, 1, L"850: Port already open"},
    {150, 5, L"Path not found"},
    {151, 1, L"850: Concurrent mode I/O not enabled"},
    {152, 1, L"850: Illegal user-supplied buffer"},
    {153, 1, L"850: Active concurrent mode I/O"},
    {154, 1, L"850: Concurrent mode I/O not active"},
    {160, 3, L"Invalid drive number"},
    {161, 3, L"Too many open files"},
    {162, 3, L"Disk full"},
    {163, 3, L"Fatal disk I/O error"},
    {164, 3, L"File number mismatch"},
    {165, 3, L"File name error"},
    {166, 3, L"POINT data length error"},
    {167, 3, L"File locked"},
    {168, 3, L"Command invalid"},
    {169, 3, L"Directory full"},
    {170, 3, L"File not found"},
    {171, 3, L"Invalid POINT"},
    {172, 6, L"File/directory already exists"},
    {173, 4, L"Bad sectors at format time"},
    {174, 4, L"Duplicate filename"},
    {175, 4, L"Bad load file"},
    {175, 6, L"Directory not empty"},
    {176, 5, L"Access denied\n<b>DOS 3:</b> Incompatible format"},
    {177, 4, L"Disk structure damaged"},
    {182, 5, L"Path too long"},
    {255, 5, L"System error"},
};

}  // namespace

// Finds the run of records with this code by two binary searches, which rely on the table staying
// sorted by code. Code 150 yields two meanings, CIO with "850: Port already open" and then SDX
// with "Path not found". Code 141 has no record, so both searches stop at the record for 142 and
// the result is empty.
kqfastvector<QVErrorMeaning> QVDecodeError(uint8 code) {
    // lower_bound passes the record first and the code second. upper_bound passes them the other
    // way round, hence the second lambda below.
    const auto byCode = [](const QVErrorTextRecord& r, uint8 c) { return r.mCode < c; };
    const auto* first = std::lower_bound(std::begin(kErrInfo), std::end(kErrInfo), code, byCode);
    // Searching from first instead of the start of the table skips the smaller codes and ensures
    // that last does not come before first, so the loop below ends.
    const auto* last = std::upper_bound(first, std::end(kErrInfo), code,
                                        [](uint8 c, const QVErrorTextRecord& r) { return c < r.mCode; });
    kqfastvector<QVErrorMeaning> result;
    for (const auto* r = first; r != last; ++r)
        result.push_back(QVErrorMeaning{kErrSources[r->mSource], r->mpMessage});
    return result;
}
