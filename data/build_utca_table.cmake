# Builds the street-level postal-code table with the qrn tool: cmake -DQRN=<qrn> -DCSV=<utcak.csv>
# -DOUT_DIR=<dir> -P build_utca_table.cmake
#
# Like Irsz, the table is made in a fresh folder beside OUT_DIR and its files replace the ones in
# OUT_DIR only when creating, importing and checking all succeeded. utcak.csv is imported as it
# is: UTF-8, ';'-separated, LF line ends, header
# IRSZ;TELEP;KERULET;UTCA;JELLEG;SZAMTOL;SZAMIG;PAROS;VAROSRESZ; an empty field is null.
#
# Sizes: the longest values are TELEP 8, KERULET 5 (XXIII; there are 23 districts), UTCA 29,
# JELLEG 14, SZAMTOL 4, SZAMIG 16 ("178b, c, d, e, g"), PAROS 8 (paratlan), VAROSRESZ 19.
# Indexes:
#   UTCA     TELEP, UTCA, JELLEG, KERULET   the street search of a whole city
#   KERULET  TELEP, KERULET, UTCA, JELLEG   the street search inside one Budapest district
#   IRSZ     IRSZ                           the streets of a postal code
cmake_minimum_required(VERSION 3.25)

foreach(var QRN CSV OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_utca_table.cmake needs -D${var}=...")
  endif()
endforeach()

set(work "${OUT_DIR}/.utca-build")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(check_result what result out err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "qrn ${what} failed (${result}):\n${out}${err}")
  endif()
endfunction()

# Arguments holding ";" would not survive a CMake list, so every call spells its command out.
execute_process(COMMAND "${QRN}" create "${work}/Utca" --level 6
                        --column "IRSZ VARCHAR(4)"
                        --column "TELEP VARWCHAR(38) COLLATE Hungarian"
                        --column "KERULET VARCHAR(5) NULL"
                        --column "UTCA VARWCHAR(40) COLLATE Hungarian"
                        --column "JELLEG VARWCHAR(20) NULL COLLATE Hungarian"
                        --column "SZAMTOL VARCHAR(8) NULL"
                        --column "SZAMIG VARCHAR(20) NULL"
                        --column "PAROS VARCHAR(8)"
                        --column "VAROSRESZ VARWCHAR(30) NULL COLLATE Hungarian"
                        --index "UTCA=TELEP,UTCA,JELLEG,KERULET"
                        --index "KERULET=TELEP,KERULET,UTCA,JELLEG"
                        --index "IRSZ=IRSZ"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(create "${result}" "${out}" "${err}")
execute_process(COMMAND "${QRN}" import "${work}/Utca" "${CSV}" --separator ";"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(import "${result}" "${out}" "${err}")
execute_process(COMMAND "${QRN}" check "${work}/Utca"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(check "${result}" "${out}" "${err}")

set(files "Utca.qrnt" "Utca!UTCA.qrni" "Utca!KERULET.qrni" "Utca!IRSZ.qrni")
foreach(f IN LISTS files)
  file(REMOVE "${OUT_DIR}/${f}")
endforeach()
foreach(f IN LISTS files)
  file(RENAME "${work}/${f}" "${OUT_DIR}/${f}")
endforeach()
file(REMOVE_RECURSE "${work}")
execute_process(COMMAND "${QRN}" check "${OUT_DIR}/Utca"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(check "${result}" "${out}" "${err}")
