# cmake -P check.cmake <program>...
#
# Fails when a program loads a library of the GUI toolkit, the web view, GLib
# and GIO, the keyring or the HTTP stack. The console tool and the build tools
# link the core of the desktop shell alone; this keeps them so.
set(forbidden "lib(gtk|gdk|gdk_pixbuf|webkit2gtk|javascriptcoregtk|soup|secret|curl|gio|glib|gobject)[-.]")
set(failed FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  set(program "${CMAKE_ARGV${i}}")
  execute_process(COMMAND ldd "${program}" OUTPUT_VARIABLE libraries ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "ldd ${program} failed: ${errors}")
    set(failed TRUE)
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]*${forbidden}[^\n]*" found "${libraries}")
  if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(SEND_ERROR "${program} loads libraries it must not need:\n${found}")
    set(failed TRUE)
  else()
    message(STATUS "${program}: no GUI, GLib, keyring or HTTP library")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "link dependencies check failed")
endif()
