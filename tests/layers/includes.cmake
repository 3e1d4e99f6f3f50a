# Holds the tree to the include rule of IncludeRule.cmake, and shows that the rule
# refuses what the build lets through.
#   cmake -DROOT=<source tree> -DWORK=<scratch directory> -P includes.cmake
include(${CMAKE_CURRENT_LIST_DIR}/IncludeRule.cmake)

# Probes that the scan must refuse; they are not part of the tree it holds clean.
set(refusedProbes ${CMAKE_CURRENT_LIST_DIR}/RelativeAcrossInclude.cpp)

# The scan, shown on one-line files beside a terminal source: each include and
# whether it is refused.
set(cases
  "ok|\"visit/Context.h\""
  "ok|\"visit/Version.h\""
  "ok|<cstdint>"
  "ok|<gtest/gtest.h>"
  "ok|  #  include \"hostdata/HostFile.h\""
  "refused|\"../hostdata/HostFile.h\""
  "refused|\"./Screen.h\""
  "refused|\"terminal/../hostdata/HostFile.h\""
  "refused|<../hostdata/HostFile.h>"
  "refused|\"Screen.h\""
  "refused|\"unix/UnixFiles.h\""
  "refused|\"hostdata\""
  "refused|\"/usr/include/stdio.h\""
  "refused|\"gtest/gtest.h\"")
set(fixture ${WORK}/include-rule)
file(REMOVE_RECURSE ${fixture})
set(wrong "")
set(i 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 want)
  list(GET parts 1 include)
  if(include MATCHES "^[ \t]*#")
    set(line "${include}")
  else()
    set(line "#include ${include}")
  endif()
  math(EXPR i "${i} + 1")
  # The scan judges an include by the tree's top, whatever directory holds the file.
  set(probe ${fixture}/terminal/Case${i}.cpp)
  file(WRITE ${probe} "// a case of the include rule\n${line}\n")
  tovrix_include_faults(${ROOT} ${probe} faults)
  if(faults)
    set(got refused)
  else()
    set(got ok)
  endif()
  if(NOT got STREQUAL want)
    list(APPEND wrong "${line}: ${got}, expected ${want} ${faults}")
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n" text)
  message(FATAL_ERROR "the include rule judged these wrongly:\n${text}")
endif()

# A terminal file that reaches into hostdata by a relative include compiles, since
# the compiler looks beside the file first; the scan refuses it.
foreach(probe IN LISTS refusedProbes)
  tovrix_include_faults(${ROOT} ${probe} faults)
  if(NOT faults MATCHES "hostdata/HostFile.h\": a relative path")
    message(FATAL_ERROR "the scan let ${probe} through: ${faults}")
  endif()
endforeach()

tovrix_source_files(${ROOT} files)
list(REMOVE_ITEM files ${refusedProbes})
list(LENGTH files scanned)
if(scanned EQUAL 0)
  message(FATAL_ERROR "no source file found under ${ROOT}")
endif()
set(all "")
foreach(f IN LISTS files)
  tovrix_include_faults(${ROOT} ${f} faults)
  list(APPEND all ${faults})
endforeach()
if(all)
  list(JOIN all "\n" text)
  message(FATAL_ERROR "includes that do not name their header from the tree's top:\n${text}")
endif()
message(STATUS "${scanned} files: every include names its header from the tree's top")
