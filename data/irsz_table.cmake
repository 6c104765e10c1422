# The postal-code table Irsz the finder opens (from irsz.csv, header IRSZ;TELEP;TELK): postal
# codes are texts (typing "2" lands on 2000), names keep every Hungarian letter under the
# "Hungarian" collation, the area code is unknown for some settlements. The windows select the
# indexes TELEP and IRSZ by name.
set(TABLE_COLUMNS
  "IRSZ VARCHAR(4)"
  "TELEP VARWCHAR(38) COLLATE Hungarian"
  "TELK VARCHAR(2) NULL")
set(TABLE_INDEXES
  "TELEP=TELEP"
  "IRSZ=IRSZ")
