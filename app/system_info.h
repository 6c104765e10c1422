// The machine facts the about window shows, behind a small interface so that tests can give
// fixed values, and the texts the window makes of them.
//
// On Linux the host reads:
//   operating system  uname(): the kernel's name ("Linux") as the platform, the first two
//                     numbers of its release as major and minor version, and the build count
//                     "#N" that opens the kernel's version text as the build number;
//   memory            /proc/meminfo MemTotal and MemAvailable (sysinfo() when that cannot be
//                     read); the load is the share of the total that is not available, in
//                     whole percent;
//   processor         x86: cpuid leaf 1. The type numbers are the conventional ones (386, 486,
//                     586 for 32-bit x86 of family 3, 4 and later, 8664 for x86-64) and the
//                     revision is the display model in the high byte and the stepping in the
//                     low byte. Other processors: type 0, revision from /proc/cpuinfo's "CPU
//                     revision" when it has one;
//   speed             the time-stamp counter read twice 500 ms apart (after a 10 ms sleep),
//                     with the process and thread raised to the highest priority the system
//                     allows (measuring at normal priority when it allows none); the low 32
//                     bits of the difference divided by 500000 is the speed in MHz. Without a
//                     time-stamp counter: the "cpu MHz" of /proc/cpuinfo, else 0.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace kodvar {

struct TOsVersion {
  QString Platform;  // empty for an unknown platform
  std::uint32_t Major = 0;
  std::uint32_t Minor = 0;
  std::uint32_t Build = 0;
};

struct TMemoryStatus {
  std::uint64_t TotalPhysical = 0;  // bytes
  std::uint32_t Load = 0;           // percent in use
};

struct TProcessorId {
  std::uint32_t Type = 0;
  std::uint32_t Revision = 0;
};

class ISystemInfo {
 public:
  virtual ~ISystemInfo() = default;
  virtual TOsVersion OsVersion() = 0;
  virtual TMemoryStatus MemoryStatus() = 0;
  virtual TProcessorId Processor() = 0;
  // Measures the processor's speed in MHz; takes a little over half a second on the host.
  virtual double ProcessorSpeedMHz() = 0;
};

// This machine.
ISystemInfo& HostSystemInfo();

// The speed from two time-stamp counter readings 500 ms apart: the low 32 bits of the
// difference, as an unsigned number, divided by 500000.
double SpeedFromTimeStamps(std::uint64_t Before, std::uint64_t After);

// The label texts. Locale-dependent ones take the user's separators from Locale.
// "Linux  (6.1.1)": platform, two blanks, (major.minor.build); "  (6.1.1)" for an unknown platform.
QString FormatOsVersion(const TOsVersion& Version);
// "16,318,412 KB": bytes / 1024 rounded, thousands grouped, no digits for 0 (" KB").
QString FormatPhysicalMemory(std::uint64_t TotalBytes, const QLocale& Locale);
// "37 %".
QString FormatMemoryLoad(std::uint32_t Load);
// "2893.45 MHz": two decimals with the user's decimal separator, no grouping.
QString FormatProcessorSpeed(double MHz, const QLocale& Locale);
// "8664  Rev. 21767".
QString FormatProcessor(const TProcessorId& Processor);

}  // namespace kodvar
