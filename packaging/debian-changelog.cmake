# cmake -DCHANGELOG=CHANGELOG.md -DOUT=FILE -DPACKAGE=NAME -DVERSION=X.Y.Z
#       -DMAINTAINER="Name <address>" -P debian-changelog.cmake
# Writes CHANGELOG.md as a Debian changelog (a native package's changelog):
# each section "## X.Y.Z (YYYY-MM-DD)" an entry, each "- " item a "  * "
# change, continuation lines kept, the date as midnight UTC. Stops when the
# newest section is not VERSION, so a release cannot go out without its
# changelog entry.
cmake_policy(VERSION 3.16)
file(STRINGS ${CHANGELOG} lines ENCODING UTF-8)

# Day of the week of a date (Sakamoto's method), as RFC 5322 names it.
function(weekday year month day result)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR number "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${number} name)
  set(${result} ${name} PARENT_SCOPE)
endfunction()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(text "")
set(trailer "")
set(first_version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(month ${CMAKE_MATCH_3})
    set(day_text ${CMAKE_MATCH_4})
    # math() would take "08" for a bad octal number: no leading zeros.
    string(REGEX REPLACE "^0" "" month ${month})
    string(REGEX REPLACE "^0" "" day ${day_text})
    if(first_version STREQUAL "")
      set(first_version ${version})
    else()
      string(APPEND text "${trailer}\n")
    endif()
    weekday(${year} ${month} ${day} name)
    math(EXPR index "${month} - 1")
    list(GET months ${index} month_name)
    string(APPEND text "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${name}, ${day_text} ${month_name} ${year} 00:00:00 +0000\n")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${CHANGELOG}: a section heading reads \"## VERSION (YYYY-MM-DD)\", not \"${line}\"")
  elseif(NOT first_version STREQUAL "" AND line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(NOT first_version STREQUAL "" AND line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the newest section is \"${first_version}\", the project's version ${VERSION}")
endif()
file(WRITE ${OUT} "${text}${trailer}")
