# What an installed program must answer without GTPATH, which shows it is
# the real one: an old program prints its banner and the GTPATH message and
# exits with status 1; qxdb, asked for `info`, says so on standard error and
# exits with status 2. eol is the console's line end.
function(installed_answer prog eol args_var text_var status_var)
  string(TOUPPER "${prog}" upper)
  if(prog STREQUAL "qxdb")
    set(${args_var} info PARENT_SCOPE)
    set(${text_var} "qxdb: GTPATH is not set${eol}" PARENT_SCOPE)
    set(${status_var} 2 PARENT_SCOPE)
  else()
    set(${args_var} "" PARENT_SCOPE)
    set(${text_var} "${upper} by Quillandrex${eol}Beta version 1. Released 5/6/93${eol}Cannot find GTPATH${eol}"
      PARENT_SCOPE)
    set(${status_var} 1 PARENT_SCOPE)
  endif()
endfunction()
