# cmake -DSOURCE=FILE -DTARGET=FILE [-DVERSION=X.Y.Z] [-DBOM=ON] -P windows_text.cmake
# Writes the text file SOURCE to TARGET as Notepad reads it best: CR LF line
# ends and, with BOM, a UTF-8 byte-order mark; @PROJECT_VERSION@ becomes
# VERSION.
file(READ "${SOURCE}" text)
if(DEFINED VERSION)
    string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
    string(ASCII 239 187 191 bom)
    string(PREPEND text "${bom}")
endif()
file(WRITE "${TARGET}" "${text}")
