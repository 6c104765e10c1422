# Builds one of the shipped tables with the qrn tool:
#   cmake -DQRN=<qrn> -DTABLE=<Irsz|Utca> -DCSV=<csv> -DOUT_DIR=<dir> -P build_table.cmake
#
# The table's columns and indexes come from <table>_table.cmake beside this script (lower-case
# name), which sets TABLE_COLUMNS (qrn create --column texts) and TABLE_INDEXES ("NAME=SPEC").
# The table is made in a fresh folder beside OUT_DIR and its files (<TABLE>.qrnt and one
# <TABLE>!<NAME>.qrni per index) replace the ones in OUT_DIR only when creating, importing and
# checking all succeeded, so a failed build never leaves a half-filled table. The CSV is
# imported as it is: UTF-8, ';'-separated, LF line ends, a header naming the columns; an empty
# field of a nullable column is null.
cmake_minimum_required(VERSION 3.25)

foreach(var QRN TABLE CSV OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_table.cmake needs -D${var}=...")
  endif()
endforeach()
string(TOLOWER "${TABLE}" table_lower)
include("${CMAKE_CURRENT_LIST_DIR}/${table_lower}_table.cmake")

set(work "${OUT_DIR}/.${table_lower}-build")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(check_result what result out err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "qrn ${what} ${TABLE} failed (${result}):\n${out}${err}")
  endif()
endfunction()

function(run_qrn)
  execute_process(COMMAND "${QRN}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check_result("${ARGV0}" "${result}" "${out}" "${err}")
endfunction()

set(create_args "")
set(files "${TABLE}.qrnt")
foreach(column IN LISTS TABLE_COLUMNS)
  list(APPEND create_args --column "${column}")
endforeach()
foreach(index IN LISTS TABLE_INDEXES)
  list(APPEND create_args --index "${index}")
  string(REGEX REPLACE "=.*" "" index_name "${index}")
  list(APPEND files "${TABLE}!${index_name}.qrni")
endforeach()

run_qrn(create "${work}/${TABLE}" --level 6 ${create_args})
# Not through run_qrn: a ";" argument would not survive a CMake list.
execute_process(COMMAND "${QRN}" import "${work}/${TABLE}" "${CSV}" --separator ";"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_result(import "${result}" "${out}" "${err}")
run_qrn(check "${work}/${TABLE}")

foreach(f IN LISTS files)
  file(REMOVE "${OUT_DIR}/${f}")
endforeach()
foreach(f IN LISTS files)
  file(RENAME "${work}/${f}" "${OUT_DIR}/${f}")
endforeach()
file(REMOVE_RECURSE "${work}")
run_qrn(check "${OUT_DIR}/${TABLE}")
