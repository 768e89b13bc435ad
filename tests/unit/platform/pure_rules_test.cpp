// The pure parts of the file services: DOS names, packed date and time, the errno table.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/host_errors.h"

namespace kovalin::dos {
namespace {

// Runs three sets of conversion rules through tables of input and expected result, without
// touching a file. Names are split into a folder and a last component or refused with an error;
// civil and host times are packed into 16-bit date and time words and unpacked again; an errno
// together with the operation that met it is turned into a plain error, a critical error or a full
// disk. The sets share no state, so a row can be added to one without regard to the others.
struct NameCase {
  std::string dos;
  DosError error;
  // Folder first, with forward slashes, then the last component; left empty in rows that expect an
  // error, where it is not compared.
  HostName host;
};

// Only a final dot followed by nothing but blanks is dropped, once, and only from the last
// component: "A.B.  " gives "A.B". A name that would become empty, such as ".   ", stays whole.
// The check for ".." has to come after the drop, or "...  " would pass as a harmless name and turn
// into the parent folder.
TEST(DosNameRules, SplitDropBlankExtensionAndRefuseEscapes) {
  using std::string_literals::operator""s;
  // Rows with a NUL inside need the s suffix: built from a plain literal, the string would already
  // end at the NUL and the row would test nothing.
  const NameCase cases[] = {
      {"LETTER.TXT", DosError::None, {"", "LETTER.TXT"}},
      {"LETTER.   ", DosError::None, {"", "LETTER"}},
      {"LETTER.", DosError::None, {"", "LETTER"}},
      {"zk_temp\\LETTER.   ", DosError::None, {"zk_temp", "LETTER"}},
      {"a\\b\\c.d", DosError::None, {"a/b", "c.d"}},
      {"a/b", DosError::None, {"a", "b"}},
      {"lower Case.Txt", DosError::None, {"", "lower Case.Txt"}},          // never upper-cased
      {"averylongname.html", DosError::None, {"", "averylongname.html"}},  // no 8.3
      {"A.B.  ", DosError::None, {"", "A.B"}},
      {"A. B", DosError::None, {"", "A. B"}},        // not only blanks after the dot
      {"NAME   ", DosError::None, {"", "NAME   "}},  // no dot: nothing dropped
      {".PROFILE", DosError::None, {"", ".PROFILE"}},
      {".   ", DosError::None, {"", ".   "}},
      {".", DosError::None, {"", "."}},
      {"dir.\\x", DosError::None, {"dir.", "x"}},  // only the last component
      {"ab\0cd"s, DosError::None, {"", "ab"}},     // ASCIIZ: ends at the NUL
      {"", DosError::FileNotFound, {}},
      {"\0x"s, DosError::FileNotFound, {}},
      {"..\\x", DosError::AccessDenied, {}},
      {"a\\..\\..\\b", DosError::AccessDenied, {}},
      {"..", DosError::AccessDenied, {}},
      {"...  ", DosError::AccessDenied, {}},  // becomes ".." once the dot is dropped
      {"/etc/passwd", DosError::AccessDenied, {}},
      {"\\AUTOEXEC.BAT", DosError::AccessDenied, {}},
      {"a\\\\b", DosError::PathNotFound, {}},
      {"a\\", DosError::PathNotFound, {}},
  };
  for (const NameCase& c : cases) {
    const Result<HostName> got = ParseDosName(c.dos);
    EXPECT_EQ(got.error(), c.error) << "name [" << c.dos << "]";
    // A refused name has no host name to compare, so the value is read only where success is
    // expected.
    if (c.error == DosError::None) {
      EXPECT_EQ(got.value(), c.host) << "name [" << c.dos << "]";
    }
  }
}

// The date word holds year minus 1980 from bit 9, month from bit 5 and day below; the time word
// holds hour from bit 11, minute from bit 5 and half the seconds. So 0x0021 is month 1, day 1 of
// 1980.
struct StampCase {
  CivilTime civil;
  std::uint16_t date;
  std::uint16_t time;
};

// Clamping replaces date and time together: the last second of 1979 becomes midnight on 1 January
// 1980, not 23:59 on that day. Unclamped, 2108 would give year 128, which shifted by 9 no longer
// fits 16 bits and would read as 1980. A leap second halves to 30, so it is held at 29.
TEST(PackedDateTime, PacksTwoSecondStepsAndClampsTheRange) {
  const StampCase cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2024, 2, 29, 13, 45, 30},
       static_cast<std::uint16_t>((44 << 9) | (2 << 5) | 29),
       static_cast<std::uint16_t>((13 << 11) | (45 << 5) | 15)},
      {{2024, 2, 29, 13, 45, 31},
       static_cast<std::uint16_t>((44 << 9) | (2 << 5) | 29),
       static_cast<std::uint16_t>((13 << 11) | (45 << 5) | 15)},  // odd second: down
      {{2000, 6, 15, 23, 59, 59},
       static_cast<std::uint16_t>((20 << 9) | (6 << 5) | 15),
       static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)},
      {{2000, 6, 15, 23, 59, 60},
       static_cast<std::uint16_t>((20 << 9) | (6 << 5) | 15),
       static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)},  // leap second
      {{2107, 12, 31, 23, 59, 58}, 0xFF9F, 0xBF7D},
      // Outside 1980..2107: clamped to the nearer end, never wrapped.
      {{1979, 12, 31, 23, 59, 59}, 0x0021, 0x0000},
      {{1970, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2108, 1, 1, 0, 0, 0}, 0xFF9F, 0xBF7D},
      {{2235, 6, 1, 12, 0, 0}, 0xFF9F, 0xBF7D},
  };
  for (const StampCase& c : cases) {
    const PackedDateTime got = PackDateTime(c.civil);
    EXPECT_EQ(got.date, c.date) << c.civil.year << "-" << c.civil.month << "-" << c.civil.day;
    EXPECT_EQ(got.time, c.time) << c.civil.hour << ":" << c.civil.minute << ":" << c.civil.second;
  }
  // The time word comes first in these braces, the reverse of the column order in the table above.
  EXPECT_EQ(UnpackDateTime({0xBF7D, 0xFF9F}), (CivilTime{2107, 12, 31, 23, 59, 58}));
  EXPECT_EQ(UnpackDateTime({0x0000, 0x0021}), (CivilTime{1980, 1, 1, 0, 0, 0}));
}

