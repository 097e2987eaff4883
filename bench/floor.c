/*
 * floor: the least work that produces bday's screens in a benchmark host.
 *
 * Run in a host directory made by make_host.  It makes the same system calls
 * as bday does for such a host and writes the same bytes:
 *
 *   BDAY.DAT   open, 128-byte reads, close (4 lines: line 3 is the screen
 *              prefix, line 4 the data prefix)
 *   BDAY.USR   open O_RDWR, fstat, one 36-byte pread per record, close
 *   per WELCOME, WELCOMEC, WELCOMEG:
 *              open <data>NAME.ORI O_RDONLY (missing: skip), fstat,
 *              open <screen>NAME O_WRONLY|O_CREAT|O_TRUNC, fstat,
 *              128-byte reads of the template, two writes per line,
 *              close template, greeting writes, close screen
 *
 * No upper-casing or case-insensitive name lookup: the host uses upper-case
 * names throughout.  No abstraction on purpose; this is the yardstick.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define BLOCK 128
#define MAXLINE 255
#define NAMELEN 31
#define RECLEN 36
#define MAXNAMES 11
#define MAXPATH 1024

static int in_fd;
static unsigned char in_buf[BLOCK];
static long in_pos;   /* next byte in in_buf */
static long in_len;   /* bytes in in_buf */
static long in_total; /* bytes read so far */
static long in_size;  /* length from fstat, or -1: read until read() gives 0 */
static int in_end;    /* no more bytes (end of file or 1Ah) */

static unsigned char line[MAXLINE];

static void in_fill(void) {
  ssize_t n;
  in_pos = 0;
  in_len = 0;
  if (in_size >= 0 && in_total >= in_size) {
    in_end = 1;
    return;
  }
  n = read(in_fd, in_buf, BLOCK);
  if (n <= 0) {
    in_end = 1;
    return;
  }
  in_len = (long)n;
  in_total += (long)n;
}

static void in_open(int fd, long size) {
  in_fd = fd;
  in_size = size;
  in_total = 0;
  in_end = 0;
  in_fill();
}

/* Takes the next byte; reads the next block as soon as the last byte of the
   current one is taken. */
static int in_take(void) {
  int c = in_buf[in_pos++];
  if (in_pos == in_len) in_fill();
  return c;
}

/* Next line into line[]; returns its length, or -1 when there is none. */
static int get_line(void) {
  int n = 0;
  int c;
  for (;;) {
    if (in_end) return n > 0 ? n : -1;
    c = in_take();
    if (c == 0x1a) {
      in_end = 1;
      return n > 0 ? n : -1;
    }
    if (c == '\r') {
      if (n > 0 && line[n - 1] == '\n') {
        line[n++] = '\r';
      } else {
        while (!in_end && in_buf[in_pos] == '\n') in_take();
        return n;
      }
    } else {
      line[n++] = (unsigned char)c;
    }
    if (n == MAXLINE) return n;
  }
}

static void put_line(int fd, const void* text, size_t len) {
  if (len > 0 && write(fd, text, len) < 0) return;
  if (write(fd, "\r\n", 2) < 0) return;
}

static char screen_prefix[MAXLINE + 1];
static char data_prefix[MAXLINE + 1];
static char names[MAXNAMES][NAMELEN];
static int name_count;

static void make_path(char* out, const char* prefix, const char* name) {
  size_t p = strlen(prefix);
  size_t q = strlen(name);
  if (p + q >= MAXPATH) p = MAXPATH - 1 - q;
  memcpy(out, prefix, p);
  memcpy(out + p, name, q + 1);
}

int main(void) {
  static const char* const bases[3] = {"WELCOME", "WELCOMEC", "WELCOMEG"};
  static const char* const templates[3] = {"WELCOME.ORI", "WELCOMEC.ORI", "WELCOMEG.ORI"};
  static const char head[] = "Happy Birthday to the following users:";
  static const char none[] = "None of our users have birthdays today.";
  char path[MAXPATH];
  char today[6];
  unsigned char rec[RECLEN];
  struct stat st;
  time_t now;
  struct tm* tm;
  int fd;
  int out;
  int i;
  int n;
  long r;
  long records;

  now = time(NULL);
  tm = localtime(&now);
  today[0] = (char)('0' + (tm->tm_mon + 1) / 10);
  today[1] = (char)('0' + (tm->tm_mon + 1) % 10);
  today[2] = '-';
  today[3] = (char)('0' + tm->tm_mday / 10);
  today[4] = (char)('0' + tm->tm_mday % 10);
  today[5] = '\0';

  /* configuration */
  fd = open("BDAY.DAT", O_RDONLY);
  if (fd < 0) return 1;
  in_open(fd, -1);
  for (i = 1; i <= 4; ++i) {
    n = get_line();
    if (n < 0) n = 0;
    if (i == 3) {
      memcpy(screen_prefix, line, (size_t)n);
      screen_prefix[n] = '\0';
    } else if (i == 4) {
      memcpy(data_prefix, line, (size_t)n);
      data_prefix[n] = '\0';
    }
  }
  close(fd);

  /* users with a birthday today */
  make_path(path, data_prefix, "BDAY.USR");
  fd = open(path, O_RDWR);
  if (fd >= 0) {
    if (fstat(fd, &st) == 0) {
      records = (long)(st.st_size / RECLEN);
      for (r = 0; r < records; ++r) {
        if (pread(fd, rec, RECLEN, (off_t)r * RECLEN) != RECLEN) break;
        if (name_count < MAXNAMES && memcmp(rec + NAMELEN, today, 5) == 0) {
          memcpy(names[name_count++], rec, NAMELEN);
        }
      }
    }
    close(fd);
  }

  /* screens */
  for (i = 0; i < 3; ++i) {
    make_path(path, data_prefix, templates[i]);
    fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    if (fstat(fd, &st) != 0) {
      close(fd);
      continue;
    }
    make_path(path, screen_prefix, bases[i]);
    out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
      close(fd);
      continue;
    }
    {
      struct stat st2;
      (void)fstat(out, &st2);
    }
    in_open(fd, (long)st.st_size);
    while ((n = get_line()) >= 0) put_line(out, line, (size_t)n);
    close(fd);

    put_line(out, head, sizeof head - 1);
    put_line(out, "", 0);
    if (name_count == 0) {
      put_line(out, none, sizeof none - 1);
      put_line(out, "", 0);
    } else {
      for (n = 0; n < name_count; ++n) put_line(out, names[n], NAMELEN);
    }
    close(out);
  }
  return 0;
}
