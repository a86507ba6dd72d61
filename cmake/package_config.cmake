# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).

# The .deb's Depends are worked out by dpkg-shlibdeps, which CPack runs only where it and file are
# installed: without them it would make a .deb that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QUOTIENT_SEARCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(QUOTIENT_SEARCH_FILE file)
  if(NOT QUOTIENT_SEARCH_DPKG_SHLIBDEPS OR NOT QUOTIENT_SEARCH_FILE)
    message(FATAL_ERROR "The .deb's dependencies are worked out by dpkg-shlibdeps and file, and "
                        "they are not both installed. Install them with\n"
                        "  SUDO=$(command -v sudo); $SUDO apt-get install -y dpkg-dev file")
  endif()
endif()

# The source archive, alone of the packages, takes its files' modes from the tree it is made in:
# they are set before it is archived. (The binary packages' modes are the install rules'.)
if(CPACK_INSTALLED_DIRECTORIES STREQUAL "${CPACK_QUOTIENT_SEARCH_SOURCE_DIR};/")
  set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_QUOTIENT_SEARCH_SOURCE_DIR}/cmake/source_modes.cmake")
endif()

# The days from 1970-01-01 to a date of the proleptic Gregorian calendar (Howard Hinnant's
# days_from_civil).
function(days_from_civil out year month day)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month_from_march "${month} + 9")
  else()
    math(EXPR month_from_march "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# Every time stamp in the packages is the sources' own, so that the same sources give the same
# bytes wherever and whenever they are built, from a git checkout or from a tree without git: the
# date of the newest changelog entry, as Debian's own packages take it. SOURCE_DATE_EPOCH, when it
# is set already, has the last word, as everywhere else.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS "${CPACK_QUOTIENT_SEARCH_SOURCE_DIR}/packaging/changelog.in" trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) \\+0000$")
    message(FATAL_ERROR "packaging/changelog.in: the first entry's date must be in UTC: ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  math(EXPR month "${month} + 1")
  days_from_civil(days ${CMAKE_MATCH_3} ${month} ${day})
  math(EXPR epoch "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
