#pragma once

#include <cstdint>

#include "platform/files.h"

// The numbers of the DOS and run-time scheme that the messages are written
// for, each named once: the shells map their system's errors onto them, the
// run-time reports them, and driver/messages.cpp holds a text for each.
namespace dos {

using files::ErrorCode;

// The operating system's own, 1 to 34.
inline constexpr ErrorCode InvalidFunction = 1;
inline constexpr ErrorCode FileNotFound = 2;
inline constexpr ErrorCode PathNotFound = 3;
inline constexpr ErrorCode TooManyOpenFiles = 4;
inline constexpr ErrorCode AccessDenied = 5;
inline constexpr ErrorCode InvalidHandle = 6;
inline constexpr ErrorCode MemoryBlocksDestroyed = 7;
inline constexpr ErrorCode InsufficientMemory = 8;
inline constexpr ErrorCode InvalidBlockAddress = 9;
inline constexpr ErrorCode InvalidEnvironment = 10;
inline constexpr ErrorCode InvalidFormat = 11;
inline constexpr ErrorCode InvalidAccessCode = 12;
inline constexpr ErrorCode InvalidData = 13;
inline constexpr ErrorCode InvalidDrive = 15;
inline constexpr ErrorCode CurrentDirectory = 16;
inline constexpr ErrorCode NotSameDevice = 17;
inline constexpr ErrorCode NoMoreFiles = 18;
inline constexpr ErrorCode DriveNotReady = 21;
inline constexpr ErrorCode UnknownCommand = 22;
inline constexpr ErrorCode OutOfPaper = 28;
inline constexpr ErrorCode GeneralFailure = 31;
inline constexpr ErrorCode InvalidDiskChange = 34;

// The operating system's numbers that have a message of their own; a
// system whose error numbers are these (Windows kept them) passes them on.
inline constexpr ErrorCode SystemNumbers[] = {
    InvalidFunction,  FileNotFound,    PathNotFound,  TooManyOpenFiles, AccessDenied,   InvalidHandle,
    MemoryBlocksDestroyed, InsufficientMemory, InvalidBlockAddress, InvalidEnvironment, InvalidFormat,
    InvalidAccessCode, InvalidData,    InvalidDrive,  CurrentDirectory, NotSameDevice,  NoMoreFiles,
    DriveNotReady,    UnknownCommand,  OutOfPaper,    GeneralFailure,   InvalidDiskChange,
};

// The run-time's input and output errors.
inline constexpr ErrorCode DiskRead = 100;  // also a read that delivers fewer bytes than asked
inline constexpr ErrorCode DiskWrite = 101;
inline constexpr ErrorCode FileNotAssigned = 102;
inline constexpr ErrorCode FileNotOpen = 103;
inline constexpr ErrorCode FileNotOpenForInput = 104;
inline constexpr ErrorCode FileNotOpenForOutput = 105;
inline constexpr ErrorCode InvalidNumericFormat = 106;

// A device that fails itself reports 150 plus its own number.
constexpr ErrorCode DeviceError(int deviceNumber) { return static_cast<ErrorCode>(150 + deviceNumber); }
inline constexpr ErrorCode WriteProtected = DeviceError(0);
inline constexpr ErrorCode UnknownUnit = DeviceError(1);
inline constexpr ErrorCode DeviceNotReady = DeviceError(2);
inline constexpr ErrorCode DeviceUnknownCommand = DeviceError(3);
inline constexpr ErrorCode CommandNotAvailable = DeviceError(4);

inline constexpr ErrorCode RangeCheck = 201;

}  // namespace dos
