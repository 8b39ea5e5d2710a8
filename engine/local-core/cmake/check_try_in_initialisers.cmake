# Fails on a TRY(...) inside a braced initialiser. GCC does not destroy the
# members an initialiser has already built when a later TRY returns from the
# middle of it, so every such error path leaks them. Read each value into a
# local or into a default-constructed record's field instead.
#   cmake -DSOURCE_ROOTS=<dir>[;<dir>...] -P check_try_in_initialisers.cmake
# Flags a line that starts `.field = TRY(` (a designated initialiser) and a
# `Type{`, `({`, `= {`, `, {` or `return {` whose braces reach a TRY( before
# any other brace or `;`. Prints each offender with its file and line.
# A parenthesised aggregate initialiser, `Record(TRY(a), TRY(b))`, leaks the
# same way but reads like a constructor call, which does not; it is not
# flagged, so write none. Call arguments and operands are destroyed as they
# should be.
cmake_minimum_required(VERSION 3.25)
set(not_in_braces "[^{};]*[^A-Za-z0-9_{};]")
set(designated "\n[ \t]*\\.[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*TRY\\(")
set(positional "([A-Za-z0-9_>]|[(=,][ \t\r\n]*|return[ \t\r\n]*)\\{(${not_in_braces})?TRY\\(")
set(offenders 0)
foreach(root ${SOURCE_ROOTS})
  file(GLOB_RECURSE sources ${root}/*.h ${root}/*.cpp)
  foreach(source ${sources})
    file(READ ${source} text)
    string(PREPEND text "\n")
    string(REGEX MATCHALL "${designated}|${positional}" matches "${text}")
    if(NOT matches)
      continue()
    endif()
    foreach(match IN LISTS matches)
      # A designated match starts at the newline before its line.
      string(FIND "${text}" "${match}" position)
      string(FIND "${match}" "\n" first_newline)
      if(first_newline EQUAL 0)
        math(EXPR position "${position} + 1")
      endif()
      string(SUBSTRING "${text}" 0 ${position} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines line)
      string(FIND "${before}" "\n" line_start REVERSE)
      math(EXPR line_start "${line_start} + 1")
      string(SUBSTRING "${text}" ${line_start} -1 rest)
      string(REGEX MATCH "^[^\n]*" shown "${rest}")
      string(STRIP "${shown}" shown)
      message("${source}:${line}: TRY inside a braced initialiser: ${shown}")
      math(EXPR offenders "${offenders} + 1")
    endforeach()
  endforeach()
endforeach()
if(offenders GREATER 0)
  message(FATAL_ERROR "${offenders} TRY(...) inside braced initialisers leak what was built before them on failure")
endif()
