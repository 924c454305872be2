/* The floor for codesheet on ASCII lists: the same job under the same
 * contract, in plain C with nothing between the program and the system. One
 * write per message; the sheet written in 1 MiB pieces with writeback started
 * for each, synced, renamed over KX_NAME and its folder synced before the
 * success line. No encodings, no byte-order marks, no CSV quoting beyond what
 * ASCII codes need: what codesheet costs above this is its own overhead.
 *
 * Usage: floor LIST (in the folder where KX_LIST is to go). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PIECE (1 << 20)

static const char header[] = "\xEF\xBB\xBF\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2"
                             "\xE4\xBD\xBF\xE7\x94\xA8\r\n";
/* "警告: 第" ... "行数据长度不一样， 内容=[" ... "]， 文件=" */
static const char warn1[] = "\xE8\xAD\xA6\xE5\x91\x8A: \xE7\xAC\xAC";
static const char warn2[] = "\xE8\xA1\x8C\xE6\x95\xB0\xE6\x8D\xAE\xE9\x95\xBF\xE5\xBA\xA6\xE4\xB8\x8D\xE4\xB8\x80"
                            "\xE6\xA0\xB7\xEF\xBC\x8C \xE5\x86\x85\xE5\xAE\xB9=[";
static const char warn3[] = "]\xEF\xBC\x8C \xE6\x96\x87\xE4\xBB\xB6=";

static char out[PIECE + 4096];
static size_t used;
static long long written;
static int sheet = -1;

static void flush_sheet(void)
{
    size_t done = 0;
    while (done < used) {
        ssize_t n = write(sheet, out + done, used - done);
        if (n <= 0) {
            perror("write");
            exit(1);
        }
        sync_file_range(sheet, written, n, SYNC_FILE_RANGE_WRITE);
        written += n;
        done += (size_t)n;
    }
    used = 0;
}

static void put(const char *p, size_t n)
{
    if (used + n > PIECE)
        flush_sheet();
    memcpy(out + used, p, n);
    used += n;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const char *name = strrchr(argv[1], '/') ? strrchr(argv[1], '/') + 1 : argv[1];
    char target[4096], temporary[4200];
    snprintf(target, sizeof target, "KX_%s", name);
    snprintf(temporary, sizeof temporary, "%s.floor", target);
    int list = open(argv[1], O_RDONLY);
    if (list < 0)
        return 1;
    sheet = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (sheet < 0)
        return 1;
    put(header, sizeof header - 1);

    static char buffer[PIECE * 2];
    size_t filled = 0;
    long long line = 0;
    long reference = 0;
    char message[8192];
    for (;;) {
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
            if (a < b) {
                if (reference == 0)
                    reference = b - a;
                else if (b - a != reference) {
                    int len = snprintf(message, sizeof message, "%s%lld%s%.*s%s%s\n", warn1, line, warn2, (int)(b - a),
                                       a, warn3, name);
                    if (write(1, message, (size_t)len) < 0 && errno != EPIPE)
                        return 1;
                }
                put(a, (size_t)(b - a));
                put(",\r\n", 3);
            }
            ++line;
            p = nl ? nl + 1 : end;
        }
        memmove(buffer, p, (size_t)(end - p));
        filled = (size_t)(end - p);
        if (n == 0)
            break;
    }
    flush_sheet();
    if (fdatasync(sheet) != 0 || close(sheet) != 0 || rename(temporary, target) != 0)
        return 1;
    int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0)
        return 1;
    close(folder);
    char done[8192];
    int len = snprintf(done, sizeof done, "\n\xE6\x88\x90\xE5\x8A\x9F: %s -> %s\n", name, target);
    if (write(1, "\n", 1) < 0 || write(1, done + 1, (size_t)len - 1) < 0)
        return 1;
    return 0;
}