// The inputs lie years outside 1980 to 2107, so the expected ends hold in whatever zone the test
// runs.
TEST(PackedDateTime, HostTimesOutsideTheRangeClampThroughTheLocalZone) {
  EXPECT_EQ(UnpackDateTime(PackHostTime(0)), (CivilTime{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(UnpackDateTime(PackHostTime(-5'000'000'000LL)), (CivilTime{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(UnpackDateTime(PackHostTime(8'000'000'000LL)), (CivilTime{2107, 12, 31, 23, 59, 58}));
  // This many seconds reaches a year too large for a 32-bit int, so the conversion to civil time
  // cannot be relied on to give one; the late end is still expected.
  EXPECT_EQ(UnpackDateTime(PackHostTime(1'000'000'000'000'000'000LL)),
            (CivilTime{2107, 12, 31, 23, 59, 58}));
  // And a stamp inside the range goes to the host and back unchanged.
  const PackedDateTime stamp = PackDateTime({2011, 7, 9, 8, 7, 6});
  // The stamp has an even second, 6, since an odd one would come back one lower.
  std::int64_t seconds = 0;
  ASSERT_TRUE(HostTimeOf(stamp, seconds));
  EXPECT_EQ(UnpackDateTime(PackHostTime(seconds)), (CivilTime{2011, 7, 9, 8, 7, 6}));
}

// The operation is part of the key: ENOENT is a missing file on Open but a missing path on
// Resolve.
struct ErrnoCase {
  int host_errno;
  Operation operation;
  ErrnoMeaning meaning;
};

// The whole meaning is compared, so the critical code, unused for this kind, must equal the filler
// Classify leaves there.
constexpr ErrnoMeaning Plain(DosError e) {
  return {ErrnoMeaning::Kind::Error, e, CriticalCode::GeneralFailure};
}
constexpr ErrnoMeaning Crit(CriticalCode c) {
  return {ErrnoMeaning::Kind::Critical, DosError::None, c};
}

TEST(ErrnoTable, GivesWhatDosWouldReport) {
  // Only Write gives this kind; ENOSPC on Create is a plain AccessDenied.
  const ErrnoMeaning disk_full{ErrnoMeaning::Kind::DiskFull, DosError::AccessDenied,
                               CriticalCode::GeneralFailure};
  const ErrnoCase cases[] = {
      {ENOENT, Operation::Open, Plain(DosError::FileNotFound)},
      {ENOENT, Operation::Resolve, Plain(DosError::PathNotFound)},
      {ENOENT, Operation::ChangeDirectory, Plain(DosError::PathNotFound)},
      {ENOTDIR, Operation::Open, Plain(DosError::PathNotFound)},
      {EMFILE, Operation::Open, Plain(DosError::TooManyOpenFiles)},
      {ENFILE, Operation::Create, Plain(DosError::TooManyOpenFiles)},
      {EACCES, Operation::Delete, Plain(DosError::AccessDenied)},
      {EPERM, Operation::Delete, Plain(DosError::AccessDenied)},
      {EISDIR, Operation::Open, Plain(DosError::AccessDenied)},
      {ELOOP, Operation::Open, Plain(DosError::AccessDenied)},
      {EEXIST, Operation::Create, Plain(DosError::FileExists)},
      {EEXIST, Operation::Rename, Plain(DosError::AccessDenied)},
      {EEXIST, Operation::MakeDirectory, Plain(DosError::AccessDenied)},
      {EXDEV, Operation::Rename, Plain(DosError::NotSameDevice)},
      {EXDEV, Operation::Resolve, Plain(DosError::AccessDenied)},
      {EINVAL, Operation::Rename, Plain(DosError::InvalidFunction)},
      {EINVAL, Operation::Create, Plain(DosError::PathNotFound)},
      {EBADF, Operation::Close, Plain(DosError::InvalidHandle)},
      {EBADF, Operation::Write, Plain(DosError::AccessDenied)},
      {ENOSPC, Operation::Write, disk_full},
      {EFBIG, Operation::Write, disk_full},
      {ENOSPC, Operation::Create, Plain(DosError::AccessDenied)},
      {EROFS, Operation::Create, Crit(CriticalCode::WriteProtect)},
      {EROFS, Operation::Delete, Crit(CriticalCode::WriteProtect)},
      {ENXIO, Operation::Open, Crit(CriticalCode::DriveNotReady)},
      {ENODEV, Operation::Open, Crit(CriticalCode::DriveNotReady)},
      {ENOMEDIUM, Operation::Read, Crit(CriticalCode::DriveNotReady)},
      {EMEDIUMTYPE, Operation::Open, Crit(CriticalCode::UnknownMedia)},
      {EIO, Operation::Read, Crit(CriticalCode::ReadFault)},
      {EIO, Operation::Write, Crit(CriticalCode::WriteFault)},
      {EIO, Operation::Commit, Crit(CriticalCode::WriteFault)},
      {EIO, Operation::Open, Crit(CriticalCode::GeneralFailure)},
      {EIO, Operation::Delete, Crit(CriticalCode::GeneralFailure)},
      {EHOSTDOWN, Operation::Open, Plain(DosError::AccessDenied)},  // unknown: 5
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(Classify(c.host_errno, c.operation), c.meaning)
        << "errno " << c.host_errno << " in operation " << static_cast<int>(c.operation);
  }
}

}  // namespace
}  // namespace kovalin::dos
