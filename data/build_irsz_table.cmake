# Builds the shipped postal-code table with the qrn tool: cmake -DQRN=<qrn> -DCSV=<irsz.csv>
# -DOUT_DIR=<dir> -P build_irsz_table.cmake
#
# The table is made in a fresh folder beside OUT_DIR and its files (Irsz.qrnt and the index
# files Irsz!TELEP.qrni and Irsz!IRSZ.qrni) replace the ones in OUT_DIR only when creating,
# importing and checking all succeeded, so a failed build never leaves a half-filled table.
# irsz.csv is imported as it is: UTF-8, ';'-separated, LF line ends, header IRSZ;TELEP;TELK;
# an empty TELK is null.
cmake_minimum_required(VERSION 3.25)

foreach(var QRN CSV OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_irsz_table.cmake needs -D${var}=...")
  endif()
endforeach()

set(work "${OUT_DIR}/.irsz-build")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(check_result what result out err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "qrn ${what} failed (${result}):\n${out}${err}")
  endif()
endfunction()

function(run_qrn)
  execute_process(COMMAND "${QRN}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check_result("${ARGV0}" "${result}" "${out}" "${err}")
endfunction()

run_qrn(create "${work}/Irsz" --level 6
        --column "IRSZ VARCHAR(4)"
        --column "TELEP VARWCHAR(38) COLLATE Hungarian"
        --column "TELK VARCHAR(2) NULL"
        --index "TELEP=TELEP"
        --index "IRSZ=IRSZ")
# Not through run_qrn: a ";" argument would not survive a CMake list.
execute_process(COMMAND "${QRN}" import "${work}/Irsz" "${CSV}" --separator ";"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(import "${result}" "${out}" "${err}")
run_qrn(check "${work}/Irsz")

set(files "Irsz.qrnt" "Irsz!TELEP.qrni" "Irsz!IRSZ.qrni")
foreach(f IN LISTS files)
  file(REMOVE "${OUT_DIR}/${f}")
endforeach()
foreach(f IN LISTS files)
  file(RENAME "${work}/${f}" "${OUT_DIR}/${f}")
endforeach()
file(REMOVE_RECURSE "${work}")
run_qrn(check "${OUT_DIR}/Irsz")
