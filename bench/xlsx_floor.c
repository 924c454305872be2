/* The floor for codesheet's workbook: the same cells written through
 * libxlsxwriter the same way, in plain C with nothing else around it. Row by
 * row in constant_memory mode, every code a text cell, the bold header row
 * frozen on each worksheet, a new worksheet every 1,048,576 rows, the column
 * widths set as each worksheet ends, then workbook_close. No sheet, no check
 * of the zip, no sync: what codesheet's workbook costs above this is its
 * own. ASCII lists only: codes are written as they are, with no escapes.
 *
 * Usage: xlsx_floor LIST BOOK.xlsx */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>

#define PIECE (1 << 20)
/* A worksheet's rows, the header's included: Excel's most. */
#define ROWS_PER_SHEET 1048576
#define MAX_WIDTH 255
#define USED_WIDTH 12
/* From this size on the workbook may pass the 4 GiB of a plain zip, as
 * codesheet decides. */
#define LARGE_LIST (256LL << 20)

/* "认证码", "是否已使用" */
static const char header_code[] = "\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81";
static const char header_used[] = "\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2\xE4\xBD\xBF\xE7\x94\xA8";

static lxw_workbook *book;
static lxw_worksheet *sheet;
static lxw_format *text, *bold;
static lxw_row_t row;
static int widest;

/* Columns a code takes, as codesheet counts them: a character of three or
 * four bytes is as wide as two. */
static int display_width(const char *p, const char *end)
{
    int width = 0;
    for (; p < end && width < MAX_WIDTH; ++p) {
        unsigned char c = (unsigned char)*p;
        if ((c & 0xC0) != 0x80)
            width += c >= 0xE0 ? 2 : 1;
    }
    return width < MAX_WIDTH ? width : MAX_WIDTH;
}

static void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) {
        fprintf(stderr, "xlsx_floor: %s\n", lxw_strerror(error));
        exit(1);
    }
}

static void add_sheet(void)
{
    sheet = workbook_add_worksheet(book, NULL);
    if (!sheet)
        exit(1);
    worksheet_freeze_panes(sheet, 1, 0);
    check(worksheet_write_string(sheet, 0, 0, header_code, bold));
    check(worksheet_write_string(sheet, 0, 1, header_used, bold));
    row = 1;
    widest = display_width(header_code, header_code + sizeof header_code - 1);
}

static void finish_sheet(void)
{
    int width = widest + 2 < MAX_WIDTH ? widest + 2 : MAX_WIDTH;
    check(worksheet_set_column(sheet, 0, 0, width, text));
    check(worksheet_set_column(sheet, 1, 1, USED_WIDTH, NULL));
}

/* The code from a to b; b may be overwritten with the terminating NUL. */
static void take(char *a, char *b)
{
    if (row == ROWS_PER_SHEET) {
        finish_sheet();
        add_sheet();
    }
    *b = '\0';
    check(worksheet_write_string(sheet, row, 0, a, text));
    ++row;
    if (widest < MAX_WIDTH) {
        int width = display_width(a, b);
        if (width > widest)
            widest = width;
    }
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int list = open(argv[1], O_RDONLY);
    struct stat status;
    if (list < 0 || fstat(list, &status) != 0)
        return 1;

    lxw_workbook_options options;
    memset(&options, 0, sizeof options);
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = status.st_size >= LARGE_LIST ? LXW_TRUE : LXW_FALSE;
    book = workbook_new_opt(argv[2], &options);
    if (!book)
        return 1;
    /* In codesheet's order, so that the styles come out the same. */
    text = workbook_add_format(book);
    bold = workbook_add_format(book);
    if (!text || !bold)
        return 1;
    format_set_num_format(text, "@");
    format_set_num_format(bold, "@");
    format_set_bold(bold);
    add_sheet();

    /* One byte more than a read can fill, for the NUL after a last line
     * without its line feed. */
    static char buffer[PIECE * 2 + 1];
    size_t filled = 0;
    for (;;) {
        if (filled > PIECE)
            return 1; /* a line longer than a piece: not a code list */
        ssize_t n = read(list, buffer + filled, PIECE);
        if (n < 0)
            return 1;
        filled += (size_t)n;
        char *p = buffer, *end = buffer + filled;
        char *nl;
        while ((nl = memchr(p, '\n', (size_t)(end - p))) || (n == 0 && p < end)) {
            char *stop = nl ? nl : end;
            char *a = p, *b = stop;
            while (a < b && (*a == ' ' || (*a >= 9 && *a <= 13)))
                ++a;
            while (b > a && (b[-1] == ' ' || (b[-1] >= 9 && b[-1] <= 13)))
                --b;
            if (a < b)
                take(a, b);
            p = nl ? nl + 1 : end;
        }
        memmove(buffer, p, (size_t)(end - p));
        filled = (size_t)(end - p);
        if (n == 0)
            break;
    }
    close(list);
    finish_sheet();
    check(workbook_close(book));
    return 0;
}
