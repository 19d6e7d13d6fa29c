/*
 * syslogshim.c: LD_PRELOAD library that writes vdr's syslog lines to a file
 *
 * The test machines have no /dev/log, so the bench preloads this into vdr.
 * Each line goes to the file named by CINETROVE_SYSLOG as
 * "<priority>\t<message>\n", with backslash, tab, CR and newline in the
 * message escaped as in the skin record. Debian's vdr is built with
 * _FORTIFY_SOURCE and calls __vsyslog_chk, so the checked entries are
 * replaced as well.
 */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static void put_line(int priority, const char *format, va_list ap, int saved_errno)
{
  const char *path = getenv("CINETROVE_SYSLOG");
  if (!path || !*path)
     return;
  /* %m is syslog's own conversion: expand it before vsnprintf sees it */
  size_t flen = strlen(format);
  const char *err = strerror(saved_errno);
  size_t elen = strlen(err);
  char *fmt = malloc(flen * (elen + 1) + 1);
  if (!fmt)
     return;
  char *f = fmt;
  for (const char *p = format; *p; p++) {
      if (p[0] == '%' && p[1] == '%') {
         *f++ = *p++;
         *f++ = *p;
         }
      else if (p[0] == '%' && p[1] == 'm') {
         for (const char *e = err; *e; e++) {
             if (*e == '%')
                *f++ = '%';
             *f++ = *e;
             }
         p++;
         }
      else
         *f++ = *p;
      }
  *f = 0;
  char *msg = NULL;
  int n = vasprintf(&msg, fmt, ap);
  free(fmt);
  if (n < 0)
     return;
  char *line = malloc(n * 2 + 16);
  if (!line) {
     free(msg);
     return;
     }
  char *l = line + sprintf(line, "%d\t", priority & LOG_PRIMASK);
  for (const char *p = msg; *p; p++) {
      switch (*p) {
        case '\\': *l++ = '\\'; *l++ = '\\'; break;
        case '\t': *l++ = '\\'; *l++ = 't'; break;
        case '\n': *l++ = '\\'; *l++ = 'n'; break;
        case '\r': *l++ = '\\'; *l++ = 'r'; break;
        default:   *l++ = *p;
        }
      }
  *l++ = '\n';
  free(msg);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
     /* one write on O_APPEND: lines of different threads never mix */
     ssize_t w = write(fd, line, l - line);
     (void)w;
     close(fd);
     }
  free(line);
}

void vsyslog(int priority, const char *format, va_list ap)
{
  int e = errno;
  put_line(priority, format, ap, e);
  errno = e;
}

void __vsyslog_chk(int priority, int flag, const char *format, va_list ap)
{
  (void)flag;
  vsyslog(priority, format, ap);
}

void syslog(int priority, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  vsyslog(priority, format, ap);
  va_end(ap);
}

void __syslog_chk(int priority, int flag, const char *format, ...)
{
  va_list ap;
  (void)flag;
  va_start(ap, format);
  vsyslog(priority, format, ap);
  va_end(ap);
}

void openlog(const char *ident, int option, int facility)
{
  (void)ident;
  (void)option;
  (void)facility;
}

void closelog(void)
{
}
