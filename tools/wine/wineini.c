/* The Windows side of compare.sh: the same requests as tools/ini-probe.cpp,
   answered by GetPrivateProfileStringA and WritePrivateProfileStringA. */

#include <windows.h>
#include <stdio.h>
#include <string.h>

/* Reads request lines from stdin, each an op word and hex-encoded file, section, key and optional
   value, with "." meaning empty, and answers each on stdout. A "w" op writes the value through the
   Windows profile API and prints "ok"; any other op reads the key back and prints "-" if absent or
   the value re-encoded by PutHex. */
static int Unhex(const char *hex, char *out)
{
    int n = 0;
    if (strcmp(hex, ".") == 0) {
        out[0] = '\0';
        return 0;
    }
    /* An odd trailing hex digit is dropped. */
    while (hex[0] && hex[1]) {
        unsigned byte;
        sscanf(hex, "%2x", &byte);
        out[n++] = (char)byte;
        hex += 2;
    }
    out[n] = '\0';
    return n;
}

static void PutHex(const char *bytes)
{
    if (!*bytes)
        putchar('.');
    for (; *bytes; ++bytes)
        printf("%02x", (unsigned char)*bytes);
    putchar('\n');
}

static char line[300000];
static char op[4], f[4 * MAX_PATH], s[140000], k[140000], v[280000];
static char file[2 * MAX_PATH], section[70000], key[70000], value[140000], buffer[2048];

int main(void)
{
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        v[0] = '\0';
        /* Lines with fewer than four fields are skipped; clearing v first lets a write without a
           value store the empty string. */
        if (sscanf(line, "%3s %s %s %s %s", op, f, s, k, v) < 4)
            continue;
        Unhex(f, file);
        Unhex(s, section);
        Unhex(k, key);
        if (op[0] == 'w') {
            Unhex(v, value);
            WritePrivateProfileStringA(section, key, value, file);
            /* The all-NULL call flushes the profile cache to the file before "ok" is printed. */
            WritePrivateProfileStringA(NULL, NULL, NULL, file);
            puts("ok");
        } else {
            /* The "\x01" default tells a missing key apart from an empty value. */
            GetPrivateProfileStringA(section, key, "\x01", buffer, sizeof buffer, file);
            if (strcmp(buffer, "\x01") == 0)
                puts("-");
            else
                PutHex(buffer);
        }
        fflush(stdout);
    }
    return 0;
}
