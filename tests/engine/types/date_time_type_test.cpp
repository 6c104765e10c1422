// Date encodings: packed dates, day numbers and the Gregorian leap rule.
#include <gtest/gtest.h>

#include "engine/types/date_time_codec.h"

namespace qrn {
namespace {

// The two constants fix the packed form of the first and last supported dates, so a change to the
// packing shows up here. The leap cases cover all three rules: 2021 is not a leap year, 1900 is a
// century year that is not, and 2000 is divisible by 400 and is. A packed value of 0 is never
// valid.
TEST(DateTimeCodec, PackedDates) {
  EXPECT_EQ(QrnPackDate(1, 1, 1), 545);
  EXPECT_EQ(QrnPackDate(9999, 12, 31), 5119903);
  TQrnDateParts P = QrnUnpackDate(QrnPackDate(2021, 3, 15));
  EXPECT_EQ(P.Year, 2021);
  EXPECT_EQ(P.Month, 3);
  EXPECT_EQ(P.Day, 15);
  EXPECT_FALSE(QrnIsValidPackedDate(0));
  EXPECT_FALSE(QrnIsValidPackedDate(QrnPackDate(2021, 2, 29)));
  EXPECT_TRUE(QrnIsValidPackedDate(QrnPackDate(2000, 2, 29)));
  EXPECT_FALSE(QrnIsValidPackedDate(QrnPackDate(1900, 2, 29)));
}

TEST(DateTimeCodec, DayNumbersRoundTripAndStepByOne) {
  struct Case {
    int Y, M, D;
  };
  // The cases sit on either side of leap days and at both ends of the range. They are compared as
  // YYYYMMDD integers, and the day number is printed when one fails.
  for (const Case& C : std::vector<Case>{{0, 1, 1}, {1, 1, 1}, {1899, 12, 31}, {1900, 2, 28}, {1900, 3, 1},
                                         {2000, 2, 29}, {2000, 3, 1}, {2021, 12, 31}, {9999, 12, 31}}) {
    std::int64_t N = QrnDayNumber(C.Y, C.M, C.D);
    TQrnDateParts P = QrnDayNumberToDate(N);
    EXPECT_EQ(P.Year * 10000 + P.Month * 100 + P.Day, C.Y * 10000 + C.M * 100 + C.D) << N;
  }
  EXPECT_EQ(QrnDayNumber(0, 1, 1), 0);
  EXPECT_EQ(QrnDayNumber(1, 1, 1), 366);  // year 0 is a leap year
  EXPECT_EQ(QrnDayNumber(1900, 3, 1) - QrnDayNumber(1900, 2, 28), 1);
  EXPECT_EQ(QrnDayNumber(2000, 3, 1) - QrnDayNumber(2000, 2, 28), 2);
  EXPECT_EQ(QrnDayNumber(2001, 1, 1) - QrnDayNumber(2000, 1, 1), 366);
  // A day number one step outside years 1 to 9999 gives no packed date. The last valid day must
  // give the same value as QrnPackDate(9999, 12, 31).
  EXPECT_FALSE(QrnDayNumberToPacked(QrnDayNumber(1, 1, 1) - 1));
  EXPECT_FALSE(QrnDayNumberToPacked(QrnDayNumber(9999, 12, 31) + 1));
  EXPECT_EQ(*QrnDayNumberToPacked(QrnDayNumber(9999, 12, 31)), 5119903);
}

}  // namespace
}  // namespace qrn
