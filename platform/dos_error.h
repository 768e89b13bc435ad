#pragma once
// DOS error codes as the INT 21h services return them in AX, with DOS's own numbers.
#include <cstdint>

namespace kovalin::dos {

enum class DosError : std::uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InsufficientMemory = 8,
  InvalidAccess = 12,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  // 19 to 31: a critical error, numbered as critical-error code + 19.
  WriteProtect = 19,
  UnknownUnit = 20,
  DriveNotReady = 21,
  UnknownCommand = 22,
  DataError = 23,
  BadRequest = 24,
  SeekError = 25,
  UnknownMedia = 26,
  SectorNotFound = 27,
  OutOfPaper = 28,
  WriteFault = 29,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  // A write that wrote less than it was given, or a full disk found when a handle's
  // buffered writes went out.
  InsufficientDiskSpace = 39,
  FileExists = 80,
  FailOnInt24 = 83,
};

constexpr std::uint16_t Code(DosError e) { return static_cast<std::uint16_t>(e); }

// Critical-error codes as DOS hands them to the INT 24h handler (low byte of DI).
enum class CriticalCode : std::uint8_t {
  WriteProtect = 0,
  UnknownUnit = 1,
  DriveNotReady = 2,
  UnknownCommand = 3,
  DataError = 4,
  BadRequest = 5,
  SeekError = 6,
  UnknownMedia = 7,
  SectorNotFound = 8,
  OutOfPaper = 9,
  WriteFault = 10,
  ReadFault = 11,
  GeneralFailure = 12,
};

// The extended error that stands for a critical error: code + 19.
constexpr DosError ExtendedErrorFor(CriticalCode c) {
  return static_cast<DosError>(static_cast<std::uint16_t>(c) + 19);
}

}  // namespace kovalin::dos
