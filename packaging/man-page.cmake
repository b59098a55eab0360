# cmake -DIN=page.1 -DOUT=FILE -DVERSION=X.Y.Z -P man-page.cmake
# Writes a manual page with the version in its title line: the .TH line's
# fourth field, "spectrum2iq" in the source, becomes "spectrum2iq X.Y.Z".
cmake_policy(VERSION 3.16)
file(READ ${IN} page)
string(REGEX MATCH "^\\.TH [^\n]*" title "${page}")
if(NOT title MATCHES "\"spectrum2iq\"")
  message(FATAL_ERROR "${IN}: its first line is not a .TH line naming \"spectrum2iq\" as the source")
endif()
string(REPLACE "\"spectrum2iq\"" "\"spectrum2iq ${VERSION}\"" versioned "${title}")
string(LENGTH "${title}" length)
string(SUBSTRING "${page}" ${length} -1 rest)
file(WRITE ${OUT} "${versioned}${rest}")
