// The about window's machine facts on this host, and their texts (system_info.h).
#include "app/system_info.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KODVAR_HAS_X86 1
#endif

namespace kodvar {
namespace {

// One "Name: value" field of a /proc text file (the first line that starts with Name).
std::optional<QString> ProcField(const QString& Path, const QString& Name) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  const QString Text = QString::fromUtf8(File.readAll());
  // The first line whose trimmed text before its first colon equals Name wins, so on /proc/cpuinfo
  // that is the first processor's entry.
  for (const QString& Line : Text.split(QLatin1Char('\n'))) {
    const qsizetype Colon = Line.indexOf(QLatin1Char(':'));
    if (Colon > 0 && Line.left(Colon).trimmed() == Name) return Line.mid(Colon + 1).trimmed();
  }
  return std::nullopt;
}

// A /proc/meminfo amount in bytes ("MemTotal:  24683612 kB").
std::optional<std::uint64_t> MemInfoBytes(const QString& Name) {
  const std::optional<QString> Field = ProcField(QStringLiteral("/proc/meminfo"), Name);
  if (!Field) return std::nullopt;
  bool Ok = false;
  // "24683612 kB" yields its first word, 24683612, which becomes 25276018688 bytes; a non-numeric
  // first word gives no result.
  const std::uint64_t KiB = Field->section(QLatin1Char(' '), 0, 0).toULongLong(&Ok);
  if (!Ok) return std::nullopt;
  return KiB * 1024;
}

// Raises the calling process and thread to the highest priority the system grants for the
// lifetime of the object, and puts back what it changed. Linux schedules threads, so the
// "real-time class" is the thread's FIFO policy; the process gets the lowest nice value.
class THighPriority {
 public:
  THighPriority() {
    // getpriority can return -1 as a real nice value, so only errno tells an error apart.
    errno = 0;
    const int Nice = getpriority(PRIO_PROCESS, 0);
    // The old value is kept only when the raise succeeds, so the destructor restores just what
    // changed.
    if (errno == 0 && setpriority(PRIO_PROCESS, 0, -20) == 0) FOldNice = Nice;
    sched_param Param{};
    if (pthread_getschedparam(pthread_self(), &FOldPolicy, &FOldParam) == 0) {
      Param.sched_priority = sched_get_priority_max(SCHED_FIFO);
      // FThreadRaised records whether the switch to SCHED_FIFO at its top priority took effect;
      // the switch is tried only after the old policy could be read.
      FThreadRaised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param) == 0;
    }
  }
  ~THighPriority() {
    if (FThreadRaised) pthread_setschedparam(pthread_self(), FOldPolicy, &FOldParam);
    if (FOldNice) setpriority(PRIO_PROCESS, 0, *FOldNice);
  }
  THighPriority(const THighPriority&) = delete;
  THighPriority& operator=(const THighPriority&) = delete;

 private:
  std::optional<int> FOldNice;
  int FOldPolicy = SCHED_OTHER;
  sched_param FOldParam{};
  bool FThreadRaised = false;
};

#ifdef KODVAR_HAS_X86
bool HasTimeStampCounter() {
  unsigned Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  // Bit 4 of EDX from cpuid leaf 1 is the time-stamp counter flag; a processor without leaf 1
  // counts as having no counter.
  return __get_cpuid(1, &Eax, &Ebx, &Ecx, &Edx) != 0 && (Edx & (1u << 4)) != 0;
}
#endif

class THostSystemInfo final : public ISystemInfo {
 public:
  TOsVersion OsVersion() override {
    TOsVersion Version;
    utsname Name{};
    // On failure every field keeps its default: empty platform, 0.0.0.
    if (uname(&Name) != 0) return Version;
    Version.Platform = QString::fromUtf8(Name.sysname);
    static const QRegularExpression ReleaseNumbers(QStringLiteral("^(\\d+)\\.(\\d+)"));
    // Release "6.1.0-13" gives 6 and 1; a release not starting with two numbers leaves both 0.
    if (const auto Match = ReleaseNumbers.match(QString::fromUtf8(Name.release)); Match.hasMatch()) {
      Version.Major = Match.captured(1).toUInt();
      Version.Minor = Match.captured(2).toUInt();
    }
    static const QRegularExpression BuildCount(QStringLiteral("^#(\\d+)"));
    // "#1 SMP ..." gives build 1.
    if (const auto Match = BuildCount.match(QString::fromUtf8(Name.version)); Match.hasMatch()) {
      Version.Build = Match.captured(1).toUInt();
    }
    return Version;
  }

