// `qrn address`: the postal code of a street address, from the street-level table Utca.
//
// The city, the street (a prefix of "name type", case and accents ignored), the optional house
// number and the optional Budapest district go to TStreetAddressLookup
// (dataset/address/street_address_lookup.h). One output record per candidate, with the columns
//   IRSZ, KERULET, UTCA, JELLEG, HAZSZAM (the row's range: "mind", "paros", "2-50 paros",
//   "51- paratlan", "tobbi", ...), VAROSRESZ
// (empty district, type and city part are null). With a house number the candidates are the
// rows that give its code, one per street, district and city part that has the number; without
// one, every row of the matching streets. No candidate is an empty result (the header only in
// csv), not an error.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qrn/record_output.h"

namespace qrn::tool {

struct TAddressRequest {
  std::string TablePath = "Utca";  // the table in the current directory by default
  std::string City;
  std::string Street;
  std::string Number;    // "" = none
  std::string District;  // "" = every district
};

// The output's column names.
std::vector<std::string> AddressColumnNames();

// Writes the candidates to Out (not finished); the number written. Raises qrn::EAddressError
// for input the lookup cannot use and EQrnEngine for the table's failures.
std::int64_t WriteAddressCandidates(const TAddressRequest& Request, TRecordOutput& Out);

}  // namespace qrn::tool
