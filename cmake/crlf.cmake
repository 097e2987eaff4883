# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: copies a text file with CR LF
# line ends, for the Windows zip, where Notepad and `type` show it as written.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