  TMemoryStatus MemoryStatus() override {
    TMemoryStatus Status;
    std::optional<std::uint64_t> Total = MemInfoBytes(QStringLiteral("MemTotal"));
    std::optional<std::uint64_t> Available = MemInfoBytes(QStringLiteral("MemAvailable"));
    // If either meminfo field is missing, sysinfo's block counts are used, with free plus buffer
    // memory as the available amount.
    if (!Total || !Available) {
      struct sysinfo Info {};
      if (sysinfo(&Info) != 0) return Status;
      Total = std::uint64_t{Info.totalram} * Info.mem_unit;
      Available = (std::uint64_t{Info.freeram} + Info.bufferram) * Info.mem_unit;
    }
    Status.TotalPhysical = *Total;
    // Total 1000 and available 630 give 370 * 100 / 1000 = 37; a zero total, or more available
    // than total, leaves 0.
    if (*Total > 0 && *Available <= *Total) {
      Status.Load = static_cast<std::uint32_t>((*Total - *Available) * 100 / *Total);
    }
    return Status;
  }

  TProcessorId Processor() override {
    TProcessorId Id;
#ifdef KODVAR_HAS_X86
    unsigned Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
    if (__get_cpuid(1, &Eax, &Ebx, &Ecx, &Edx) == 0) return Id;
    // Eax 0x00050657 has stepping 7, model 5 and family 6; family 6 adds extended model 5 as the
    // high nibble, giving model 0x55 and revision 0x5507 = 21767.
    const unsigned Stepping = Eax & 0xF;
    unsigned Model = (Eax >> 4) & 0xF;
    unsigned Family = (Eax >> 8) & 0xF;
    if (Family == 6 || Family == 15) Model += ((Eax >> 16) & 0xF) << 4;
    if (Family == 15) Family += (Eax >> 20) & 0xFF;
#if defined(__x86_64__)
    Id.Type = 8664;
#else
    Id.Type = Family == 3 ? 386 : Family == 4 ? 486 : 586;
#endif
    Id.Revision = (Model << 8) | Stepping;
#else
    if (const auto Revision = ProcField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("CPU revision"))) {
      // Base 0 also accepts a "0x" hexadecimal value; unreadable text gives 0.
      Id.Revision = Revision->toUInt(nullptr, 0);
    }
#endif
    return Id;
  }

  double ProcessorSpeedMHz() override {
#ifdef KODVAR_HAS_X86
    if (HasTimeStampCounter()) {
      std::uint64_t Before = 0;
      std::uint64_t After = 0;
      {
        // The priority is raised only within this block and is restored before the division.
        THighPriority Raised;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Before = __rdtsc();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        After = __rdtsc();
      }
      return SpeedFromTimeStamps(Before, After);
    }
#endif
    // Non-x86 builds, and processors without the counter, take the first processor's "cpu MHz"; a
    // missing field gives 0.
    if (const auto MHz = ProcField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("cpu MHz"))) {
      return MHz->toDouble();
    }
    return 0.0;
  }
};

}  // namespace

ISystemInfo& HostSystemInfo() {
  // One host object, built on the first call and shared by every caller.
  static THostSystemInfo Host;
  return Host;
}

double SpeedFromTimeStamps(std::uint64_t Before, std::uint64_t After) {
  // 1446725000 ticks give 2893.45 MHz; a difference of 4294967296 or more loses its high bits to
  // the 32-bit cast.
  return static_cast<std::uint32_t>(After - Before) / 500000.0;
}

QString FormatOsVersion(const TOsVersion& Version) {
  return Version.Platform + QStringLiteral("  (") + QString::number(Version.Major) + QLatin1Char('.') +
         QString::number(Version.Minor) + QLatin1Char('.') + QString::number(Version.Build) + QLatin1Char(')');
}

// 1535 bytes give 1 KiB, and 1536 give 2.
QString FormatPhysicalMemory(std::uint64_t TotalBytes, const QLocale& Locale) {
  // Rounded half up; "#,###" writes no digit for 0.
  const std::uint64_t KiB = TotalBytes / 1024 + (TotalBytes % 1024 >= 512 ? 1 : 0);
  QString Digits = KiB == 0 ? QString() : QString::number(KiB);
  const QString Separator = Locale.groupSeparator();
  // "16318412" gets separators at index 5, then at index 2: "16318,412", then "16,318,412"; three
  // digits or fewer get none.
  for (qsizetype At = Digits.size() - 3; At > 0; At -= 3) Digits.insert(At, Separator);
  return Digits + QStringLiteral(" KB");
}

QString FormatMemoryLoad(std::uint32_t Load) { return QStringLiteral("%1 %").arg(Load); }

QString FormatProcessorSpeed(double MHz, const QLocale& Locale) {
  QString Text = QString::number(MHz, 'f', 2);
  // QString::number always writes '.', which is swapped for the locale's decimal point: 2893.45 in
  // a German locale becomes "2893,45".
  Text.replace(QLatin1Char('.'), Locale.decimalPoint());
  return Text + QStringLiteral(" MHz");
}

QString FormatProcessor(const TProcessorId& Processor) {
  return QStringLiteral("%1  Rev. %2").arg(Processor.Type).arg(Processor.Revision);
}

}  // namespace kodvar
