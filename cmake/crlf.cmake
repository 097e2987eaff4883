# cmake -DIN=FILE -DOUT=FILE [-DZIP=ON] -P crlf.cmake: copies a text file with
# CR LF line ends, for the Windows zip, where Notepad and `type` show it as
# written. With ZIP, a text kept true for both the source tree and the zip
# becomes the zip's: what stands between the lines "<!-- source only -->" and
# "<!-- end -->" is left out, and what stands between "<!-- zip only" and
# "-->" (a comment, so unseen in the source tree) is put in.
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")

# Removes each block from the line `open` to the line `close`, both
# included; with `keep`, the lines between them stay.
function(unwrap_blocks open close keep)
  set(rest "${text}")
  set(done "")
  string(LENGTH "${open}\n" open_length)
  string(LENGTH "${close}\n" close_length)
  while(TRUE)
    string(FIND "${rest}" "${open}\n" begin)
    if(begin EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${begin} head)
    math(EXPR inside_start "${begin} + ${open_length}")
    string(SUBSTRING "${rest}" ${inside_start} -1 rest)
    string(FIND "${rest}" "${close}\n" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${IN}: \"${open}\" without its \"${close}\"")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} inside)
    math(EXPR after "${end} + ${close_length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(APPEND done "${head}")
    if(keep)
      string(APPEND done "${inside}")
    endif()
  endwhile()
  set(text "${done}${rest}" PARENT_SCOPE)
endfunction()

if(ZIP)
  unwrap_blocks("<!-- source only -->" "<!-- end -->" OFF)
  unwrap_blocks("<!-- zip only" "-->" ON)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
