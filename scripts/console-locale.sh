# Sourced by run.sh. The messages are Chinese: a locale whose character map
# cannot hold them (a bare C or POSIX locale, one the system does not have,
# Latin-1) would show them as question marks, so it becomes C.UTF-8; so does
# one that no `locale` command can name. Any other locale, GBK included, is
# kept.
console_charmap=$(locale charmap 2>/dev/null || true)
if [ -z "$console_charmap" ] || ! printf '\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81' | iconv -f UTF-8 -t "$console_charmap" >/dev/null 2>&1; then
    export LC_ALL=C.UTF-8
    console_charmap=UTF-8
fi

# Shows UTF-8 text (a sheet, its byte-order mark dropped) in the console's
# own encoding, as the tool's messages are.
show_utf8_text() {
    sed '1s/^\xEF\xBB\xBF//' "$@" | iconv -f UTF-8 -t "$console_charmap//TRANSLIT"
}
