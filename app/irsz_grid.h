// The columns the search and data maintenance windows show of the Irsz table: IRSZ ("Ir. szám.",
// centred), TELEP ("Település"), TELK ("Tel. Körz.", centred), with bold navy titles.
#pragma once

namespace qrn {
class TDataSource;
}

namespace kodvar {

class TDBGrid;

void SetUpIrszGrid(TDBGrid& Grid, qrn::TDataSource* Source);

}  // namespace kodvar
