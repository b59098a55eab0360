# cmake -DLICENSE=LICENSE -DOUT=FILE -DPACKAGE=NAME -DCONTACT="Name <address>"
#       -P debian-copyright.cmake
# Writes the Debian copyright file, in Debian's machine-readable format
# (copyright-format 1.0), from LICENSE: its "Copyright (c)" line and the
# license text after it. Debian calls this form of the MIT license Expat.
cmake_policy(VERSION 3.16)
file(STRINGS ${LICENSE} lines ENCODING UTF-8)
set(holder "")
set(body "")
foreach(line IN LISTS lines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder ${CMAKE_MATCH_1})
    endif()
  elseif(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "" OR NOT body MATCHES "Permission is hereby granted")
  message(FATAL_ERROR "${LICENSE}: no \"Copyright (c)\" line followed by the license text")
endif()
# The blank lines between the copyright line and the text.
string(REGEX REPLACE "^( \\.\n)+" "" body "${body}")
file(WRITE ${OUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PACKAGE}\n"
  "Upstream-Contact: ${CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "Comment: the MIT license, as in the source's LICENSE file\n"
  "\n"
  "License: Expat\n"
  "${body}")
