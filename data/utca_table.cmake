# The street-level postal codes of the six big cities, Utca (from utcak.csv, header
# IRSZ;TELEP;KERULET;UTCA;JELLEG;SZAMTOL;SZAMIG;PAROS;VAROSRESZ).
#
# Sizes: the longest values are TELEP 8, KERULET 5 (XXIII; there are 23 districts), UTCA 29,
# JELLEG 14, SZAMTOL 4, SZAMIG 16 ("178b, c, d, e, g"), PAROS 8 (paratlan), VAROSRESZ 19.
# Indexes:
#   UTCA     TELEP, UTCA, JELLEG, KERULET   the street search of a whole city
#   KERULET  TELEP, KERULET, UTCA, JELLEG   the street search inside one Budapest district
#   IRSZ     IRSZ                           the streets of a postal code
set(TABLE_COLUMNS
  "IRSZ VARCHAR(4)"
  "TELEP VARWCHAR(38) COLLATE Hungarian"
  "KERULET VARCHAR(5) NULL"
  "UTCA VARWCHAR(40) COLLATE Hungarian"
  "JELLEG VARWCHAR(20) NULL COLLATE Hungarian"
  "SZAMTOL VARCHAR(8) NULL"
  "SZAMIG VARCHAR(20) NULL"
  "PAROS VARCHAR(8)"
  "VAROSRESZ VARWCHAR(30) NULL COLLATE Hungarian")
set(TABLE_INDEXES
  "UTCA=TELEP,UTCA,JELLEG,KERULET"
  "KERULET=TELEP,KERULET,UTCA,JELLEG"
  "IRSZ=IRSZ")
