/*
 * Converts the date and time encodings to and from parts, day numbers and text. A packed date is
 * split with shifts and masks, and it is turned into a day number counted from 1.1.0 for day
 * arithmetic. The reverse path estimates the year from the day number and then corrects it. The
 * formatters write the engine's fixed text forms. The parsers first try the process-wide local
 * formats when asked, then fall back to the fixed forms with '.', '/' or '-'. Time stamps are
 * parsed by combining the date and time parsers.
 */
#include "engine/types/date_time_codec.h"

#include <cstdio>
#include <vector>

#include "engine/types/data_type_text.h"

namespace qrn {

bool QrnIsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int QrnDaysInMonth(int Year, int Month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  // Month 2 gets 29 days in a leap year, and a month outside 1 to 12 gets 0, so QrnIsValidDate
  // rejects it through the Day bound.
  return Month == 2 && QrnIsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool QrnIsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= QrnDaysInMonth(Year, Month);
}

// The packed form follows the example date 15.03.2021: 2021 * 512 + 3 * 32 + 15 = 1034863. Because
// month < 16 and day < 32, the fields never overlap.
std::int32_t QrnPackDate(int Year, int Month, int Day) { return Year * 512 + Month * 32 + Day; }

TQrnDateParts QrnUnpackDate(std::int32_t Packed) {
  TQrnDateParts P;
  P.Day = Packed & 31;
  P.Month = (Packed >> 5) & 15;
  // For 1034863: & 31 gives 15, (>> 5) & 15 gives 3, and >> 9 gives 2021.
  P.Year = Packed >> 9;
  return P;
}

bool QrnIsValidPackedDate(std::int32_t Packed) {
  // Zero is the null date and negative values have no meaning, so both are rejected before
  // unpacking.
  if (Packed <= 0) return false;
  TQrnDateParts P = QrnUnpackDate(Packed);
  return QrnIsValidDate(P.Year, P.Month, P.Day);
}

// Year 0 counts as a leap year. DaysBeforeYear(1) = 365 + 1 - 1 + 1 = 366, and
// DaysBeforeYear(2000) = 730000 + 500 - 20 + 5 = 730485.
static std::int64_t DaysBeforeYear(std::int64_t Year) {
  // Leap years in [0, Year): multiples of 4, less multiples of 100, plus multiples of 400.
  return Year * 365 + (Year + 3) / 4 - (Year + 99) / 100 + (Year + 399) / 400;
}

std::int64_t QrnDayNumber(int Year, int Month, int Day) {
  std::int64_t N = DaysBeforeYear(Year);
  for (int M = 1; M < Month; ++M) N += QrnDaysInMonth(Year, M);
  // Day 1 of a month adds nothing, so 1.1.0 is day 0 and 1.1.1 is day 366.
  return N + Day - 1;
}

std::int64_t QrnPackedToDayNumber(std::int32_t Packed) {
  TQrnDateParts P = QrnUnpackDate(Packed);
  return QrnDayNumber(P.Year, P.Month, P.Day);
}

TQrnDateParts QrnDayNumberToDate(std::int64_t DayNumber) {
  TQrnDateParts P;
  // 146097 is the number of days in 400 Gregorian years, so this guess lands within a year of the
  // answer. The two loops then move it until DaysBeforeYear(Year) <= DayNumber <
  // DaysBeforeYear(Year + 1).
  std::int64_t Year = DayNumber * 400 / 146097;
  while (Year > 0 && DaysBeforeYear(Year) > DayNumber) --Year;
  while (DaysBeforeYear(Year + 1) <= DayNumber) ++Year;
  std::int64_t Rest = DayNumber - DaysBeforeYear(Year);
  int Month = 1;
  // Whole months are taken off Rest while it is at least their length. December is never taken
  // off, so what remains is the 0-based day within that month.
  while (Month < 12 && Rest >= QrnDaysInMonth(static_cast<int>(Year), Month)) {
    Rest -= QrnDaysInMonth(static_cast<int>(Year), Month);
    ++Month;
  }
  P.Year = static_cast<int>(Year);
  P.Month = Month;
  P.Day = static_cast<int>(Rest) + 1;
  return P;
}

std::optional<std::int32_t> QrnDayNumberToPacked(std::int64_t DayNumber) {
  // The bounds are the day numbers of 1.1.1 and 31.12.9999, the range that QrnIsValidDate accepts.
  if (DayNumber < QrnDayNumber(1, 1, 1) || DayNumber > QrnDayNumber(9999, 12, 31)) return std::nullopt;
  TQrnDateParts P = QrnDayNumberToDate(DayNumber);
  return QrnPackDate(P.Year, P.Month, P.Day);
}

std::string QrnFormatDate(std::int32_t Packed) {
  TQrnDateParts P = QrnUnpackDate(Packed);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%02d.%02d.%04d", P.Day, P.Month, P.Year);
  return Buf;
}

std::string QrnFormatTime(std::int64_t Ticks, int Precision) {
  std::int64_t Ms = Ticks / QRN_TICKS_PER_MS;
  // Ticks are first cut to whole milliseconds. For 45296789 ms the parts are H 12, M 34, S 56 and
  // F 789.
  int H = static_cast<int>(Ms / 3600000), M = static_cast<int>(Ms / 60000 % 60);
  int S = static_cast<int>(Ms / 1000 % 60), F = static_cast<int>(Ms % 1000);
  char Buf[32];
  // With precision 4 or more the milliseconds appear only when nonzero: 45296789 ms gives
  // "12:34:56.789" but 45296000 ms gives "12:34:56".
  if (Precision <= 2)
    std::snprintf(Buf, sizeof Buf, "%02d:%02d", H, M);
  else if (Precision == 3 || F == 0)
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", H, M, S);
  else
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d.%03d", H, M, S, F);
  return Buf;
}

std::string QrnFormatTimeStamp(std::int32_t PackedDate, std::int32_t Milliseconds) {
  // Precision 4 writes the milliseconds only when they are not zero.
  return QrnFormatDate(PackedDate) + " " + QrnFormatTime(Milliseconds * QRN_TICKS_PER_MS, 4);
}

// ---- local formats -------------------------------------------------------------------------

static TQrnLocalFormats& LocalFormats() {
  // One object serves the whole process. QrnGetLocalFormats returns a reference to it, so a later
  // QrnSetLocalFormats changes what earlier callers read through that reference.
  static TQrnLocalFormats Formats;
  return Formats;
}

const TQrnLocalFormats& QrnGetLocalFormats() { return LocalFormats(); }
void QrnSetLocalFormats(const TQrnLocalFormats& Formats) { LocalFormats() = Formats; }

// ---- parsing -------------------------------------------------------------------------------

static bool IsBlank(char16_t C) { return C == u' ' || C == u'\t'; }
static bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

static std::u16string_view Trim(std::u16string_view T) {
  while (!T.empty() && IsBlank(T.front())) T.remove_prefix(1);
  while (!T.empty() && IsBlank(T.back())) T.remove_suffix(1);
  return T;
}

// Splits "a<sep>b<sep>c" into digit groups of 1 to 4 digits; blanks after a separator and one
// trailing separator are allowed when Lenient. Each part keeps its digit count.
struct TDatePart {
  int Value;
  int Digits;
};

// Only exactly three groups succeed. In lenient mode "2021. 03. 15." is read because blanks after
// a separator are skipped and a separator at the end is allowed once three groups exist. A fifth
// digit in a group, an empty group, or a fourth group fails.
static bool SplitDate(std::u16string_view T, char16_t Sep, bool Lenient, std::vector<TDatePart>& Parts) {
  Parts.clear();
  std::size_t I = 0;
  while (true) {
    int V = 0, N = 0;
    while (I < T.size() && IsDigit(T[I])) {
      if (++N > 4) return false;
      V = V * 10 + (T[I] - u'0');
      ++I;
    }
    if (N == 0) return false;
    Parts.push_back({V, N});
    if (I == T.size()) return Parts.size() == 3;
    if (T[I] != Sep) return false;
    ++I;
    if (Lenient)
      while (I < T.size() && IsBlank(T[I])) ++I;
    // A text ending right after a separator is accepted only in lenient mode with three groups;
    // otherwise "15.03.2021." fails.
    if (I == T.size()) return Lenient && Parts.size() == 3;
    if (Parts.size() == 3) return false;
  }
}

static int FullYear(const TDatePart& P) {
  // Only the digit count decides the century. "29" becomes 2029 and "30" becomes 1930, while
  // "0029" has four digits and stays year 29.
  if (P.Digits <= 2) return P.Value < 30 ? 2000 + P.Value : 1900 + P.Value;
  return P.Value;
}

static std::optional<std::int32_t> MakeDate(const TDatePart& Y, int Month, int Day) {
  int Year = FullYear(Y);
  if (!QrnIsValidDate(Year, Month, Day)) return std::nullopt;
  return QrnPackDate(Year, Month, Day);
}

static std::optional<std::int32_t> ParseDateOrdered(std::u16string_view T, char16_t Sep, TQrnDateOrder Order,
                                                    bool Lenient) {
  std::vector<TDatePart> P;
  if (!SplitDate(T, Sep, Lenient, P)) return std::nullopt;
  switch (Order) {
    // P[2], P[1] and P[0] are passed as year, month and day. For "15.03.2021" that gives year
    // 2021, month 3 and day 15.
    case TQrnDateOrder::DayMonthYear: return MakeDate(P[2], P[1].Value, P[0].Value);
    case TQrnDateOrder::MonthDayYear: return MakeDate(P[2], P[0].Value, P[1].Value);
    case TQrnDateOrder::YearMonthDay: return MakeDate(P[0], P[1].Value, P[2].Value);
  }
  return std::nullopt;
}

static std::optional<std::int32_t> ParseFixedDate(std::u16string_view T) {
  // The first separator found, checked in the order '.', '/', '-', picks the order. "2021-03-15"
  // has neither '.' nor '/' and is read year first.
  if (T.find(u'.') != std::u16string_view::npos) return ParseDateOrdered(T, u'.', TQrnDateOrder::DayMonthYear, false);
  if (T.find(u'/') != std::u16string_view::npos) return ParseDateOrdered(T, u'/', TQrnDateOrder::MonthDayYear, false);
  if (T.find(u'-') != std::u16string_view::npos) return ParseDateOrdered(T, u'-', TQrnDateOrder::YearMonthDay, false);
  return std::nullopt;
}

std::optional<std::int32_t> QrnParseDate(std::u16string_view Text, bool Local) {
  std::u16string_view T = Trim(Text);
  if (Local) {
    const TQrnLocalFormats& F = QrnGetLocalFormats();
    // When the local form fails the fixed forms are still tried, so "15.03.2021" parses even under
    // the year-month-day default.
    if (auto D = ParseDateOrdered(T, F.DateSeparator, F.DateOrder, true)) return D;
  }
  return ParseFixedDate(T);
}

static std::optional<std::int64_t> ParseTimeWith(std::u16string_view T, char16_t Sep, char16_t Decimal) {
  int Meridiem = 0;  // 1 = AM, 2 = PM
  // The suffix counts only when a blank sits just before its last two characters. "1 PM" has size
  // 4 > 3, so it becomes "1" with PM.
  if (T.size() > 3 && IsBlank(T[T.size() - 3])) {
    std::u16string_view Suffix = T.substr(T.size() - 2);
    if (QrnSameTextAscii(Suffix, u"AM")) Meridiem = 1;
    if (QrnSameTextAscii(Suffix, u"PM")) Meridiem = 2;
    if (Meridiem) T = Trim(T.substr(0, T.size() - 2));
  }
  std::size_t I = 0;
  auto Number = [&](int MaxDigits, int& Out) {
    int N = 0;
    Out = 0;
    while (I < T.size() && IsDigit(T[I]) && N < MaxDigits) {
      Out = Out * 10 + (T[I] - u'0');
      ++I;
      ++N;
    }
    return N > 0;
  };
  int H = 0, M = 0, S = 0;
  std::int64_t FractionTicks = 0;
  if (!Number(2, H)) return std::nullopt;
  if (I < T.size() && T[I] == Sep) {
    ++I;
    // Minutes and seconds are at most two digits and at most 59. Hours are checked after the whole
    // text has been read, because the AM/PM rules need it.
    if (!Number(2, M) || M > 59) return std::nullopt;
    if (I < T.size() && T[I] == Sep) {
      ++I;
      if (!Number(2, S) || S > 59) return std::nullopt;
      if (I < T.size() && (T[I] == u'.' || T[I] == Decimal)) {
        ++I;
        // The first fraction digit is worth 100 ms, which is 1000000 ticks, and each later digit
        // is worth a tenth of the one before. ".5" gives 5000000 ticks. From the eighth digit on
        // the scale is 0, so further digits are read but add nothing.
        std::int64_t Scale = QRN_TICKS_PER_MS * 100;  // ticks of the first fraction digit
        int N = 0;
        while (I < T.size() && IsDigit(T[I])) {
          FractionTicks += (T[I] - u'0') * Scale;
          Scale /= 10;
          ++I;
          ++N;
        }
        if (N == 0) return std::nullopt;
      }
    }
  }
  if (I != T.size()) return std::nullopt;
  if (Meridiem) {
    if (H < 1 || H > 12) return std::nullopt;
    // 12 AM becomes hour 0 and 12 PM becomes 12. "1:30 PM" becomes 13:30.
    if (H == 12) H = 0;
    if (Meridiem == 2) H += 12;
  } else if (H > 23) {
    // Without AM/PM only 24 with nothing after it may exceed 23, and it stands for the end of the
    // day.
    if (!(H == 24 && M == 0 && S == 0 && FractionTicks == 0)) return std::nullopt;
  }
  // 13:30 gives (13 * 60 + 30) * 60 * 1000 * 10000 = 486000000000 ticks.
  return ((H * 60LL + M) * 60 + S) * 1000 * QRN_TICKS_PER_MS + FractionTicks;
}

std::optional<std::int64_t> QrnParseTime(std::u16string_view Text, bool Local) {
  std::u16string_view T = Trim(Text);
  if (Local) {
    const TQrnLocalFormats& F = QrnGetLocalFormats();
    if (auto V = ParseTimeWith(T, F.TimeSeparator, F.DecimalSeparator)) return V;
  }
  return ParseTimeWith(T, u':', u'.');
}

std::optional<TQrnParsedTimeStamp> QrnParseTimeStamp(std::u16string_view Text, bool Local) {
  std::u16string_view T = Trim(Text);
  if (T.empty()) return std::nullopt;
  // A text that is a date on its own is taken as a date first, with time 0.
  if (auto D = QrnParseDate(T, Local)) return TQrnParsedTimeStamp{*D, 0};
  // Either part may be missing beside a '_': "15.03.2021_" is a date, "_12:30" a time.
  if (T.size() > 1 && T.back() == u'_') {
    if (auto D = QrnParseDate(T.substr(0, T.size() - 1), Local)) return TQrnParsedTimeStamp{*D, 0};
  }
  if (T.size() > 1 && T.front() == u'_') {
    if (auto Tm = QrnParseTime(T.substr(1), Local)) return TQrnParsedTimeStamp{QRN_MIN_PACKED_DATE, *Tm};
  }
  // Try every separator position: a local date may itself contain blanks ("2021. 03. 15.").
  for (std::size_t I = 0; I < T.size(); ++I) {
    // Every blank or '_' is tried as the split point. The first split where the left side parses
    // as a date and the right side as a time wins.
    if (T[I] != u'_' && !IsBlank(T[I])) continue;
    auto D = QrnParseDate(T.substr(0, I), Local);
    if (!D) continue;
    if (auto Tm = QrnParseTime(T.substr(I + 1), Local)) return TQrnParsedTimeStamp{*D, *Tm};
  }
  // Only after every date-based form has failed is the whole text read as a time, placed on 1.1.1.
  if (auto Tm = QrnParseTime(T, Local)) return TQrnParsedTimeStamp{QRN_MIN_PACKED_DATE, *Tm};
  return std::nullopt;
}

}  // namespace qrn
