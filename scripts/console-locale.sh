# Sourced by run.sh. The messages are Chinese: a bare C or POSIX locale, or
# one the system does not have (its codeset plain ASCII), would show them as
# question marks, so it becomes C.UTF-8. Any other locale, GBK included, can
# show them and is kept.
case "$(locale charmap 2>/dev/null || true)" in
    ANSI_X3.4-1968 | "") export LC_ALL=C.UTF-8 ;;
esac
