// One row of the street-level postal-code table Utca, its columns as texts (null = "").
//
//   IRSZ       postal code, 4 digits
//   TELEP      city (Budapest, Debrecen, Győr, Miskolc, Pécs, Szeged)
//   KERULET    Budapest district as a Roman numeral, "" elsewhere (and on Margaret Island)
//   UTCA       street name without its type; JELLEG its type (utca, út, tér, ...), may be ""
//   SZAMTOL    first house number of the range, "" when the row is not a range
//   SZAMIG     last house number, "" when not a range or open to the end of the street
//   PAROS      mind (every number), paros (even side), paratlan (odd side), tobbi (the rest of
//              the street, see street_range.h)
//   VAROSRESZ  city part, often ""
#pragma once

#include <string>

namespace qrn {

struct TStreetRow {
  std::u16string Irsz;
  std::u16string Telep;
  std::u16string Kerulet;
  std::u16string Utca;
  std::u16string Jelleg;
  std::u16string SzamTol;
  std::u16string SzamIg;
  std::u16string Paros;
  std::u16string VarosResz;

  bool operator==(const TStreetRow&) const = default;
};

}  // namespace qrn
