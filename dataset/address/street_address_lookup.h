// The street search and the postal code of an address, over the street-level table Utca.
//
// TStreetAddressLookup opens the table read-only in an engine session of its own and walks its
// indexes with an engine cursor (no GUI library):
//   UTCA     (TELEP, UTCA, JELLEG, KERULET)  a city's streets
//   KERULET  (TELEP, KERULET, UTCA, JELLEG)  the streets of one Budapest district
// A street is searched by a prefix of "name type" ("Andrássy", "andrassy ut", "Bajcsy-Zsilinszky
// út"), folded on both sides (street_text.h); the index is entered at the first word of the
// folded text under each of its o/ö and u/ü spellings and read while the names still start
// with that word at the collation's primary strength.
//
// Order of the results: streets in the table's Hungarian order (name, then type); the rows of
// one street by district number (I, II, ..., XXIII, not as Roman text), city part, then range
// start (whole-street and whole-side rows first).
//
// With a house number the answer also names the rows that give its code (street_range.h): one
// per street, district and city part that has the number, never one picked among several.
// When a district is chosen, the rows of a street with a tobbi row are read in the other
// districts too, so that "the rest of the street" is known across a district border.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/address/street_row.h"

namespace qrn {

class TQrnBaseTable;
class TQrnCursor;
class TQrnLocalSession;

// Input the lookup cannot use: an unknown city, a district that is none, a district outside
// Budapest, a house number that is none, a missing street. The message says which (English).
class EAddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TStreetQuery {
  std::u16string City;      // as typed; case and accents ignored ("budapest", "Gyor")
  std::u16string District;  // Budapest only, "VI", "vi", "6", "6."; "" = every district
  std::u16string Street;    // a prefix of "name type" as typed; "" = every street
};

struct TAddressAnswer {
  std::vector<TStreetRow> Rows;        // every row of the matching streets
  std::vector<TStreetRow> Candidates;  // with a house number: the rows that give its code

  // The code of the address when the candidates agree on one; "" when there is none or they
  // differ (the caller shows the candidates then).
  std::u16string Code() const;
};

class TStreetAddressLookup {
 public:
  // Opens the table at TablePath ("…/Utca", with or without extension) read-only. Raises
  // EQrnEngine with the engine's code and message when it cannot be opened or lacks a column
  // (83) or index (36).
  explicit TStreetAddressLookup(const std::string& TablePath, std::int16_t SessionHdl = 1);
  ~TStreetAddressLookup();
  TStreetAddressLookup(const TStreetAddressLookup&) = delete;
  TStreetAddressLookup& operator=(const TStreetAddressLookup&) = delete;

  // The table's cities in Hungarian order.
  const std::vector<std::u16string>& Cities() const { return FCities; }

  // As-you-type: the first Limit rows (0: all) of the streets that start with Query.Street.
  std::vector<TStreetRow> ListStreets(const TStreetQuery& Query, std::size_t Limit);

  // Every row of the streets that start with Query.Street and, when HouseNumber is not empty,
  // the rows that give its code. When Query.Street names a street in full ("name type"), only
  // the streets of exactly that name and type. Raises EAddressError for a missing street or a
  // bad number.
  TAddressAnswer FindAddress(const TStreetQuery& Query, std::u16string_view HouseNumber);

 private:
  struct TColumn;
  struct TWalk;

  void Walk(const TWalk& Walk, std::size_t Limit, std::vector<TStreetRow>& Out);
  std::vector<TStreetRow> StreetsNamed(const std::u16string& City, const TStreetRow& Street);
  TStreetRow ReadRow();
  void Check(std::int32_t Result);
  std::u16string ResolveCity(const std::u16string& Typed) const;
  void ReadCities();

  std::unique_ptr<TQrnLocalSession> FSession;
  TQrnBaseTable* FTable = nullptr;
  std::unique_ptr<TQrnCursor> FCursor;
  std::vector<TColumn> FColumns;  // in TStreetRow's member order
  std::vector<std::uint8_t> FRecord;
  std::u16string FIndexName;  // the cursor's index
  std::vector<std::u16string> FCities;
};

}  // namespace qrn
