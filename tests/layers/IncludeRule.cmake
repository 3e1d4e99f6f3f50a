# The half of the layer rule that the compiler cannot enforce. A quoted include
# always searches the including file's own directory first, so
# "../hostdata/HostFile.h" reaches any layer whatever include path the layer's
# target has. So every include of the project's own headers names the header from
# the tree's top ("visit/Context.h"), where the layer directories see to the rest,
# and no include climbs with "..".

# tovrix_include_faults(<root> <file> <out>): sets <out> to a list of what is
# wrong with the includes of <file>, one "<file>: <include>: <why>" each; empty
# when nothing is.
function(tovrix_include_faults root file out)
  file(RELATIVE_PATH shown ${root} ${file})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  set(faults "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
      continue()
    endif()
    set(quoted ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    string(STRIP "${line}" text)
    if(path MATCHES "(^|/)\\.\\.?(/|$)")
      list(APPEND faults "${shown}: ${text}: a relative path, which reaches past the layers: name the header from the tree's top")
    elseif(NOT quoted STREQUAL "\"")
      # A system or library header.
    elseif(IS_ABSOLUTE "${path}")
      list(APPEND faults "${shown}: ${text}: an absolute path: name the header from the tree's top")
    elseif(NOT (EXISTS ${root}/${path} AND NOT IS_DIRECTORY ${root}/${path})
           AND NOT EXISTS ${root}/${path}.in)
      list(APPEND faults "${shown}: ${text}: names no header from the tree's top (layer/Header.h); a library's header goes in <>")
    endif()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

# tovrix_source_files(<root> <out>): the C++ sources and headers of the tree,
# build trees (any directory with a CMakeCache.txt at its top) and hidden
# directories left out.
function(tovrix_source_files root out)
  set(patterns *.h *.hpp *.cpp *.cc *.h.in)
  set(files "")
  foreach(p ${patterns})
    file(GLOB top ${root}/${p})
    list(APPEND files ${top})
  endforeach()
  file(GLOB children ${root}/*)
  foreach(dir IN LISTS children)
    get_filename_component(name ${dir} NAME)
    if(NOT IS_DIRECTORY ${dir} OR name MATCHES "^\\." OR EXISTS ${dir}/CMakeCache.txt)
      continue()
    endif()
    set(globs "")
    foreach(p ${patterns})
      list(APPEND globs ${dir}/${p})
    endforeach()
    file(GLOB_RECURSE found ${globs})
    # A build tree one level further down still has its CMakeFiles.
    list(FILTER found EXCLUDE REGEX "/CMakeFiles/")
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
